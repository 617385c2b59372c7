// The chunked deflate stream: one ordinary stream that any inflater reads
// whole, the same bytes on any number of threads, and pieces that inflate
// alone from their flush points when primed with the content before them.

#include "archive/chunked_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/chunk_samples.h"
#include "archive/piece_inflater.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace quivex::testing {
namespace {

// The entry's chunk and part figures are offsets and lengths into this very stream, so the two
// travel together.
struct Deflated {
    archive::ChunkedEntry entry;
    std::string stream;
};

class ChunkedDeflate : public ::testing::Test {
protected:
    // Goes through real files because deflateChunked works on open ones. Both paths are reused by
    // every call in a test, and the output is truncated on opening, so nothing of an earlier,
    // longer stream remains.
    Deflated deflate(const std::string& content, unsigned threads) {
        const std::string input = platform::joinPath(dir_.path(), "input");
        const std::string output = platform::joinPath(dir_.path(), "output");
        // The call returns an error or nothing, so false means success here, as it does for
        // close() below.
        EXPECT_FALSE(platform::writeWholeFile(input, content, 0644));
        auto in = platform::File::open(input, platform::OpenMode::read);
        auto out = platform::File::open(output, platform::OpenMode::writeCreateTruncate);
        // Identities here are the chunks' lengths and first bytes: enough to follow them.
        const auto identify = [](std::string_view chunk) {
            // The 16-byte chunk "only a few bytes" becomes 0x106f: its length above the low byte,
            // 'o' in it. Reading the first byte needs a chunk that is not empty.
            return (std::uint64_t{chunk.size()} << 8) | static_cast<unsigned char>(chunk[0]);
        };
        auto entry = archive::deflateChunked(in.value(), out.value(), identify, 9, threads);
        EXPECT_TRUE(entry.ok());
        // Closed before the file is read back, so that whatever was still buffered has been
        // written.
        EXPECT_FALSE(out.value().close());
        return {entry.value(), *platform::readWholeFile(output)};
    }

    TempDir dir_;
};

std::string inflateWhole(const std::string& stream) {
    z_stream z{};
    // Negative window bits make zlib expect raw deflate data, with no header or checksum around
    // it, and a 32 KiB window.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    // All input is there from the start, so each turn only empties the buffer. A stream that stops
    // before its final block ends the loop with an error status instead of spinning, and the check
    // after it fails.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    // Bytes left over would mean that something follows the stream's end.
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    return out;
}

// Inflates chunks [first, end) alone, primed with what comes before them.
Result<std::string> inflateRun(const Deflated& deflated, const std::string& content, std::size_t first,
                               std::size_t end, std::int64_t statedDelta = 0, std::int64_t bytesDelta = 0) {
    std::uint64_t contentAt = 0, streamAt = 0, length = 0, compressed = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const auto& chunk = deflated.entry.section.chunks[i];
        if (i < first) {
            contentAt += chunk.length;
            streamAt += chunk.compressedLength;
        } else {
            length += chunk.length;
            compressed += chunk.compressedLength;
        }
    }
    // Deflate refers back at most 32768 bytes, so no more than that is needed: a run starting at
    // 100000 is primed from 67232. Near the start of the file the window is just shorter, and
    // empty for the first chunk.
    const std::size_t windowStart = contentAt > 32768 ? contentAt - 32768 : 0;
    archive::PieceInflater inflater;
    if (auto error = inflater.begin(
            {std::string_view(content).substr(windowStart, contentAt - windowStart), length + statedDelta}))
        return *error;
    std::string out;
    // The two deltas spoil one figure each: statedDelta the length announced to the inflater,
    // bytesDelta the bytes it is given. A positive bytesDelta runs on into the next chunk.
    const std::string piece = deflated.stream.substr(streamAt, compressed + bytesDelta);
    // Fed in two parts, as bytes arrive from the network.
    for (const std::string_view part : {std::string_view(piece).substr(0, piece.size() / 3),
                                        std::string_view(piece).substr(piece.size() / 3)}) {
        if (auto error = inflater.add(part, [&](std::string_view bytes) {
                out.append(bytes);
                return true;
            }))
            return *error;
    }
    if (auto error = inflater.finish()) return *error;
    return out;
}

