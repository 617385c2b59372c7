/*
 * Rebuilds an ImGui style from the dark defaults without outer padding or spacing, and supplies
 * the button colours.
 */
#include "ui/theme.h"

namespace quivex::ui {

void applyNoPaddingTheme(ImGuiStyle& style, float scale) {
    // Starting from a fresh style keeps a second call from scaling sizes already scaled.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(0, 0);
    style.ItemSpacing = ImVec2(0, 0);
    style.ScaleAllSizes(scale);
}

ButtonColours primaryButtonColours() {
    // The default theme's accent blue, solid.
    return {ImVec4(0.16f, 0.48f, 0.90f, 1.00f), ImVec4(0.26f, 0.59f, 0.98f, 1.00f),
            ImVec4(0.06f, 0.42f, 0.80f, 1.00f)};
}

ButtonColours warningButtonColours() {
    return {ImVec4(0.90f, 0.52f, 0.05f, 1.00f), ImVec4(0.98f, 0.62f, 0.15f, 1.00f),
            ImVec4(0.80f, 0.44f, 0.02f, 1.00f)};
}

}  // namespace quivex::ui
