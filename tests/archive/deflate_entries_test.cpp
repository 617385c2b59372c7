// Entry points inside a deflate stream: for any byte of any real zlib
// stream, the spliced start inflates (in real zlib) to the content from that
// byte on; and a broken stream or entry gives an error.

#include "archive/deflate_entries.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "archive/chunk_samples.h"

namespace quivex::testing {
namespace {

using archive::EntryPoint;
using archive::EntryStart;

constexpr std::size_t kWindow = 32768;

struct Compressed {
    std::string stream;
    std::vector<std::size_t> flushBytes;    // the stream's length at each sync flush
    std::vector<std::size_t> flushOutputs;  // the content's length there
};

// Raw deflate of `content` after `dictionary`, sync-flushed every
// `flushEvery` bytes when that is not 0.
Compressed deflateRaw(const std::string& content, int level, int strategy = Z_DEFAULT_STRATEGY,
                      const std::string& dictionary = "", std::size_t flushEvery = 0, int memLevel = 8) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy), Z_OK);
    if (!dictionary.empty()) {
        EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                       static_cast<uInt>(dictionary.size())),
                  Z_OK);
    }
    Compressed out;
    const std::size_t step = flushEvery == 0 ? content.size() : flushEvery;
    std::size_t at = 0;
    do {
        const std::size_t piece = std::min(step, content.size() - at);
        const bool last = at + piece == content.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
        z.avail_in = static_cast<uInt>(piece);
        int status = Z_OK;
        do {
            char buffer[65536];
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            out.stream.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (last && status == Z_OK));
        at += piece;
        if (!last) {
            out.flushBytes.push_back(out.stream.size());
            out.flushOutputs.push_back(at);
        }
    } while (at < content.size());
    deflateEnd(&z);
    return out;
}

std::string headerOf(std::string_view stream, const EntryPoint& entry) {
    const std::size_t first = entry.blockBit / 8;
    const std::size_t end = (std::size_t{entry.blockBit} + entry.headerBits + 7) / 8;
    return std::string(stream.substr(first, end - first));
}

Result<EntryStart> startOf(std::string_view stream, const EntryPoint& entry) {
    return archive::entryStart(headerOf(stream, entry), entry, static_cast<unsigned char>(stream[entry.entryBit / 8]));
}

enum BlockType { stored = 0, fixed = 1, dynamic = 2 };

int blockType(std::string_view stream, const EntryPoint& entry) {
    const auto byte = [&](std::size_t i) { return i < stream.size() ? static_cast<unsigned char>(stream[i]) : 0u; };
    const unsigned word = byte(entry.blockBit / 8) | byte(entry.blockBit / 8 + 1) << 8;
    return static_cast<int>((word >> (entry.blockBit % 8 + 1)) & 3u);
}

// Inflates from the entry as a launcher would: primed with the 32 KiB before
// the entry symbol's output, the spliced start, then the rest of `stream`.
// `before` is the content before the stream's output (a preset dictionary
// or earlier chunks). The output from `skip` on must be the content from
// the target on, for `checkLength` bytes or to the content's end.
::testing::AssertionResult inflatesFromEntry(std::string_view stream, const std::string& before,
                                             const std::string& content, std::uint32_t target,
                                             const EntryPoint& entry, std::size_t checkLength) {
    const auto start = startOf(stream, entry);
    if (!start) return ::testing::AssertionFailure() << "entryStart: " << start.error().message;
    // The window: the last 32 KiB of `before`, then the content up to the symbol's output.
    const std::size_t outputStart = target - entry.skip;
    const std::size_t fromContent = std::min(outputStart, kWindow);
    const std::size_t fromBefore = std::min(before.size(), kWindow - fromContent);
    const std::string window =
        before.substr(before.size() - fromBefore) + content.substr(outputStart - fromContent, fromContent);
    const std::size_t want = std::min(checkLength, content.size() - target);

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return ::testing::AssertionFailure() << "inflateInit2";
    if (!window.empty())
        inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window.data()), static_cast<uInt>(window.size()));
    if (start->leadBitCount > 0) inflatePrime(&z, start->leadBitCount, static_cast<int>(start->leadBits));
    std::string output(entry.skip + want, '\0');
    z.next_out = reinterpret_cast<Bytef*>(output.data());
    z.avail_out = static_cast<uInt>(output.size());
    int status = Z_OK;
    const std::string_view rest = stream.substr(entry.entryBit / 8 + 1);
    for (const std::string_view input : {std::string_view(start->bytes), rest}) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        z.avail_in = static_cast<uInt>(input.size());
        while (status == Z_OK && z.avail_out > 0 && z.avail_in > 0) status = inflate(&z, Z_SYNC_FLUSH);
        if (status == Z_BUF_ERROR) status = Z_OK;  // no progress possible yet: more input follows
    }
    const std::size_t produced = output.size() - z.avail_out;
    const char* message = z.msg;
    inflateEnd(&z);
    if (produced != output.size())
        return ::testing::AssertionFailure() << "target " << target << ": inflated " << produced << " of "
                                             << output.size() << " (status " << status << ", "
                                             << (message ? message : "") << ")";
    if (output.compare(entry.skip, want, content, target, want) != 0)
        return ::testing::AssertionFailure() << "target " << target << ": other content";
    return ::testing::AssertionSuccess();
}

