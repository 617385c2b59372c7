/*
 * Checks UTF-8 counting, cutting, repair and trimming, then number formatting, on inputs picked at
 * the edges of each rule. Ill-formed text is written with hex escapes, and a literal is split
 * after an escape where the next letter would otherwise be read as a further hex digit, as in
 * "\xFF" "b". The number test changes the process-wide locale and sets it to "C" before it ends.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "text/number_format.h"
#include "text/utf8.h"

using namespace quivex::text;

// Each byte of an ill-formed sequence counts by itself: the surrogate ED A0 80 counts as three and
// the cut E2 80 as two, not one. Well-formed text counts by code point, so "atualizações" gives 12
// from 14 bytes.
TEST(Utf8Count, CountsCodePointsAndInvalidBytesAsOne) {
    struct Case {
        std::string text;
        std::size_t expected;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"atualizações", 12},
        {"\xE2\x80\x94\xE2\x86\x92\xE2\x80\xA6", 3},  // — → …
        {"\xF0\x9F\x8E\xAE", 1},                      // 4-byte sequence
        {"a\xFF" "b", 3},
        {"\xC3", 1},                                 // truncated sequence
        {"\xC0\xAF", 2},                             // overlong slash
        {"\xED\xA0\x80", 3},                         // surrogate
        {"\xE2\x80", 2},                             // cut 3-byte sequence
    };
    for (const Case& c : cases) EXPECT_EQ(countCodePoints(c.text), c.expected) << c.text;
}

TEST(Utf8Cut, KeepsWholeSequencesAndReplacesInvalidBytes) {
    // The limit is in code points, not bytes: three of them take 1 + 2 + 2 = 5 bytes here. A cut
    // after three bytes would split the second accented letter.
    EXPECT_EQ(firstCodePoints("ação!", 3), "açã");
    EXPECT_EQ(firstCodePoints("ab", 5), "ab");
    // The invalid byte uses up one of the three places and comes out as U+FFFD, three bytes long,
    // so a result can have more bytes than the text it was cut from.
    EXPECT_EQ(firstCodePoints("a\xFF" "bc", 3), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(toValidUtf8("ok \x93quoted\x94"), "ok \xEF\xBF\xBDquoted\xEF\xBF\xBD");
    EXPECT_EQ(toValidUtf8("já válido"), "já válido");
}

TEST(TrimSpace, TrimsUnicodeWhiteSpaceButNotByteOrderMark) {
    EXPECT_EQ(trimSpace("  1.2.3\r\n"), "1.2.3");
    EXPECT_EQ(trimSpace("\xC2\xA0v1\xE2\x80\x83"), "v1");  // NBSP, em space
    EXPECT_EQ(trimSpace("\xEF\xBB\xBF" "1.0 "), "\xEF\xBB\xBF" "1.0");
    EXPECT_EQ(trimSpace(" \t\n"), "");
    EXPECT_EQ(trimSpace("a b"), "a b");
}

// The halves in the table are exact in binary, so they are true ties: 0.25 goes down to 0.2 and
// 0.75 up to 0.8, each to an even last digit. 99.96 carries into a new leading digit, and negative
// zero keeps its sign.
TEST(FormatFixed, RoundsHalvesToEvenWithFullStop) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {5.0, 1, "5.0"},     {1.5, 1, "1.5"},   {0.25, 1, "0.2"},  {0.75, 1, "0.8"},
        {0.5, 0, "0"},       {1.5, 0, "2"},     {2.5, 0, "2"},     {50.0, 0, "50"},
        {99.96, 1, "100.0"}, {-0.0, 1, "-0.0"}, {1e9, 1, "1000000000.0"},
    };
    // Where this locale is not installed, setlocale returns null and changes nothing, so the comma
    // case is then not exercised. EXPECT in the loop lets a failing row still reach the reset
    // below.
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma locale, where installed
    for (const Case& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected) << c.value;
    std::setlocale(LC_ALL, "C");
}
