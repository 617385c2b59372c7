#include "ui/fonts.h"

#include <cstddef>

extern const unsigned char dejavuSansData[];
extern const std::size_t dejavuSansData_size;
extern const unsigned char dejavuSansBoldData[];
extern const std::size_t dejavuSansBoldData_size;

namespace quivex::ui {
namespace {

// Latin-1 and the few other characters the messages use; anything else is
// drawn as U+FFFD.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1
    0x2014, 0x2014,  // —
    0x2026, 0x2026,  // …
    0x2192, 0x2192,  // →
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

ImFont* addFont(const unsigned char* data, std::size_t size, float pixels) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the executable
    // ImGui takes a mutable pointer but only reads the font.
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(data), static_cast<int>(size),
                                                      pixels, &config, kGlyphRanges);
}

}  // namespace

Fonts loadFonts(float scale) {
    Fonts fonts;
    // The first font added is ImGui's default.
    fonts.standard = addFont(dejavuSansData, dejavuSansData_size, kStandardTextSize * scale);
    fonts.status = addFont(dejavuSansBoldData, dejavuSansBoldData_size, kStatusTextSize * scale);
    fonts.version = addFont(dejavuSansData, dejavuSansData_size, kVersionTextSize * scale);
    fonts.caption = addFont(dejavuSansData, dejavuSansData_size, kCaptionTextSize * scale);
    return fonts;
}

}  // namespace quivex::ui
