#pragma once
// Places inside a deflate stream where a reader can start inflating without
// a flush point there: the symbol whose output holds a given byte, and the
// header of the block it belongs to. Spliced together (the header, then the
// stream from that symbol on) they inflate like the original from there,
// primed with the 32 KiB of content before the symbol's output.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quivex::archive {

// Where a reader can start inflating inside a deflate stream.
struct EntryPoint {
    std::uint32_t entryBit = 0;    // first bit of the symbol whose output holds the target byte
    std::uint32_t blockBit = 0;    // first bit of that symbol's block (its header)
    std::uint16_t headerBits = 0;  // the header's length in bits (entryBit >= blockBit + headerBits)
    std::uint16_t skip = 0;        // bytes that symbol outputs before the target byte
    bool operator==(const EntryPoint&) const = default;
};

// `stream`: raw deflate that starts at a block boundary at bit 0, and ends
// with the stream's final block or at a block boundary (a sync flush).
// `targets`: strictly increasing output offsets, each below the stream's
// output. For each target, its entry: a literal's skip is 0, a match's the
// bytes it outputs before the target; in a stored block every byte is its
// own symbol and the header covers the 3 header bits, the padding and
// LEN/NLEN. A stream that is not valid deflate to its end, one that ends
// before a target, or targets out of order give an Error.
Result<std::vector<EntryPoint>> findEntryPoints(std::string_view stream, const std::vector<std::uint32_t>& targets);

// How to start a raw inflater at an entry: after inflateSetDictionary with
// the 32 KiB of content before (target - skip), inflatePrime(leadBitCount,
// leadBits) if leadBitCount > 0, feed `bytes`, then the stream from byte
// entryBit / 8 + 1 on. It outputs `skip` bytes, then the content from the
// target on.
struct EntryStart {
    int leadBitCount = 0;  // 0..7
    unsigned leadBits = 0;
    std::string bytes;
};

// `header`: the stream's bytes from blockBit / 8 up to
// ceil((blockBit + headerBits) / 8); `entryByte`: the stream's byte at
// entryBit / 8. A header too short or that does not agree with the entry
// gives an Error.
Result<EntryStart> entryStart(std::string_view header, const EntryPoint& entry, unsigned char entryByte);

}  // namespace quivex::archive
