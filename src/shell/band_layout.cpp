#include "shell/band_layout.h"

#include <algorithm>

namespace quivex::shell {

BandRows visibleBandRows(const SurfaceState& state) {
    BandRows rows;
    rows.caption = state.progressVisible;
    rows.bar = state.progressVisible;
    rows.buttons = state.clientSelectBoxVisible || state.updateVisible || state.playVisible;
    return rows;
}

BandLayout layoutBand(const SurfaceState& state, const BandMetrics& m) {
    const BandRows rows = visibleBandRows(state);
    const float width = m.window.width;
    const float statusRow = std::max(m.statusTextHeight, m.versionLabel.height);
    const float captionRow = rows.caption ? m.captionHeight : 0;
    const float barRow = rows.bar ? m.barHeight : 0;
    float buttonRow = 0;
    if (state.clientSelectBoxVisible) buttonRow = std::max(buttonRow, m.selectCell.height);
    if (state.updateVisible) buttonRow = std::max(buttonRow, m.updateButton.height);
    if (state.playVisible) buttonRow = std::max(buttonRow, m.playButton.height);

    BandLayout layout;
    const float bandHeight = statusRow + captionRow + barRow + buttonRow;
    float y = m.window.height - bandHeight;
    layout.band = {0, y, width, bandHeight};

    // Status row: the version label at its own width against the right edge,
    // the status text in what is left.
    const float versionWidth = std::min(m.versionLabel.width, width);
    layout.versionLabel = {width - versionWidth, y, versionWidth, statusRow};
    layout.statusText = {0, y, width - versionWidth, statusRow};
    y += statusRow;

    if (rows.caption) layout.caption = {0, y, width, captionRow};
    y += captionRow;
    if (rows.bar) layout.bar = {0, y, width, barRow};
    y += barRow;

    // Button row: the selector's fixed cell against the left edge, the buttons
    // against the right one with the play button last, as high as the row.
    if (state.clientSelectBoxVisible) layout.selectCell = {0, y, m.selectCell.width, m.selectCell.height};
    float right = width;
    if (state.playVisible) {
        right -= m.playButton.width;
        layout.playButton = {right, y, m.playButton.width, buttonRow};
    }
    if (state.updateVisible) {
        right -= m.updateButton.width;
        layout.updateButton = {right, y, m.updateButton.width, buttonRow};
    }
    return layout;
}

}  // namespace quivex::shell
