#pragma once
// Draws one frame of the window's content with ImGui: the background picture
// and, along the bottom, the band with its rows.

#include <optional>
#include <string>

#include <imgui.h>

#include "shell/surface_state.h"
#include "ui/fonts.h"

namespace quivex::ui {

inline constexpr float kContentWidth = 800;   // window units
inline constexpr float kContentHeight = 450;

struct ContentResources {
    ImTextureID background = nullptr;
    Fonts fonts;
    std::string versionLabel;
    float scale = 1;  // pixels per window unit
};

// What the player did during the frame; the caller acts on it after the frame.
struct FrameActions {
    bool playTapped = false;
    bool updateTapped = false;
    std::optional<std::string> pickedOption;
};

// Between ImGui::NewFrame() and ImGui::Render().
FrameActions drawContent(const shell::SurfaceState& state, const ContentResources& resources);

}  // namespace quivex::ui