TEST_F(ChunkedDeflate, StreamInflatesWholeAndTheSameOnAnyNumberOfThreads) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"assets", assetBytes(3 << 20, 11)},
        {"noise", noiseBytes(2 << 20, 12)},
        {"zeros, ending where a piece ends", std::string(2 << 20, 0)},
        {"zeros, past the pieces the writer holds back", std::string(5 << 20, 0)},
        {"one short chunk", "only a few bytes"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread count is the only difference between the two calls, and the chunk and part
        // records are compared along with the bytes.
        const Deflated one = deflate(c.content, 1);
        const Deflated three = deflate(c.content, 3);
        EXPECT_EQ(one.stream, three.stream);
        EXPECT_EQ(one.entry.section.chunks, three.entry.section.chunks);
        EXPECT_EQ(one.entry.section.parts, three.entry.section.parts);
        EXPECT_EQ(inflateWhole(one.stream), c.content);
        EXPECT_EQ(one.entry.size, c.content.size());
        EXPECT_EQ(one.entry.compressedSize, one.stream.size());
        EXPECT_EQ(one.entry.crc,
                  crc32_z(0, reinterpret_cast<const Bytef*>(c.content.data()), c.content.size()));
        // Chunks must cover content and stream without gaps, because readers find a chunk by
        // adding up the lengths before it.
        std::uint64_t lengths = 0, compressed = 0;
        for (const auto& chunk : one.entry.section.chunks) {
            lengths += chunk.length;
            compressed += chunk.compressedLength;
        }
        EXPECT_EQ(lengths, c.content.size());
        // An empty file has no chunk, only the stream's end.
        if (!c.content.empty()) {
            // The equality also shows that the stream's final bytes are counted in a chunk's
            // compressed length.
            EXPECT_EQ(compressed, one.stream.size());
        }
    }
}

TEST_F(ChunkedDeflate, FlushPointsCostAlmostNothing) {
    const std::string content = assetBytes(4 << 20, 13);
    const Deflated chunked = deflate(content, 2);
    // Starts as the upper bound that sizes the buffer; compress2 then replaces it with the length
    // really written. Level 9 is used on both sides, so the comparison shows only what chunking
    // costs. A plain stream of 2,000,000 bytes would allow about 10,000 more.
    uLongf plainSize = compressBound(static_cast<uLong>(content.size()));
    std::string plain(plainSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(plain.data()), &plainSize,
                        reinterpret_cast<const Bytef*>(content.data()), content.size(), 9),
              Z_OK);
    // zlib's own stream has a 6-byte header and trailer the raw stream lacks.
    EXPECT_LE(static_cast<double>(chunked.stream.size()), static_cast<double>(plainSize - 6) * 1.005);
}

TEST_F(ChunkedDeflate, EveryRunOfChunksInflatesAloneFromItsFlushPoint) {
    const std::string content = assetBytes(4 << 20, 14);
    const Deflated deflated = deflate(content, 2);
    const std::size_t count = deflated.entry.section.chunks.size();
    ASSERT_GT(count, 20u);
    std::uint64_t at = 0;
    std::vector<std::uint64_t> starts;
    for (const auto& chunk : deflated.entry.section.chunks) {
        starts.push_back(at);
        at += chunk.length;
    }
    // One more entry than there are chunks, so starts[end] also works for a run that reaches the
    // last one. Lengths 10 and 20 would give 0, 10, 30.
    starts.push_back(at);
    // Single chunks, runs across the pieces compressed on other threads, the first and the last.
    for (const auto& [first, end] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 1}, {1, 2}, {5, 30}, {count / 2, count / 2 + 1}, {count - 1, count}, {0, count}}) {
        SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(end));
        const auto run = inflateRun(deflated, content, first, end);
        ASSERT_TRUE(run.ok()) << run.error().message;
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content.
        EXPECT_TRUE(*run == content.substr(starts[first], starts[end] - starts[first]));
    }
}

