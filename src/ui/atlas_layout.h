#pragma once
// One texture for everything the window draws: the glyphs of its fonts and,
// in a rectangle of its own, the background picture at the window's pixel
// size. With a single texture a frame is one draw call with one pipeline
// state, which a software OpenGL compiles once.

#include <imgui.h>

#include "ui/background.h"
#include "ui/fonts.h"

namespace quivex::ui {

struct AtlasContent {
    Fonts fonts;
    int backgroundRect = -1;  // custom rectangle index in the atlas
};

// Adds the fonts and the background's rectangle to an empty atlas, without
// building it. The launcher and the build-time baker both lay out the atlas here.
AtlasContent addAtlasContent(ImFontAtlas& atlas, const FontFiles& files, float scale, int backgroundWidth,
                             int backgroundHeight);

// Copies `picture` into the built atlas' rectangle `rect`, in its RGBA pixels.
void placePicture(ImFontAtlas& atlas, int rect, const RgbaImage& picture);

}  // namespace quivex::ui