// Finds the entries of `targets` and inflates from each; returns the block
// types they fell in.
std::set<int> checkTargets(std::string_view stream, const std::string& before, const std::string& content,
                           const std::vector<std::uint32_t>& targets, std::size_t checkLength) {
    const auto entries = archive::findEntryPoints(stream, targets);
    std::set<int> types;
    EXPECT_TRUE(entries.ok()) << (entries.ok() ? "" : entries.error().message);
    if (!entries) return types;
    EXPECT_EQ(entries->size(), targets.size());
    for (std::size_t i = 0; i < std::min(entries->size(), targets.size()); ++i) {
        const EntryPoint& entry = entries->at(i);
        const int type = blockType(stream, entry);
        types.insert(type);
        EXPECT_GE(entry.entryBit, std::uint64_t{entry.blockBit} + entry.headerBits);
        EXPECT_LE(entry.skip, 257);
        if (type == stored) {
            EXPECT_EQ(entry.skip, 0);
            EXPECT_EQ(entry.entryBit % 8, 0u);
        }
        EXPECT_TRUE(inflatesFromEntry(stream, before, content, targets[i], entry, checkLength));
    }
    return types;
}

std::vector<std::uint32_t> everyByte(std::size_t size) {
    std::vector<std::uint32_t> targets(size);
    std::iota(targets.begin(), targets.end(), 0u);
    return targets;
}

// Sorted distinct offsets below `size`, with its first and last byte.
std::vector<std::uint32_t> someBytes(std::size_t size, std::size_t count, std::uint32_t seed) {
    std::set<std::uint32_t> chosen = {0, static_cast<std::uint32_t>(size - 1)};
    while (chosen.size() < count) chosen.insert(nextRandom(seed) % static_cast<std::uint32_t>(size));
    return {chosen.begin(), chosen.end()};
}

std::string repeatedPhrase(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "the quick brown fox jumps over the lazy dog; ";
    text.resize(size);
    return text;
}

std::string mixedBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes;
    while (bytes.size() < size) {
        const std::uint32_t kind = nextRandom(seed) >> 29;
        const std::size_t length = 2000 + (nextRandom(seed) >> 16) % 30000;
        bytes += kind < 3 ? assetBytes(length, seed) : kind < 6 ? noiseBytes(length, seed) : repeatedPhrase(length);
    }
    bytes.resize(size);
    return bytes;
}

TEST(DeflateEntries, PinsTheEntryOfALiteralAMatchAndAStoredByte) {
    // A fixed block: the literal 'a' twice right after the 3 header bits,
    // then one match of the other ten.
    const std::string letters = deflateRaw(std::string(12, 'a'), 9, Z_FIXED).stream;
    const auto inFixed = archive::findEntryPoints(letters, {0, 1, 5, 11});
    ASSERT_TRUE(inFixed.ok()) << inFixed.error().message;
    EXPECT_EQ(*inFixed, (std::vector<EntryPoint>{{3, 0, 3, 0}, {11, 0, 3, 0}, {19, 0, 3, 3}, {19, 0, 3, 9}}));

    // A stored block: 3 bits, 5 of padding, LEN and NLEN, then the bytes.
    const std::string hello = deflateRaw("hello world", 0).stream;
    const auto inStored = archive::findEntryPoints(hello, {0, 4, 10});
    ASSERT_TRUE(inStored.ok()) << inStored.error().message;
    EXPECT_EQ(*inStored, (std::vector<EntryPoint>{{40, 0, 40, 0}, {72, 0, 40, 0}, {120, 0, 40, 0}}));
    // Started at 'o': a final stored block of the 7 bytes left.
    const auto start = startOf(hello, inStored->at(1));
    ASSERT_TRUE(start.ok()) << start.error().message;
    EXPECT_EQ(start->leadBitCount, 0);
    EXPECT_EQ(start->bytes, std::string("\x01\x07\x00\xf8\xff", 5) + "o");
}