// Inflates `length` bytes from part `index` of the file alone: its block's
// header spliced before its entry, primed with the content before the entry.
Result<std::string> inflateFromPart(const Deflated& deflated, const std::string& content, std::size_t index,
                                    std::uint64_t length) {
    const auto& section = deflated.entry.section;
    std::uint64_t contentAt = 0, streamAt = 0;
    std::size_t part = 0;
    // Skips whole chunks up to the one that holds the part. With part counts 1, 2, 1 and index 2,
    // the first chunk is passed and the second stops the loop with part at 1; the loop after this
    // one then adds the length of part 1.
    for (const auto& chunk : section.chunks) {
        if (index < part + chunk.partCount) break;
        part += chunk.partCount;
        contentAt += chunk.length;
        streamAt += chunk.compressedLength;
    }
    for (; part < index; ++part) contentAt += section.parts[part].length;
    const archive::EntryPoint& entry = section.parts[index].entry;
    // Starts at the chunk's first compressed byte, because an entry's bit positions count from
    // there and not from the start of the file's stream.
    const std::string_view stream = std::string_view(deflated.stream).substr(streamAt);
    // Rounds up to the byte after the header's last bit. A block at bit 300 with a 70-bit header
    // ends at bit 370, so bytes 37 to 46 are handed over.
    const std::size_t headerEnd = (std::size_t{entry.blockBit} + entry.headerBits + 7) / 8;
    auto start = archive::entryStart(stream.substr(entry.blockBit / 8, headerEnd - entry.blockBit / 8), entry,
                                     static_cast<unsigned char>(stream[entry.entryBit / 8]));
    if (!start) return start.error();
    // Decoding has to begin entry.skip bytes before the part: with a skip of 2, a part at 5000
    // starts from 4998. The window therefore ends there, the skipped bytes are added to the length
    // asked for, and the last line drops them.
    const std::uint64_t from = contentAt - entry.skip;
    const std::size_t windowStart = from > 32768 ? from - 32768 : 0;
    archive::PieceInflater inflater;
    if (auto error = inflater.begin({std::string_view(content).substr(windowStart, from - windowStart),
                                     entry.skip + length, &start.value(), false}))
        return *error;
    std::string out;
    // The byte holding the entry bit already went into entryStart, so feeding resumes with the one
    // after it. Everything up to the stream's end is passed, although only the announced length is
    // wanted.
    if (auto error = inflater.add(stream.substr(entry.entryBit / 8 + 1), [&](std::string_view bytes) {
            out.append(bytes);
            return true;
        }))
        return *error;
    if (auto error = inflater.finish()) return *error;
    return out.substr(entry.skip);
}

TEST_F(ChunkedDeflate, EveryPartInflatesFromItsEntryPoint) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"assets", assetBytes(1 << 20, 16)},
        {"noise: stored blocks", noiseBytes(256 << 10, 17)},
        {"assets and noise",
         assetBytes(300 << 10, 18) + noiseBytes(100 << 10, 19) + assetBytes(300 << 10, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Deflated deflated = deflate(c.content, 2);
        const auto& parts = deflated.entry.section.parts;
        // Makes sure that some chunk has several parts; otherwise no entry point inside a chunk
        // would be tried.
        ASSERT_GT(parts.size(), deflated.entry.section.chunks.size());
        std::uint64_t at = 0;
        // The step adds the current part's length before moving on, which keeps at on the start of
        // part i.
        for (std::size_t i = 0; i < parts.size(); at += parts[i++].length) {
            // Each part alone, and on through the next chunk's flush point.
            for (const std::uint64_t length : {std::uint64_t{parts[i].length}, std::uint64_t{100000}}) {
                // Near the end of the file fewer than 100000 bytes remain, and the request is cut
                // to those.
                const std::uint64_t wanted = std::min<std::uint64_t>(length, c.content.size() - at);
                const auto got = inflateFromPart(deflated, c.content, i, wanted);
                ASSERT_TRUE(got.ok()) << "part " << i << ": " << got.error().message;
                ASSERT_TRUE(*got == c.content.substr(at, wanted)) << "part " << i;
            }
        }
    }
}

TEST_F(ChunkedDeflate, PieceThatIsNotWhatItClaimsIsRefused) {
    const std::string content = assetBytes(2 << 20, 15);
    const Deflated deflated = deflate(content, 1);
    // Each case changes one figure of a run that is otherwise sound. Cutting four bytes removes
    // the 00 00 ff ff that ends a zlib flush, while 40 extra bytes reach into the following chunk.
    const struct {
        const char* name;
        std::size_t first, end;
        std::int64_t statedDelta, bytesDelta;
    } cases[] = {
        {"stated one byte longer than it inflates", 3, 4, 1, 0},
        {"stated one byte shorter than it inflates", 3, 4, -1, 0},
        {"compressed bytes cut short", 3, 5, 0, -3},
        {"flush marker cut off", 3, 4, 0, -4},
        {"compressed bytes of the next chunk too", 3, 4, 0, 40},
        {"last chunk cut short", deflated.entry.section.chunks.size() - 1,
         deflated.entry.section.chunks.size(), 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal may come from begin, add or finish; inflateRun passes on whichever error
        // appears first.
        EXPECT_FALSE(inflateRun(deflated, content, c.first, c.end, c.statedDelta, c.bytesDelta).ok());
    }
}

}  // namespace
}  // namespace quivex::testing
