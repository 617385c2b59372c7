#include "archive/content_chunks.h"

#include <array>

namespace quivex::archive {
namespace {

// A fixed table of 256 random-looking words (splitmix64 from a fixed seed):
// part of the cutting rule, like the lengths.
constexpr std::array<std::uint64_t, 256> makeGearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = 0x51756976'65784344ULL;
    for (auto& word : table) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        word = z ^ (z >> 31);
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kGear = makeGearTable();

// Normalised chunking: a harder test before the average length and an easier
// one after it pull lengths towards the average. The masks take their bits
// from the top of the hash, where the last 64 bytes all count.
constexpr std::uint64_t topBits(unsigned count) { return ~std::uint64_t{0} << (64 - count); }
struct CutRule {
    std::size_t min, average, max;
    std::uint64_t hardMask, easyMask;  // log2(average) + 2 and - 2 bits
};
constexpr CutRule kChunkRule{kMinChunk, kAverageChunk, kMaxChunk, topBits(18), topBits(14)};
constexpr CutRule kPartRule{kMinPart, kAveragePart, kMaxPart, topBits(14), topBits(10)};

std::size_t nextCut(std::string_view bytes, const CutRule& rule) {
    const std::size_t size = bytes.size();
    if (size <= rule.min) return size;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t limit = size < rule.max ? size : rule.max;
    const std::size_t middle = limit < rule.average ? limit : rule.average;
    std::uint64_t hash = 0;
    // The bytes before the minimum cannot end a chunk, but the 64 before it
    // decide the first hash that may.
    std::size_t i = rule.min - 64;
    for (; i < rule.min; ++i) hash = (hash << 1) + kGear[data[i]];
    for (; i < middle; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if ((hash & rule.hardMask) == 0) return i + 1;
    }
    for (; i < limit; ++i) {
        hash = (hash << 1) + kGear[data[i]];
        if ((hash & rule.easyMask) == 0) return i + 1;
    }
    return limit;
}

}  // namespace

std::size_t nextChunkLength(std::string_view bytes) { return nextCut(bytes, kChunkRule); }
std::size_t nextPartLength(std::string_view bytes) { return nextCut(bytes, kPartRule); }

}  // namespace quivex::archive
