#include "ui/fonts.h"

#include <gtest/gtest.h>

namespace quivex::ui {
namespace {

// Building the atlas needs no window or GL context.
class FontsTest : public ::testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    // Destroying the context must leave the embedded font bytes alone.
    void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(FontsTest, CoverTheMessagesCharactersAtTheirSizes) {
    const Fonts fonts = loadFonts(1.5f);
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());

    const std::pair<ImFont*, float> sizes[] = {
        {fonts.status, 13 * 1.5f}, {fonts.version, 10 * 1.5f}, {fonts.caption, 11 * 1.5f}, {fonts.standard, 14 * 1.5f}};
    const ImWchar needed[] = {u'a', u'Z', u'~', 0x00E3, 0x00E7, 0x00E9, 0x00C7, 0x00FF, 0x2014, 0x2026, 0x2192, 0xFFFD};
    for (const auto& [font, size] : sizes) {
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->FontSize, size);
        for (ImWchar c : needed) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << c;
        // Anything outside the ranges is drawn as U+FFFD.
        EXPECT_EQ(font->FallbackChar, 0xFFFD);
        EXPECT_EQ(font->FindGlyphNoFallback(0x4E2D), nullptr);
    }
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], fonts.standard) << "the standard font is the default";
}

}  // namespace
}  // namespace quivex::ui
