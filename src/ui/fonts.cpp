#include "ui/fonts.h"

namespace quivex::ui {
namespace {

constexpr ImWchar kReplacementCharacter = 0xFFFD;
constexpr ImWchar kReplacementSlot = 0x0001;

// What the status line and the controls may show, the server's words
// included, as far as DejaVu draws it; anything else is drawn as U+FFFD.
const ImWchar kTextGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1
    0x0100, 0x024F,  // Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // General Punctuation: quotes, dashes, bullets, …
    0x2192, 0x2192,  // →
    kReplacementCharacter, kReplacementCharacter,  // drawn for anything else
    0,
};

// The version label and the progress caption only ever show the launcher's
// own words and figures: a fifth of the glyphs, a smaller texture to upload.
const ImWchar kLabelGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1
    0x2000, 0x206F,  // General Punctuation
    kReplacementCharacter, kReplacementCharacter,
    0,
};

ImFont* addFont(ImFontAtlas& atlas, const unsigned char* data, std::size_t size, float pixels,
                const ImWchar* ranges) {
    // ImGui copies a font it does not own, megabytes at every start. So it is
    // told it owns the bytes, which it then keeps as they are, and at once
    // told it does not, so it never frees them.
    ImFontConfig config;
    config.FontDataOwnedByAtlas = true;
    config.OversampleH = 1;
    config.PixelSnapH = true;
    // ImGui takes a mutable pointer but only reads the font.
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(size), pixels,
                                              &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

}  // namespace

Fonts addFonts(ImFontAtlas& atlas, const FontFiles& files, float scale) {
    Fonts fonts;
    fonts.standard = addFont(atlas, files.regular, files.regularSize, kStandardTextSize * scale, kTextGlyphRanges);
    fonts.status = addFont(atlas, files.bold, files.boldSize, kStatusTextSize * scale, kTextGlyphRanges);
    fonts.version = addFont(atlas, files.regular, files.regularSize, kVersionTextSize * scale, kLabelGlyphRanges);
    fonts.caption = addFont(atlas, files.regular, files.regularSize, kCaptionTextSize * scale, kLabelGlyphRanges);
    return fonts;
}

void moveReplacementGlyph(ImFontAtlas& atlas) {
    for (ImFont* font : atlas.Fonts) {
        for (ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.Codepoint == kReplacementCharacter) glyph.Codepoint = kReplacementSlot;
        }
        font->FallbackChar = kReplacementSlot;
        font->BuildLookupTable();
    }
}

}  // namespace quivex::ui
