#pragma once
// DejaVu Sans, regular and bold, carried inside the executable.

#include <imgui.h>

namespace quivex::ui {

// Text sizes in window units.
inline constexpr float kStatusTextSize = 13;
inline constexpr float kVersionTextSize = 10;
inline constexpr float kCaptionTextSize = 11;
inline constexpr float kStandardTextSize = 14;  // buttons, selector, bar

struct Fonts {
    ImFont* status = nullptr;  // bold
    ImFont* version = nullptr;
    ImFont* caption = nullptr;
    ImFont* standard = nullptr;
};

// Adds the fonts at `scale` to the current ImGui context's atlas; the standard
// one becomes the default.
Fonts loadFonts(float scale);

}  // namespace quivex::ui