TEST(DeflateEntries, AnEntryRightAfterItsHeaderStartsWithTheStreamItself) {
    const std::string content = assetBytes(3000, 7);
    const std::string stream = deflateRaw(content, 9).stream;
    const auto entries = archive::findEntryPoints(stream, {0});
    ASSERT_TRUE(entries.ok()) << entries.error().message;
    const EntryPoint& entry = entries->front();
    ASSERT_EQ(blockType(stream, entry), dynamic);
    EXPECT_EQ(entry.blockBit, 0u);
    EXPECT_EQ(entry.entryBit, entry.headerBits);
    const auto start = startOf(stream, entry);
    ASSERT_TRUE(start.ok()) << start.error().message;
    EXPECT_EQ(start->leadBitCount, 0);
    EXPECT_EQ(start->bytes, stream.substr(0, entry.entryBit / 8 + 1));
}

struct SmallStream {
    const char* name;
    std::string content;
    int level;
    int strategy;
    int memLevel;
    std::set<int> blockTypes;  // what the stream must hold, so each kind is exercised
};

TEST(DeflateEntries, EveryByteOfSmallStreamsInflatesFromItsEntry) {
    const std::vector<SmallStream> cases = {
        {"repetitive text, long matches", repeatedPhrase(9000), 9, Z_DEFAULT_STRATEGY, 8, {dynamic}},
        {"text, dynamic codes", assetBytes(12000, 1), 9, Z_DEFAULT_STRATEGY, 8, {dynamic}},
        {"text, fixed codes", assetBytes(12000, 2), 9, Z_FIXED, 8, {fixed}},
        {"noise, stored", noiseBytes(12000, 3), 0, Z_DEFAULT_STRATEGY, 8, {stored}},
        // Small blocks: zlib picks each kind, stored for the noise between the text.
        {"text and noise in small blocks", assetBytes(5000, 4) + noiseBytes(3000, 5) + repeatedPhrase(3000) +
                                               assetBytes(4000, 6),
         6, Z_DEFAULT_STRATEGY, 1, {stored, fixed, dynamic}},
    };
    for (const SmallStream& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = deflateRaw(c.content, c.level, c.strategy, "", 0, c.memLevel).stream;
        const std::set<int> types = checkTargets(stream, "", c.content, everyByte(c.content.size()), 300);
        EXPECT_EQ(types, c.blockTypes);
    }
}

TEST(DeflateEntries, RandomBytesOfALargeStreamInflateFromTheirEntries) {
    const std::string content = mixedBytes(3'000'000, 11);
    const std::string stream = deflateRaw(content, 9).stream;
    const std::set<int> types = checkTargets(stream, "", content, someBytes(content.size(), 1500, 12), 2000);
    EXPECT_TRUE(types.count(stored) && types.count(dynamic));
}

