#pragma once
// The window's one texture, made at start. At the scale the build baked it
// for, it is the baked atlas (glyphs and squeezed picture, ready to upload);
// at any other scale the glyphs are rasterized and the picture decoded here.

#include <imgui.h>

#include "ui/background.h"
#include "ui/fonts.h"
#include "util/result.h"

namespace quivex::ui {

struct WindowAtlas {
    Fonts fonts;
    ImVec2 backgroundUv0, backgroundUv1;
    // RGBA texture pixels: baked bytes, or the atlas' own until ClearTexData().
    const unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    bool baked = false;
};

// The embedded picture decoded and squeezed to width x height.
Result<RgbaImage> decodeBackground(int width, int height);

// Whether a window of width x height pixels at `scale` can use the baked atlas.
bool bakedAtlasFits(float scale, int width, int height);

// Fills the empty `atlas` from the baked bytes; an error when they do not fit.
Result<WindowAtlas> loadWindowAtlas(ImFontAtlas& atlas, float scale, int width, int height);

// Fills the empty `atlas` with the fonts rasterized at `scale` and `picture`,
// drawn one texel per window pixel.
Result<WindowAtlas> buildWindowAtlas(ImFontAtlas& atlas, float scale, const RgbaImage& picture);

}  // namespace quivex::ui
