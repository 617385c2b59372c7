/*
 * Feeds hand-built multipart bodies to ByteRangesReader and checks which of them pass as the exact
 * answer to two ranges asked of a 1000-byte file. part() and kClose build the bodies; readBody()
 * drives a new reader through add() piece by piece, then asks complete(), and hands both verdicts
 * back with the bytes collected for each range. A body is accepted only if no add() failed and
 * complete() is true at the end. The last test checks on its own how the boundary is taken out of
 * a Content-Type value.
 */
#include "service/byteranges_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quivex::testing {
namespace {

constexpr std::uint64_t kFileSize = 1000;
// Each entry is a first byte and a length: {10, 5} is bytes 10 to 14 and {100, 3} is bytes 100 to
// 102, the numbers kGood announces.
const std::vector<service::ByteRange> kAsked = {{10, 5}, {100, 3}};

// `last` is inclusive, so a consistent part holds last - first + 1 bytes: 10 to 14 goes with the
// five of "hello". `size` is text so that a case can announce another file size.
std::string part(std::uint64_t first, std::uint64_t last, const std::string& bytes, const char* size = "1000") {
    return "\r\n--B\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes " + std::to_string(first) +
           "-" + std::to_string(last) + "/" + size + "\r\n\r\n" + bytes;
}
const std::string kClose = "\r\n--B--\r\n";
const std::string kGood = part(10, 14, "hello") + part(100, 102, "abc") + kClose;

struct Outcome {
    bool ok = false;
    bool complete = false;
    std::vector<std::string> parts;
};

// Feeds `body` in pieces of `step` bytes.
Outcome readBody(const std::string& body, std::size_t step) {
    service::ByteRangesReader reader("B", kAsked, kFileSize);
    // `ok` starts true or the loop would not run, and `parts` needs its full size now because the
    // handler indexes it by range.
    Outcome outcome{true, false, std::vector<std::string>(kAsked.size())};
    // substr() clips the last piece. An empty body never reaches add(), so `ok` stays true and
    // only `complete` tells that nothing came.
    for (std::size_t at = 0; at < body.size() && outcome.ok; at += step) {
        outcome.ok = reader.add(std::string_view(body).substr(at, step), [&](std::size_t range, std::string_view bytes) {
            // Appending keeps the result the same however many calls bring one range's bytes.
            outcome.parts[range].append(bytes);
            return true;
        });
    }
    outcome.complete = reader.complete();
    return outcome;
}

TEST(ByteRangesReader, TakesExactlyTheRangesAskedInAnyPieces) {
    // The second body lacks the CRLF before the first delimiter, the third the CRLF after the
    // closing one; both must still pass. A step of 1 splits every delimiter and header line, and
    // body.size() gives all in one call.
    for (const std::string& body : {kGood, kGood.substr(2), kGood.substr(0, kGood.size() - 2)}) {
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, body.size()}) {
            SCOPED_TRACE(step);
            const Outcome outcome = readBody(body, step);
            EXPECT_TRUE(outcome.ok);
            EXPECT_TRUE(outcome.complete);
            EXPECT_EQ(outcome.parts, (std::vector<std::string>{"hello", "abc"}));
        }
    }
}

TEST(ByteRangesReader, RefusesAnyOtherAnswer) {
    // substr(7) drops "\r\n--B\r\n" from the part, so the 2000-byte filler line and the real
    // headers form one head. Only its length sets this part apart from a good one.
    const std::string longHeader = "\r\n--B\r\nX-Filler: " + std::string(2000, 'x') + "\r\n" +
                                   part(10, 14, "hello").substr(7);
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"a range shifted", part(10, 14, "hello") + part(101, 103, "bcd") + kClose},
        {"a part longer than asked", part(10, 15, "hello!") + part(100, 102, "abc") + kClose},
        {"a part shorter than asked", part(10, 13, "hell") + part(100, 102, "abc") + kClose},
        {"the ranges in another order", part(100, 102, "abc") + part(10, 14, "hello") + kClose},
        {"a range twice", part(10, 14, "hello") + part(10, 14, "hello") + part(100, 102, "abc") + kClose},
        {"another file size", part(10, 14, "hello", "1001") + part(100, 102, "abc") + kClose},
        {"a part without its range", "\r\n--B\r\nContent-Type: text/plain\r\n\r\nhello" + part(100, 102, "abc") + kClose},
        {"two ranges in one part's head",
         "\r\n--B\r\nContent-Range: bytes 10-14/1000\r\nContent-Range: bytes 10-14/1000\r\n\r\nhello" +
             part(100, 102, "abc") + kClose},
        {"another boundary", part(10, 14, "hello") + "\r\n--C\r\nContent-Range: bytes 100-102/1000\r\n\r\nabc" + kClose},
        {"closed before the last part", part(10, 14, "hello") + kClose},
        {"a part after the last one asked", part(10, 14, "hello") + part(100, 102, "abc") + part(200, 201, "zz") + kClose},
        {"bytes after the closing delimiter", kGood + "more"},
        {"lines ended without CR", "\n--B\nContent-Range: bytes 10-14/1000\n\nhello" + part(100, 102, "abc") + kClose},
        {"a preamble", "preamble" + kGood},
        {"a part's head without end", longHeader + part(100, 102, "abc") + kClose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = readBody(c.body, 5);
        // Either sign of refusal will do: a failed add(), or a body that is never complete.
        EXPECT_FALSE(outcome.ok && outcome.complete);
    }
    // Cut anywhere, the body is incomplete.
    for (const std::size_t length : {std::size_t{0}, std::size_t{30}, kGood.size() - 12}) {
        // The cuts leave nothing, a head broken inside its Content-Type line, and a second part
        // with its head but no data: 12 is the 9 bytes of kClose plus "abc".
        EXPECT_FALSE(readBody(kGood.substr(0, length), 3).complete);
    }
}

TEST(ByteRangesReader, StopsWhenThePartHandlerDoes) {
    service::ByteRangesReader reader("B", kAsked, kFileSize);
    int calls = 0;
    // `++calls < 1` is false on the first call already, so the handler stops at "hello" and must
    // not be called for "abc" in the same piece.
    EXPECT_FALSE(reader.add(kGood, [&](std::size_t, std::string_view) { return ++calls < 1; }));
    EXPECT_EQ(calls, 1);
    // The stop is final: a later add() fails even with a handler that would go on.
    EXPECT_FALSE(reader.add(kClose, [](std::size_t, std::string_view) { return true; }));
    EXPECT_FALSE(reader.complete());
}

TEST(ByteRangesBoundary, FromTheContentTypeOnly) {
    const struct {
        const char* type;
        std::optional<std::string> boundary;
    } cases[] = {
        {"multipart/byteranges; boundary=00000000000000000001", "00000000000000000001"},
        {"Multipart/ByteRanges;Boundary=\"a b\"", "a b"},
        {"multipart/byteranges; charset=x; boundary=zz", "zz"},
        {"multipart/byteranges", std::nullopt},
        {"multipart/byteranges; boundary=", std::nullopt},
        {"multipart/mixed; boundary=zz", std::nullopt},
        {"application/octet-stream", std::nullopt},
        {"", std::nullopt},
    };
    // Type and parameter names match in any case, quotes are removed from the value, and an empty
    // boundary counts as none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(service::byterangesBoundary(c.type), c.boundary);
    }
    // MIME allows a boundary at most 70 characters, so 71 is the first length to refuse.
    EXPECT_EQ(service::byterangesBoundary("multipart/byteranges; boundary=" + std::string(71, 'a')), std::nullopt);
}

}  // namespace
}  // namespace quivex::testing
