// Where a network reader may stop: firstValueEnd and the scanner behind it.

#include <gtest/gtest.h>

#include <string>

#include "documents/documents.h"
#include "documents/value_end_scanner.h"

using namespace quivex::documents;
using namespace std::string_literals;

namespace {

// end counts the bytes up to where a reader may stop; 0 means the bytes so far do not settle it.
struct EndCase {
    std::string bytes;
    std::size_t end;
};

// A bare number such as 123 gives 0, as more digits could follow; the space after -12.5e3 settles
// it at 7. A byte that cannot belong to the value settles it too and is counted: "nux" gives 3 and
// "1.e5" gives 3.
const EndCase kEndCases[] = {
    {"", 0},
    {" \r\n\t", 0},
    {R"({"version":"1"})", 15},
    {R"({"version":"1"} trailing)", 15},
    {R"(  {"a":{"b":[1,{}]}}{)", 20},
    {R"({"a":"}]"})", 10},
    {R"({"a":"\"}"})", 11},
    {R"({"a":"\\"})", 10},
    {R"({"a":"\\\"})", 0},
    {R"({"version":"1")", 0},
    {R"({"a":[)", 0},
    {"null", 4},
    {"nullnull", 4},
    {"nul", 0},
    {"nux", 3},
    {"true,", 4},
    {R"("a\"b"x)", 6},
    {"[[]]]", 4},
    {"-12.5e3 ", 7},
    {"123", 0},
    {"-12.12.3,", 6},  // the number is -12.12; the parser stops there too
    {"01", 1},
    {"0.5e-3x", 6},
    {"1E5]", 3},
    {"-x", 2},
    {"1.e5", 3},
    {"1e+x", 4},
    {"-", 0},
    {"x{}", 1},
    {"}", 1},
    {"\xEF\xBB\xBF{}", 1},
    {"\0{}"s, 1},
    {"{\"a\":\"\xE9\"}", 9},
};

TEST(FirstValueEnd, StopsRightAfterTheFirstValue) {
    for (const EndCase& c : kEndCases) EXPECT_EQ(firstValueEnd(c.bytes), c.end) << "input: " << c.bytes;
}

TEST(FirstValueEnd, GivesTheSameEndWhenFedInPieces) {
    for (const EndCase& c : kEndCases) {
        json::ValueEndScanner scanner;
        std::size_t end = 0;
        // Feeds one byte at a time. The scanner keeps its state between calls and returns the end
        // measured from the first byte, not from the latest piece.
        for (char byte : c.bytes) end = scanner.feed(std::string_view(&byte, 1));
        EXPECT_EQ(end, c.end) << "input: " << c.bytes;
        if (end != 0) {
            EXPECT_EQ(scanner.feed("}]}\"null"), end) << "a decided end never moves";
        }
    }
}

TEST(FirstValueEnd, AgreesWithTheStreamRule) {
    // A reader that stops at the end sees the same record as one that reads everything.
    const std::string body = R"({"version":"2","changelog":"a}b\"{","size":3})";
    const std::size_t end = firstValueEnd(body + "\n<html>");
    // Stops here on a mismatch, since the next line cuts the body at this end.
    ASSERT_EQ(end, body.size());
    EXPECT_EQ(parseVersionInfo(body.substr(0, end)).value(), parseVersionInfo(body + "\n<html>").value());
}

}  // namespace