// As the publisher's pieces: one stream after a preset dictionary, sync
// flushed at chunk boundaries; each chunk's bytes alone are the stream.
TEST(DeflateEntries, ChunksOfASyncFlushedStreamWithADictionary) {
    const std::string dictionary = assetBytes(kWindow, 21);
    const std::string content = mixedBytes(600'000, 22);
    const Compressed compressed = deflateRaw(content, 9, Z_DEFAULT_STRATEGY, dictionary, 65536);
    ASSERT_GE(compressed.flushBytes.size(), 8u);
    std::vector<std::size_t> byteEdges = {0}, outputEdges = {0};
    byteEdges.insert(byteEdges.end(), compressed.flushBytes.begin(), compressed.flushBytes.end());
    outputEdges.insert(outputEdges.end(), compressed.flushOutputs.begin(), compressed.flushOutputs.end());
    byteEdges.push_back(compressed.stream.size());
    outputEdges.push_back(content.size());
    for (std::size_t i = 0; i + 1 < byteEdges.size(); ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        const std::string_view chunk =
            std::string_view(compressed.stream).substr(byteEdges[i], byteEdges[i + 1] - byteEdges[i]);
        const std::string chunkContent = content.substr(outputEdges[i], outputEdges[i + 1] - outputEdges[i]);
        const std::string before = dictionary + content.substr(0, outputEdges[i]);
        checkTargets(chunk, before, chunkContent, someBytes(chunkContent.size(), 200, static_cast<std::uint32_t>(i)),
                     4000);
        // The chunk's output ends where its flush point is.
        const auto past = archive::findEntryPoints(chunk, {static_cast<std::uint32_t>(chunkContent.size())});
        EXPECT_FALSE(past.ok());
    }
}

// Bits in deflate's order, to write broken streams by hand; Huffman codes
// go most significant bit first.
class StreamWriter {
public:
    StreamWriter& bits(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) put((value >> i) & 1u);
        return *this;
    }
    StreamWriter& code(unsigned value, unsigned length) {
        for (unsigned i = length; i-- > 0;) put((value >> i) & 1u);
        return *this;
    }
    std::string bytes() const { return bytes_ + std::string(8, '\0'); }

private:
    void put(unsigned bit) {
        if (count_ % 8 == 0) bytes_.push_back('\0');
        bytes_.back() = static_cast<char>(bytes_.back() | (bit << (count_ % 8)));
        ++count_;
    }
    std::string bytes_;
    std::size_t count_ = 0;
};

// A final dynamic block's first 17 bits.
StreamWriter dynamicBlock(unsigned literals, unsigned distances, unsigned lengthCodes) {
    StreamWriter w;
    w.bits(1, 1).bits(2, 2).bits(literals - 257, 5).bits(distances - 1, 5).bits(lengthCodes - 4, 4);
    return w;
}

std::string overSubscribedLengthCode() {
    StreamWriter w = dynamicBlock(257, 1, 19);
    for (int i = 0; i < 19; ++i) w.bits(1, 3);
    return w.bytes();
}

// Code length code: 16 and 18, one bit each (16 is 0, 18 is 1).
StreamWriter withRepeatCodes() {
    StreamWriter w = dynamicBlock(257, 1, 4);
    w.bits(1, 3).bits(0, 3).bits(1, 3).bits(0, 3);
    return w;
}

std::string repeatBeforeFirst() { return withRepeatCodes().code(0, 1).bytes(); }

std::string noEndOfBlock() { return withRepeatCodes().code(1, 1).bits(127, 7).code(1, 1).bits(109, 7).bytes(); }

std::string repeatPastTheCodes() { return withRepeatCodes().code(1, 1).bits(127, 7).code(1, 1).bits(127, 7).bytes(); }

// Two literal/length codes of two bits: a set with room left.
std::string incompleteLiteralCode() {
    // Code length code over 0, 2, 16, 18: two bits each, so 00, 01, 10, 11.
    StreamWriter w = dynamicBlock(257, 1, 16);
    const unsigned order[16] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2};
    for (unsigned symbol : order) w.bits(symbol == 0 || symbol == 2 || symbol == 16 || symbol == 18 ? 2 : 0, 3);
    w.code(1, 2);                                       // literal 0: length 2
    w.code(3, 2).bits(127, 7).code(3, 2).bits(106, 7);  // 255 zeros
    w.code(1, 2);                                       // end of block: length 2
    w.code(0, 2);                                       // one distance: none
    return w.bytes();
}

// A final fixed block: a match whose distance code is 30 or a length code of
// 286, neither of which exists.
std::string fixedWithDistance30() { return StreamWriter().bits(1, 1).bits(1, 2).code(1, 7).code(30, 5).bytes(); }
std::string fixedWithLength286() { return StreamWriter().bits(1, 1).bits(1, 2).code(0xc6, 8).bytes(); }

