/*
 * Puts the glyphs and the background picture into one ImGui atlas, from baked bytes or by
 * rasterizing. Both routes register the same content first and fill the texture next; only then
 * are its size and the picture's place read.
 */
#include "ui/window_atlas.h"

#include "ui/atlas_layout.h"
#include "ui/baked_atlas.h"
#include "ui/embedded_files.h"
#include "ui/window_assets.h"

namespace quivex::ui {
namespace {

const FontFiles kFontFiles{dejavuSansData, dejavuSansData_size, dejavuSansBoldData, dejavuSansBoldData_size};

// Needs a filled atlas: the UVs are the picture's pixel corners divided by the texture's final
// size.
WindowAtlas describe(ImFontAtlas& atlas, const AtlasContent& content) {
    WindowAtlas result;
    result.fonts = content.fonts;
    result.width = atlas.TexWidth;
    result.height = atlas.TexHeight;
    atlas.CalcCustomRectUV(atlas.GetCustomRectByIndex(content.backgroundRect), &result.backgroundUv0,
                           &result.backgroundUv1);
    return result;
}

}  // namespace

Result<RgbaImage> decodeBackground(int width, int height) {
    return decodePngResized(bgImageData, bgImageData_size, width, height);
}

bool bakedAtlasFits(float scale, int width, int height) {
    // All three must match exactly: 801 x 450 at scale 1 is turned down, since the baked picture
    // has one texel per pixel.
    return scale == kBakedScale && width == kBakedWidth && height == kBakedHeight;
}

Result<WindowAtlas> loadWindowAtlas(ImFontAtlas& atlas, float scale, int width, int height) {
    const AtlasContent content = addAtlasContent(atlas, kFontFiles, scale, width, height);
    const unsigned char* pixels = loadBakedAtlas(atlas, bakedAtlasData, bakedAtlasData_size);
    if (!pixels) return Error{"the baked font atlas does not fit this window"};
    WindowAtlas result = describe(atlas, content);
    result.pixels = pixels;
    result.baked = true;
    return result;
}

Result<WindowAtlas> buildWindowAtlas(ImFontAtlas& atlas, float scale, const RgbaImage& picture) {
    const AtlasContent content = addAtlasContent(atlas, kFontFiles, scale, picture.width, picture.height);
    // The picture's place is checked apart from Build()'s own result, because a rectangle left
    // unpacked has no position to draw from.
    if (!atlas.Build() || !atlas.GetCustomRectByIndex(content.backgroundRect)->IsPacked()) {
        return Error{"the font atlas cannot be built"};
    }
    moveReplacementGlyph(atlas);
    placePicture(atlas, content.backgroundRect, picture);
    WindowAtlas result = describe(atlas, content);
    result.pixels = reinterpret_cast<const unsigned char*>(atlas.TexPixelsRGBA32);
    return result;
}

}  // namespace quivex::ui
