// The window's atlas: what its fonts cover, and the atlas baked at build
// time against one rasterized now.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/atlas_layout.h"
#include "ui/baked_atlas.h"
#include "ui/embedded_files.h"
#include "ui/window_assets.h"
#include "ui/window_atlas.h"

namespace quivex::ui {
namespace {

// Atlases need no window, GL context or ImGui context.
std::unique_ptr<ImFontAtlas> newAtlas() { return std::make_unique<ImFontAtlas>(); }

void expectCoverage(const WindowAtlas& atlas, float scale) {
    // The status line and the controls may show a server's words; the
    // version label and the progress caption only the launcher's own.
    const struct {
        ImFont* font;
        float size;
        bool wide;
    } sizes[] = {{atlas.fonts.status, kStatusTextSize * scale, true},
                 {atlas.fonts.version, kVersionTextSize * scale, false},
                 {atlas.fonts.caption, kCaptionTextSize * scale, false},
                 {atlas.fonts.standard, kStandardTextSize * scale, true}};
    const ImWchar everywhere[] = {
        u'a', u'Z', u'~', 0x00E3, 0x00E7, 0x00E9, 0x00C7, 0x00FF,  // Latin-1: ã ç é Ç ÿ
        0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E,    // – — ‘ ’ “ ” „
        0x2022, 0x2026, 0x2030, 0x2039, 0x203A,                    // • … ‰ ‹ ›
    };
    const ImWchar wideOnly[] = {
        0x0100, 0x0142, 0x0151, 0x017E,                          // Latin Extended-A: Ā ł ő ž
        0x0180, 0x01CE, 0x0219, 0x021B, 0x024F,                  // Latin Extended-B: ƀ ǎ ș ț ɏ
        0x0391, 0x03A9, 0x03AC, 0x03B1, 0x03C9,                  // Greek: Α Ω ά α ω
        0x0401, 0x0410, 0x042F, 0x0430, 0x044F, 0x0451, 0x0490,  // Cyrillic: Ё А Я а я ё Ґ
        0x2192,                                                  // →
    };
    for (const auto& [font, size, wide] : sizes) {
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->FontSize, size);
        for (ImWchar c : everywhere) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << c;
        for (ImWchar c : wideOnly) {
            EXPECT_EQ(font->FindGlyphNoFallback(c) != nullptr, wide) << size << " px, U+" << std::hex << c;
        }
        // U+FFFD, and anything else (Chinese, Arabic, an emoji's surrogate), is
        // drawn with the replacement character's glyph, neither '?' nor blank.
        const ImFontGlyph* replacement = font->FindGlyph(0xFFFD);
        ASSERT_NE(replacement, nullptr);
        EXPECT_EQ(replacement, font->FallbackGlyph);
        EXPECT_TRUE(replacement->Visible);
        EXPECT_NE(replacement, font->FindGlyphNoFallback(u'?'));
        EXPECT_GT(replacement->X1 - replacement->X0, font->FindGlyphNoFallback(u'?')->X1 - font->FindGlyphNoFallback(u'?')->X0)
            << "U+FFFD is drawn wider than '?'";
        for (ImWchar c : {0x4E2D, 0x0627, 0xD83D}) {
            EXPECT_EQ(font->FindGlyphNoFallback(c), nullptr);
            EXPECT_EQ(font->FindGlyph(c), replacement);
        }
        // Indexed only as far as the covered ranges.
        EXPECT_LE(font->IndexLookup.Size, 0x2193);
    }
}

TEST(WindowAtlas, BakedAtlasCoversTheTextsAtTheUsualScale) {
    auto atlas = newAtlas();
    auto loaded = loadWindowAtlas(*atlas, kBakedScale, kBakedWidth, kBakedHeight);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_TRUE(loaded->baked);
    EXPECT_TRUE(atlas->IsBuilt());
    EXPECT_EQ(atlas->Fonts[0], loaded->fonts.standard) << "the standard font is the default";
    expectCoverage(*loaded, kBakedScale);
}

TEST(WindowAtlas, OtherScalesRasterizeTheSameCoverage) {
    const float scale = 1.5f;
    auto picture = decodeBackground(1200, 675);
    ASSERT_TRUE(picture.ok());
    EXPECT_FALSE(bakedAtlasFits(scale, 1200, 675));
    auto atlas = newAtlas();
    auto built = buildWindowAtlas(*atlas, scale, *picture);
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_FALSE(built->baked);
    expectCoverage(*built, scale);
}

// The texels a texture-coordinate rectangle covers, row by row.
std::vector<unsigned char> texels(const WindowAtlas& atlas, ImVec2 uv0, ImVec2 uv1) {
    const long x0 = std::lround(uv0.x * atlas.width), x1 = std::lround(uv1.x * atlas.width);
    const long y0 = std::lround(uv0.y * atlas.height), y1 = std::lround(uv1.y * atlas.height);
    std::vector<unsigned char> out;
    for (long y = y0; y < y1; ++y) {
        const unsigned char* row = atlas.pixels + (y * atlas.width) * 4;
        out.insert(out.end(), row + x0 * 4, row + x1 * 4);
    }
    return out;
}

// The baked atlas is what ImGui rasterizes from the embedded fonts now, with
// the picture squeezed from the embedded PNG: same glyph images and metrics,
// same picture. Where each sits may differ: a cross build bakes on the build
// host, whose ImGui packs with another stb_rect_pack than the target's.
TEST(WindowAtlas, BakedAtlasIsTheOneRasterizedFromTheEmbeddedFiles) {
    const char* const rebuild = "rebuild after changing fonts, ranges or the picture";
    auto picture = decodeBackground(kBakedWidth, kBakedHeight);
    ASSERT_TRUE(picture.ok());
    auto fresh = newAtlas();
    auto built = buildWindowAtlas(*fresh, kBakedScale, *picture);
    ASSERT_TRUE(built.ok());
    auto baked = newAtlas();
    auto loaded = loadWindowAtlas(*baked, kBakedScale, kBakedWidth, kBakedHeight);
    ASSERT_TRUE(loaded.ok());

    EXPECT_TRUE(texels(*loaded, loaded->backgroundUv0, loaded->backgroundUv1) ==
                texels(*built, built->backgroundUv0, built->backgroundUv1))
        << rebuild;
    // The texel solid shapes sample.
    const auto whiteTexel = [](const WindowAtlas& atlas, ImVec2 uv) {
        const long x = static_cast<long>(uv.x * atlas.width), y = static_cast<long>(uv.y * atlas.height);
        return std::vector<unsigned char>(atlas.pixels + (y * atlas.width + x) * 4,
                                          atlas.pixels + (y * atlas.width + x) * 4 + 4);
    };
    EXPECT_EQ(whiteTexel(*loaded, baked->TexUvWhitePixel), (std::vector<unsigned char>{255, 255, 255, 255}));
    EXPECT_EQ(whiteTexel(*built, fresh->TexUvWhitePixel), (std::vector<unsigned char>{255, 255, 255, 255}));
    ASSERT_EQ(baked->Fonts.Size, fresh->Fonts.Size);
    for (int f = 0; f < fresh->Fonts.Size; ++f) {
        const ImFont& a = *baked->Fonts[f];
        const ImFont& b = *fresh->Fonts[f];
        EXPECT_EQ(a.Ascent, b.Ascent);
        EXPECT_EQ(a.Descent, b.Descent);
        ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size) << "font " << f << ": " << rebuild;
        for (int g = 0; g < a.Glyphs.Size; ++g) {
            const ImFontGlyph& x = a.Glyphs[g];
            const ImFontGlyph& y = b.Glyphs[g];
            const auto metrics = [](const ImFontGlyph& glyph) {
                return std::vector<float>{static_cast<float>(glyph.Codepoint), static_cast<float>(glyph.Visible),
                                          glyph.AdvanceX, glyph.X0, glyph.Y0, glyph.X1, glyph.Y1};
            };
            ASSERT_EQ(metrics(x), metrics(y)) << "font " << f << ", glyph " << g << ": " << rebuild;
            ASSERT_TRUE(texels(*loaded, {x.U0, x.V0}, {x.U1, x.V1}) == texels(*built, {y.U0, y.V0}, {y.U1, y.V1}))
                << "font " << f << ", U+" << std::hex << x.Codepoint << ": " << rebuild;
        }
    }
}