TEST(DeflateEntries, BrokenStreamsAndTargetsAreRefused) {
    const std::string content = assetBytes(5000, 31);
    const std::string good = deflateRaw(content, 9).stream;
    const Compressed flushed = deflateRaw(content, 9, Z_DEFAULT_STRATEGY, "", 2000);
    const std::string firstChunk = flushed.stream.substr(0, flushed.flushBytes[0]);
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::uint32_t> targets;
    };
    const std::vector<Case> cases = {
        {"empty stream", "", {0}},
        {"cut in the middle", good.substr(0, good.size() / 2), {4999}},
        {"cut after its targets", good.substr(0, good.size() / 2), {0, 100}},
        {"broken block after a flush point", firstChunk + "\x07", {0}},
        {"cut in its first header", good.substr(0, 3), {0}},
        {"block type 3", std::string("\x07\x00\x00\x00", 4), {0}},
        {"stored length against its complement", std::string("\x01\x05\x00\x00\x00hello", 10), {0}},
        {"stored block cut short", std::string("\x01\x05\x00\xfa\xffhel", 8), {0}},
        {"over-subscribed code length code", overSubscribedLengthCode(), {0}},
        {"length repeated before the first", repeatBeforeFirst(), {0}},
        {"no end-of-block code", noEndOfBlock(), {0}},
        {"lengths repeated past the codes", repeatPastTheCodes(), {0}},
        {"incomplete literal/length code", incompleteLiteralCode(), {0}},
        {"too many literal/length codes", dynamicBlock(287, 1, 4).bytes(), {0}},
        {"too many distance codes", dynamicBlock(257, 31, 4).bytes(), {0}},
        {"distance code 30", fixedWithDistance30(), {0}},
        {"length code 286", fixedWithLength286(), {0}},
        {"target at the output's end", good, {5000}},
        {"target past a flushed chunk's output", firstChunk, {static_cast<std::uint32_t>(flushed.flushOutputs[0])}},
        {"targets repeated", good, {5, 5}},
        {"targets decreasing", good, {6, 3}},
    };
    for (const Case& c : cases) {
        const auto entries = archive::findEntryPoints(c.stream, c.targets);
        EXPECT_FALSE(entries.ok()) << c.name;
        if (!entries) {
            EXPECT_FALSE(entries.error().message.empty()) << c.name;
        }
    }
    // A chunk ends at its flush point, and no targets need no entries.
    EXPECT_TRUE(archive::findEntryPoints(firstChunk, {0, static_cast<std::uint32_t>(flushed.flushOutputs[0] - 1)}).ok());
    EXPECT_TRUE(archive::findEntryPoints(good, {}).ok());
}

TEST(DeflateEntries, HeadersThatDoNotFitTheirEntryAreRefused) {
    const std::string stream = deflateRaw(assetBytes(5000, 41), 9).stream;
    const auto entries = archive::findEntryPoints(stream, {2000});
    ASSERT_TRUE(entries.ok());
    const EntryPoint dynamicEntry = entries->front();
    ASSERT_EQ(blockType(stream, dynamicEntry), dynamic);
    const std::string dynamicHeader = headerOf(stream, dynamicEntry);
    const auto entryByte = static_cast<unsigned char>(stream[dynamicEntry.entryBit / 8]);
    EntryPoint shortHeader = dynamicEntry;
    shortHeader.headerBits = static_cast<std::uint16_t>(shortHeader.headerBits - 1);
    EntryPoint insideHeader = dynamicEntry;
    insideHeader.entryBit = dynamicEntry.headerBits - 1;

    const std::string storedHeader("\x01\x05\x00\xfa\xff", 5);  // a final stored block of 5 bytes
    struct Case {
        const char* name;
        std::string header;
        EntryPoint entry;
    };
    const std::vector<Case> cases = {
        {"no header bytes", "", dynamicEntry},
        {"header bytes cut short", dynamicHeader.substr(0, dynamicHeader.size() - 1), dynamicEntry},
        {"dynamic header of another length", dynamicHeader, shortHeader},
        {"entry inside its header", dynamicHeader, insideHeader},
        {"block type 3", "\x07", {3, 0, 3, 0}},
        {"fixed header of another length", std::string("\x03\x00", 2), {16, 0, 9, 0}},
        {"stored byte past its block", storedHeader, {40 + 5 * 8, 0, 40, 0}},
        {"stored entry off a byte", storedHeader, {41, 0, 40, 0}},
        {"stored header of another length", storedHeader, {40, 0, 35, 0}},
        {"stored length against its complement", std::string("\x01\x05\x00\x00\x00", 5), {40, 0, 40, 0}},
    };
    for (const Case& c : cases) EXPECT_FALSE(archive::entryStart(c.header, c.entry, entryByte).ok()) << c.name;
    // The last byte of the stored block is still in it.
    EXPECT_TRUE(archive::entryStart(storedHeader, {40 + 4 * 8, 0, 40, 0}, 'o').ok());
}

}  // namespace
}  // namespace quivex::testing
