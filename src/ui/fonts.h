#pragma once
// DejaVu Sans, regular and bold, at the window's four text sizes.

#include <imgui.h>

#include <cstddef>

namespace quivex::ui {

// Text sizes in window units.
inline constexpr float kStatusTextSize = 13;
inline constexpr float kVersionTextSize = 10;
inline constexpr float kCaptionTextSize = 11;
inline constexpr float kStandardTextSize = 14;  // buttons, selector, bar

// The status and standard fonts cover Latin (Latin-1, Extended-A and -B),
// Greek, Cyrillic and punctuation; the version and caption fonts, which show
// only the launcher's own labels, Latin-1 and punctuation.
struct Fonts {
    ImFont* status = nullptr;  // bold
    ImFont* version = nullptr;
    ImFont* caption = nullptr;
    ImFont* standard = nullptr;
};

// The TrueType bytes; they must outlive the atlas.
struct FontFiles {
    const unsigned char* regular = nullptr;
    std::size_t regularSize = 0;
    const unsigned char* bold = nullptr;
    std::size_t boldSize = 0;
};

// Adds the fonts at `scale` to `atlas` without building it; the standard one
// comes first, so it is ImGui's default.
Fonts addFonts(ImFontAtlas& atlas, const FontFiles& files, float scale);

// After building: ImGui indexes each font's glyphs in tables as long as its
// highest code point, and U+FFFD alone would make them 65,534 entries per
// font, written at every start. Its glyph moves to U+0001, a control
// character no text shows, and becomes the fallback: U+FFFD and anything not
// covered still draw it, from tables as long as the covered ranges.
void moveReplacementGlyph(ImFontAtlas& atlas);

}  // namespace quivex::ui
