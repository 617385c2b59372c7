#pragma once
// ImGui's default look with no padding around or between elements; the inner
// padding of buttons and the selector keeps its default.

#include <imgui.h>

namespace quivex::ui {

void applyNoPaddingTheme(ImGuiStyle& style, float scale);

// Colours of the button importance roles.
struct ButtonColours {
    ImVec4 normal;
    ImVec4 hovered;
    ImVec4 active;
};
ButtonColours primaryButtonColours();
ButtonColours warningButtonColours();

}  // namespace quivex::ui
