#pragma once
// Draws one frame of the window's content with ImGui: the background picture
// and, along the bottom, the band with its rows.

#include <optional>
#include <string>

#include <imgui.h>

#include "shell/surface_state.h"
#include "ui/fonts.h"
#include "ui/window_assets.h"

namespace quivex::ui {

struct ContentResources {
    ImTextureID atlas = nullptr;  // glyphs and background
    ImVec2 backgroundUv0, backgroundUv1;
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
