#pragma once
// A font atlas rasterized once at build time and carried as bytes, so the
// launcher starts without rasterizing a glyph or converting a pixel: its RGBA
// pixels, ready for upload, packed rectangles, font metrics and glyph table.

#include <imgui.h>

#include <cstddef>
#include <vector>

namespace quivex::ui {

// The bytes of a built atlas, with its RGBA pixels (GetTexDataAsRGBA32).
std::vector<unsigned char> serializeAtlas(ImFontAtlas& atlas);

// Builds `atlas` from `bytes` in place of rasterizing and answers where in
// `bytes` its RGBA pixels are; the atlas keeps no pixels of its own. The atlas
// must hold the same fonts (sizes, files, ranges) and custom rectangles, in
// the same order, as the one serialized; when it does not, or the bytes are
// damaged, it is left unbuilt and the answer is null.
const unsigned char* loadBakedAtlas(ImFontAtlas& atlas, const unsigned char* bytes, std::size_t size);

}  // namespace quivex::ui
