#pragma once
// The band's element sizes as the window measures them at scale 1.

#include "shell/band_layout.h"

namespace quivex::testing {

inline shell::BandMetrics windowBandMetrics() {
    shell::BandMetrics m;
    m.window = {800, 450};
    m.statusTextHeight = 13;
    m.versionLabel = {90, 10};
    m.captionHeight = 11;
    m.barHeight = 20;
    m.selectCell = {260, 34};
    m.updateButton = {110, 20};
    m.playButton = {80, 20};
    return m;
}

}  // namespace quivex::testing
