/*
 * Checks reading parts of a remote file through HTTP range requests. The tests open a source on a
 * file with known bytes, then read, fetch one range or fetch several, and compare both the bytes
 * and the number of requests made, as the count shows whether the cache or a multipart answer was
 * used. Servers that refuse, change or garble ranges must lead to errors instead of wrong bytes.
 * The parser for Content-Range values is tested by itself, without a server.
 */
#include "service/ranged_source.h"

#include <gtest/gtest.h>

#include "service/service_fixture.h"

namespace quivex::testing {
namespace {

constexpr std::size_t kFileSize = 500000;

// The same bytes on each call, so tests can compare with the file written at suite start. Since i
// * 7 alone repeats every 256 bytes, i / 1000 is added to tell distant blocks apart: byte 0 is 0,
// byte 25600 is 25.
std::string fileBytes() {
    std::string bytes(kFileSize, '\0');
    for (std::size_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<char>((i * 7 + i / 1000) & 0xff);
    return bytes;
}

class RangedSourceTest : public ServiceTest {
protected:
    static void SetUpTestSuite() {
        // Must come first: it creates the tree that writeTreeFile writes into.
        ServiceTest::SetUpTestSuite();
        writeTreeFile("files/package.zip", fileBytes());
    }
};

TEST_F(RangedSourceTest, ReadsFromTheTailCacheAndFetchesTheRestInOneRequestEach) {
    const std::string bytes = fileBytes();
    for (const char* modes : {"", "/no-etag"}) {
        SCOPED_TRACE(modes);
        // The 1000 is the size of the tail loaded on opening, which is the one request counted
        // below.
        auto source =
            service::RangedSource::open(server().url(std::string(modes) + "/files/package.zip"), 1000);
        ASSERT_TRUE(source.ok()) << source.error().message;
        service::RangedSource& ranged = source.value();
        EXPECT_EQ(ranged.size(), kFileSize);
        EXPECT_EQ(ranged.requests(), 1);

        // The tail covers offsets 499000 to 499999. Both reads start inside it and cost no
        // request.
        EXPECT_EQ(*ranged.read(kFileSize - 500, 400), bytes.substr(kFileSize - 500, 400));
        EXPECT_EQ(*ranged.read(kFileSize - 10, 100), bytes.substr(kFileSize - 10));  // cut at the end
        EXPECT_EQ(ranged.requests(), 1);

        // Outside the tail, so a second request is made. It loads more than the 10 bytes asked
        // for: the next read ends at 61100 and is still answered from it.
        EXPECT_EQ(*ranged.read(1000, 10), bytes.substr(1000, 10));
        EXPECT_EQ(*ranged.read(1000 + 60000, 100), bytes.substr(61000, 100));  // still in the refilled cache
        EXPECT_EQ(ranged.requests(), 2);

        std::string fetched;
        // The range is offset and length, and the result is an optional error, so false means
        // success.
        EXPECT_FALSE(ranged.fetch({200000, 150000}, [&](std::string_view chunk) {
            fetched.append(chunk);
            return true;
        }));
        EXPECT_EQ(fetched, bytes.substr(200000, 150000));
        EXPECT_EQ(ranged.requests(), 3);
    }
}

TEST_F(RangedSourceTest, RefusesServersWithoutStableRanges) {
    // Unsuitable servers are refused on opening, before a caller can rely on the source.
    EXPECT_FALSE(service::RangedSource::open(server().url("/no-ranges/files/package.zip"), 1000).ok());
    EXPECT_FALSE(service::RangedSource::open(server().url("/files/missing.zip"), 1000).ok());
    EXPECT_FALSE(service::RangedSource::open(server().url("/status/500/files/package.zip"), 1000).ok());

    // A file replaced after the first answer: later ranges are refused, not mixed in.
    auto source = service::RangedSource::open(server().url("/changing/1/files/package.zip"), 1000);
    ASSERT_TRUE(source.ok()) << source.error().message;
    std::string fetched;
    // Offset 0 is far from the cached tail, so this needs a new request, and that one meets the
    // changed file.
    const auto error = source.value().fetch({0, 100}, [&](std::string_view chunk) {
        fetched.append(chunk);
        return true;
    });
    EXPECT_TRUE(error.has_value());
    EXPECT_TRUE(fetched.empty());
}

// Several ranges: one multipart request where the server gives one, one
// range a request where it answers whole or with a single range; any other
// answer is an error, whatever was delivered before it.
TEST_F(RangedSourceTest, FetchesSeveralRangesAtOnceOrOneByOne) {
    const std::string bytes = fileBytes();
    // The last range lies within the tail loaded on opening, yet the cases answered one by one
    // count four requests for four ranges: fetchRanges does not take it from the cache.
    std::vector<service::ByteRange> ranges = {{0, 10}, {1000, 5000}, {300000, 1}, {kFileSize - 7, 7}};
    std::vector<service::ByteRange> many;
    // 200 ranges of 100 bytes, 2000 apart, the last at 398000. Too many for one header, they are
    // split over two requests.
    for (std::uint64_t at = 0; at < 200; ++at) many.push_back({at * 2000, 100});
    const struct {
        const char* modes;
        const std::vector<service::ByteRange>& ranges;
        bool ok;
        int requests;  // after the one that opened
    } cases[] = {
        {"", ranges, true, 1},
        {"/no-etag", ranges, true, 1},
        {"", many, true, 2},  // a Range header of bounded length
        {"/byteranges/whole", ranges, true, 1 + 4},
        {"/byteranges/first", ranges, true, 1 + 4},
        {"/byteranges/missing", ranges, false, 1},
        {"/byteranges/shifted", ranges, false, 1},
        {"/byteranges/longer", ranges, false, 1},
        {"/byteranges/unclosed", ranges, false, 1},
        {"/changing/1/no-etag", ranges, false, 2},  // refused, then refused one by one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.modes) + " " + std::to_string(c.ranges.size()));
        // A new source for each case, so the request count starts at 1 again.
        auto source = service::RangedSource::open(server().url(std::string(c.modes) + "/files/package.zip"), 1000);
        ASSERT_TRUE(source.ok()) << source.error().message;
        std::vector<std::string> parts(c.ranges.size());
        std::size_t last = 0;
        bool inOrder = true;
        const auto error = source.value().fetchRanges(c.ranges, [&](std::size_t range, std::string_view chunk) {
            // A range may arrive in several chunks, but its index must never go back to an earlier
            // one.
            inOrder = inOrder && range >= last;
            last = range;
            parts[range].append(chunk);
            return true;
        });
        EXPECT_EQ(!error, c.ok) << (error ? error->message : "");
        EXPECT_EQ(source.value().requests(), 1 + c.requests);
        EXPECT_TRUE(inOrder);
        // After an error, parts may hold what was delivered before it, so the contents are not
        // compared.
        if (!c.ok) continue;
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            EXPECT_EQ(parts[i], bytes.substr(c.ranges[i].offset, c.ranges[i].length));
    }
}

// Both ends are inclusive, so the last offset must be below the length: 0-99/100 passes, 0-100/100
// does not. The forms with "*" are refused because the caller needs both the range and the full
// length.
TEST(ContentRange, ParsesOnlyWellFormedRanges) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t first, last, length;
    } cases[] = {
        {"bytes 0-99/100", true, 0, 99, 100},
        {"bytes 10-10/11", true, 10, 10, 11},
        {"bytes 5-4/100", false, 0, 0, 0},
        {"bytes 0-100/100", false, 0, 0, 0},
        {"bytes */100", false, 0, 0, 0},
        {"bytes 0-99/*", false, 0, 0, 0},
        {"items 0-99/100", false, 0, 0, 0},
        {"bytes -1-99/100", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        service::ContentRange range;
        ASSERT_EQ(service::parseContentRange(c.text, range), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.last);
        EXPECT_EQ(range.length, c.length);
    }
}

}  // namespace
}  // namespace quivex::testing
