/*
 * Checks the pure functions that prepare text and numbers for the launcher window: the status
 * line, the progress caption and the bar's position. Each test runs a table of inputs and expected
 * results, with most rows at a limit, such as 80 against 81 characters, an unknown total or a
 * value that is not a number.
 */
#include "shell/surface_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "text/utf8.h"

namespace quivex::shell {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kReplacement = "\xEF\xBF\xBD";
// Two bytes for one character, which shows whether a limit counts bytes or code points.
const std::string kCedilla = "\xC3\xA7";  // ç, two bytes

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct StatusCase {
    const char* name;
    std::string msg;
    std::string shown;
};

// Invalid bytes are replaced one by one before counting. In the last case 78 letters, 2 broken
// bytes and 2 letters count 82, so 79 are kept (the letters and one replacement) and the ellipsis
// makes 80.
TEST(StatusLineRule, KeepsShortMessagesAndCutsLongOnesTo80CodePoints) {
    const StatusCase cases[] = {
        {"empty", "", ""},
        {"plain", "Conectando ao servidor...", "Conectando ao servidor..."},
        {"exactly 80", repeat("a", 80), repeat("a", 80)},
        {"81 becomes 79 and an ellipsis", repeat("a", 81), repeat("a", 79) + kEllipsis},
        {"120 bytes of two-byte characters count 60", repeat(kCedilla, 60), repeat(kCedilla, 60)},
        {"81 two-byte characters cut on a character boundary", repeat(kCedilla, 81),
         repeat(kCedilla, 79) + kEllipsis},
        {"80 code points ending in an ellipsis stay", repeat("b", 79) + kEllipsis, repeat("b", 79) + kEllipsis},
        {"invalid byte shown as U+FFFD", "abc\xFF" "def", "abc" + kReplacement + "def"},
        {"invalid bytes count one each", repeat("\xFF", 80), repeat(kReplacement, 80)},
        {"invalid bytes in a cut text", repeat("\xC3", 81), repeat(kReplacement, 79) + kEllipsis},
        {"each byte of a broken sequence counts", repeat("x", 78) + "\xE2\x80" + "yz",
         repeat("x", 78) + kReplacement + kEllipsis},
    };
    for (const StatusCase& c : cases) {
        const std::string shown = statusLineText(c.msg);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_LE(text::countCodePoints(shown), 80u) << c.name;
        // Converting the result again must change nothing, so the cut cannot have split a
        // character.
        EXPECT_EQ(text::toValidUtf8(shown), shown) << c.name << ": the line is valid UTF-8";
    }
}

// pct is a fraction from 0 to 1, and the sizes are in bytes. A total of zero, below zero or NaN
// means it is unknown, and then pct is not shown.
struct CaptionCase {
    double pct;
    double downloaded;
    double total;
    std::string caption;
};

TEST(ProgressCaptionRule, ShowsSizesAndPercentOrBytesSoFar) {
    // A power of two, so scaling keeps 0.25 and 0.75 exact halves at one decimal. 0.05 has no
    // exact binary form and lies slightly above the half, which is why it gives 0.1 and not 0.0.
    constexpr double MiB = 1024.0 * 1024.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CaptionCase cases[] = {
        {0.5, 5 * MiB, 10 * MiB, "5.0 MB / 10.0 MB  (50%)"},
        {0, 1.5 * MiB, -1, "1.5 MB baixados"},
        {0, 1.5 * MiB, 0, "1.5 MB baixados"},
        {0.3, 1.5 * MiB, nan, "1.5 MB baixados"},
        {0, 0, 100 * MiB, "0.0 MB / 100.0 MB  (0%)"},
        {1, 100 * MiB, 100 * MiB, "100.0 MB / 100.0 MB  (100%)"},
        // Exact halves go to even: 0.25 -> 0.2, 0.75 -> 0.8, 12.5 -> 12, 13.5 -> 14.
        {0.125, 0.25 * MiB, 0.75 * MiB, "0.2 MB / 0.8 MB  (12%)"},
        {0.135, 0.05 * MiB, 2 * MiB, "0.1 MB / 2.0 MB  (14%)"},
        {0.5, 2047.95 * MiB, 4096 * MiB, "2048.0 MB / 4096.0 MB  (50%)"},
    };
    for (const CaptionCase& c : cases) {
        EXPECT_EQ(progressCaption(c.pct, c.downloaded, c.total), c.caption)
            << c.pct << " " << c.downloaded << " " << c.total;
    }
}

TEST(ProgressBarValue, StaysWithinZeroAndOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN needs its own row because it compares false with both limits, so a plain clamp could let
    // it through to the drawing code.
    const double cases[][2] = {{0, 0}, {0.5, 0.5}, {1, 1}, {-0.1, 0}, {1.5, 1}, {nan, 0}};
    for (const auto& c : cases) EXPECT_EQ(progressBarValue(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace quivex::shell
