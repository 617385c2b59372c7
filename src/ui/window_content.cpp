/*
 * Turns the surface state into one ImGui frame and reports what the player did in it. Fonts and
 * style are measured first, the band layout turns those measures into rectangles, and each row is
 * then drawn into its own. Pictures, fills and text go straight to the draw list, while buttons,
 * the bar and the selector are widgets placed by moving the cursor. Taps are only collected here,
 * so the state stays unchanged while it is being drawn.
 */
#include "ui/window_content.h"

#include <cfloat>
#include <cmath>
#include <string_view>

#include "shell/band_layout.h"
#include "shell/surface.h"
#include "ui/theme.h"

namespace quivex::ui {
namespace {

constexpr float kSelectCellWidth = 260;  // window units
constexpr float kSelectCellHeight = 34;
const ImU32 kBandColour = IM_COL32(0, 0, 0, 200);
const ImU32 kStatusColour = IM_COL32(255, 255, 255, 255);
const ImU32 kVersionColour = IM_COL32(140, 140, 140, 255);
const ImU32 kCaptionColour = IM_COL32(180, 180, 180, 255);
const char* const kClientOptions[] = {shell::kStandardClientOption, shell::kAlternateClientOption};

// The end pointer is passed along because a string_view need not end in a null character.
ImVec2 textSize(ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// Follows ImGui's own sum for a button: a label 60 wide in a 16-pixel font with padding 4 x 3
// needs 68 x 22.
shell::Size buttonSize(ImFont* font, std::string_view label) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return {textSize(font, label).x + padding.x * 2, font->FontSize + padding.y * 2};
}

shell::BandMetrics measure(const shell::SurfaceState& state, const ContentResources& r) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    shell::BandMetrics m;
    m.window = {display.x, display.y};
    m.statusTextHeight = r.fonts.status->FontSize;
    const ImVec2 version = textSize(r.fonts.version, r.versionLabel);
    m.versionLabel = {version.x, r.fonts.version->FontSize};
    m.captionHeight = r.fonts.caption->FontSize;
    m.barHeight = r.fonts.standard->FontSize + ImGui::GetStyle().FramePadding.y * 2;
    // The cell is the one measure held in window units; the others come from fonts and style,
    // which are in pixels already.
    m.selectCell = {kSelectCellWidth * r.scale, kSelectCellHeight * r.scale};
    m.updateButton = buttonSize(r.fonts.standard, state.updateLabel);
    m.playButton = buttonSize(r.fonts.standard, shell::kPlayButtonLabel);
    return m;
}

enum class Align { leading, trailing };

// One line of text inside `area`, centred vertically and clipped to the area,
// so a long or odd message never spills out of its row.
void drawText(ImDrawList* draw, ImFont* font, const shell::Rect& area, std::string_view text, ImU32 colour,
              Align align) {
    const float width = textSize(font, text).x;
    // Trailing text ends at the right edge: in an area at 700, 90 wide, a text of 60 starts at
    // 730. Text wider than the area starts left of it and loses its beginning to the clip.
    const float x = align == Align::leading ? area.x : area.x + area.width - width;
    const float y = area.y + (area.height - font->FontSize) / 2;
    const ImVec4 clip(area.x, area.y, area.x + area.width, area.y + area.height);
    // Whole-pixel positions keep the glyphs' texels in line with the screen's, so the text stays
    // sharp.
    draw->AddText(font, font->FontSize, ImVec2(std::floor(x), std::floor(y)), colour, text.data(),
                  text.data() + text.size(), 0, &clip);
}

ImVec2 origin(const shell::Rect& r) { return ImVec2(r.x, r.y); }
ImVec2 extent(const shell::Rect& r) { return ImVec2(r.width, r.height); }

bool colouredButton(const std::string& id, const shell::Rect& area, const ButtonColours& colours) {
    ImGui::SetCursorScreenPos(origin(area));
    ImGui::PushStyleColor(ImGuiCol_Button, colours.normal);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours.hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours.active);
    const bool tapped = ImGui::Button(id.c_str(), extent(area));
    ImGui::PopStyleColor(3);
    return tapped;
}

std::optional<std::string> clientSelect(const shell::SurfaceState& state, const shell::Rect& cell,
                                        const ContentResources& r) {
    std::optional<std::string> picked;
    // A combo has no height argument; it is as high as its font plus twice the vertical padding. A
    // 34-pixel cell with a 16-pixel font gets padding 9, and 16 + 18 = 34. The default padding
    // remains the minimum.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The selector fills its fixed cell.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(padding.x, std::max(padding.y, (cell.height - r.fonts.standard->FontSize) / 2)));
    ImGui::SetCursorScreenPos(origin(cell));
    ImGui::SetNextItemWidth(cell.width);
    const char* preview =
        state.selectedClientOption.empty() ? shell::kClientSelectPlaceholder : state.selectedClientOption.c_str();
    if (ImGui::BeginCombo("##clientSelect", preview)) {
        for (const char* option : kClientOptions) {
            // Picking the option already shown counts as a pick too.
            if (ImGui::Selectable(option, state.selectedClientOption == option)) picked = option;
        }
        // Belongs inside the branch: ImGui wants EndCombo() only after a BeginCombo() that
        // returned true.
        ImGui::EndCombo();
    }
    ImGui::PopStyleVar();
    return picked;
}

}  // namespace

FrameActions drawContent(const shell::SurfaceState& state, const ContentResources& r) {
    FrameActions actions;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    // Quitting: keep drawing, take no more input.
    if (state.quitAt) flags |= ImGuiWindowFlags_NoInputs;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##content", nullptr, flags);
    // Begin() has read both values by now; popping them here keeps them from the selector's popup.
    ImGui::PopStyleVar(2);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Draw list commands paint in order, so the picture must come before the band and the texts.
    draw->AddImage(r.atlas, ImVec2(0, 0), display, r.backgroundUv0, r.backgroundUv1);

    const shell::BandLayout layout = shell::layoutBand(state, measure(state, r));
    // The fill goes down to the window's bottom edge, whatever height the layout gave the band.
    draw->AddRectFilled(origin(layout.band), ImVec2(layout.band.x + layout.band.width, display.y), kBandColour);
    drawText(draw, r.fonts.status, layout.statusText, state.status, kStatusColour, Align::leading);
    drawText(draw, r.fonts.version, layout.versionLabel, r.versionLabel, kVersionColour, Align::trailing);

    if (state.progressVisible) {
        drawText(draw, r.fonts.caption, layout.caption, state.progressCaption, kCaptionColour, Align::leading);
        ImGui::SetCursorScreenPos(origin(layout.bar));
        ImGui::ProgressBar(static_cast<float>(state.progressValue), extent(layout.bar));
    }
    if (state.clientSelectBoxVisible) actions.pickedOption = clientSelect(state, layout.selectCell, r);
    if (state.updateVisible) {
        // ImGui derives the button's identity from "###" onwards, so a label that changes between
        // press and release does not lose the tap.
        actions.updateTapped =
            colouredButton(state.updateLabel + "###atualizarBtn", layout.updateButton, warningButtonColours());
    }
    if (state.playVisible) {
        // A disabled button is still drawn, but faded, and reports no tap. The Begin and End calls
        // stay paired even when the argument is false.
        ImGui::BeginDisabled(!state.playEnabled);
        actions.playTapped = colouredButton(std::string(shell::kPlayButtonLabel) + "###jogarBtn",
                                            layout.playButton, primaryButtonColours());
        ImGui::EndDisabled();
    }
    ImGui::End();
    return actions;
}

}  // namespace quivex::ui
