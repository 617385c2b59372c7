/*
 * Lays out the atlas and fills in the picture, with the atlas build between the two steps:
 * reserving the rectangle fixes only its size, and its place is known once the build has packed
 * it.
 */
#include "ui/atlas_layout.h"

#include <cstring>

namespace quivex::ui {

AtlasContent addAtlasContent(ImFontAtlas& atlas, const FontFiles& files, float scale, int backgroundWidth,
                             int backgroundHeight) {
    // The window never draws ImGui's software cursors; a texture as tall as its content.
    atlas.Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoPowerOfTwoHeight;
    // Wide enough for the picture and its padding.
    int width = 512;
    while (width < backgroundWidth + 2 * atlas.TexGlyphPadding) width *= 2;
    // For a 700-pixel picture and a padding of 1, 702 exceeds 512, so the width doubles once, to
    // 1024.
    atlas.TexDesiredWidth = width;
    AtlasContent content;
    content.backgroundRect = atlas.AddCustomRectRegular(backgroundWidth, backgroundHeight);
    content.fonts = addFonts(atlas, files, scale);
    return content;
}

void placePicture(ImFontAtlas& atlas, int rect, const RgbaImage& picture) {
    unsigned char* pixels = nullptr;
    int width = 0;
    // This is the atlas' own RGBA buffer, so the rows copied below are still there when
    // serializeAtlas asks for it.
    atlas.GetTexDataAsRGBA32(&pixels, &width, nullptr);
    const ImFontAtlasCustomRect& area = *atlas.GetCustomRectByIndex(rect);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(pixels + ((static_cast<std::size_t>(area.Y) + y) * width + area.X) * 4,
                    picture.pixels.data() + y * rowBytes, rowBytes);
    }
}

}  // namespace quivex::ui
