#pragma once
// Deflates a file as one ordinary deflate stream with a sync flush at every
// content-defined chunk boundary: any ZIP reader inflates it as before, and
// each chunk's compressed bytes start on a byte boundary, so a reader that
// knows the 32 KiB before a chunk can inflate that chunk alone; inside each
// chunk, the stream is read back to find where its parts can be started
// (archive/deflate_entries.h). Pieces of
// about a megabyte are compressed on several threads, each primed with the
// 32 KiB before it; the output does not depend on the number of threads.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "archive/chunk_index.h"
#include "platform/files.h"
#include "util/result.h"

namespace quivex::archive {

struct ChunkedEntry {
    IndexedSection section;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
};

// Gives a chunk's or a part's identity (the index's 64-bit content identifier).
using ChunkIdentity = std::function<std::uint64_t(std::string_view chunk)>;

// Reads `input` from its current position to its end and appends the
// compressed stream to `output`. `level` is zlib's; `threads` at least 1.
Result<ChunkedEntry> deflateChunked(platform::File& input, platform::File& output,
                                    const ChunkIdentity& identify, int level, unsigned threads);

}  // namespace quivex::archive