TEST(WindowAtlas, BakedBytesThatDoNotFitAreRefused) {
    const std::vector<unsigned char> bytes(bakedAtlasData, bakedAtlasData + bakedAtlasData_size);
    std::vector<unsigned char> wrongMagic = bytes;
    wrongMagic[0] ^= 1;
    std::vector<unsigned char> longer = bytes;
    longer.push_back(0);
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        float scale;
    } cases[] = {
        {"the baked atlas at another scale", bytes, 2},
        {"cut short", std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2), 1},
        {"cut in its header", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 30), 1},
        {"empty", {}, 1},
        {"wrong magic", wrongMagic, 1},
        {"trailing bytes", longer, 1},
    };
    for (const auto& c : cases) {
        ImFontAtlas atlas;
        const FontFiles files{dejavuSansData, dejavuSansData_size, dejavuSansBoldData, dejavuSansBoldData_size};
        addAtlasContent(atlas, files, c.scale,
                        static_cast<int>(kBakedWidth * c.scale), static_cast<int>(kBakedHeight * c.scale));
        EXPECT_EQ(loadBakedAtlas(atlas, c.bytes.data(), c.bytes.size()), nullptr) << c.name;
        EXPECT_FALSE(atlas.IsBuilt()) << c.name;
    }
}

}  // namespace
}  // namespace quivex::ui
