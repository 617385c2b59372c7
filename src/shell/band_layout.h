#pragma once
// Where the band along the bottom of the window and its elements go. The band
// is as high as its visible rows (status row, caption, bar, button row) and
// grows and shrinks with them; elements touch, with no gap.

#include "shell/surface_state.h"

namespace quivex::shell {

struct BandRows {
    bool status = true;
    bool caption = false;
    bool bar = false;
    bool buttons = false;  // any of the selector box and the two buttons
};

BandRows visibleBandRows(const SurfaceState& state);

struct Size {
    float width = 0;
    float height = 0;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// Minimum sizes of the elements, in the window's pixels.
struct BandMetrics {
    Size window;
    float statusTextHeight = 0;
    Size versionLabel;
    float captionHeight = 0;
    float barHeight = 0;
    Size selectCell;
    Size updateButton;
    Size playButton;
};

// Hidden elements get an empty rectangle.
struct BandLayout {
    Rect band;
    Rect statusText;
    Rect versionLabel;
    Rect caption;
    Rect bar;
    Rect selectCell;
    Rect updateButton;
    Rect playButton;
};

BandLayout layoutBand(const SurfaceState& state, const BandMetrics& metrics);

}  // namespace quivex::shell
