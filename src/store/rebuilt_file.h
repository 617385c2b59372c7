#pragma once
// Writes a new version of a file from its chunk list: chunks the pool holds
// are copied from the installed files, each run of missing chunks is one
// piece of the package's deflate stream, inflated primed with the 32 KiB
// just written. All the pieces are asked for at once and arrive in order, so
// the fetcher may put several in one request. Every chunk must have its
// length and identity; the whole must have the manifest's SHA-256.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/chunk_index.h"
#include "platform/files.h"
#include "store/chunk_pool.h"
#include "util/result.h"

namespace quivex::store {

// A run of missing chunks: bytes [offset, offset + length) of the package.
struct PieceSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
// Streams the package's bytes of `pieces` (in increasing order) into onPart,
// piece after piece: the piece's position in `pieces`, and bytes of it.
using PieceFetcher = std::function<MaybeError(const std::vector<PieceSpan>& pieces,
                                              const std::function<bool(std::size_t, std::string_view)>& onPart)>;

struct RebuildCounts {
    std::uint64_t reused = 0;   // bytes copied from installed files
    std::uint64_t fetched = 0;  // compressed bytes asked of the package
    std::uint32_t pieces = 0;
    // The transfer of the pieces broke off: the output holds the file's
    // start, every whole chunk in it proven, possibly part of the next one.
    bool transferBroken = false;
};

// The missing chunks' compressed bytes: what rebuildFile will fetch.
std::uint64_t missingCompressedBytes(const std::vector<archive::ChunkRecord>& chunks, const ChunkPool& pool);

// Writes the file described by `chunks` (its entry's data starting at
// `dataOffset` in the package) from the start of `output`. `sha256Text` is
// the manifest's digest the result must have.
MaybeError rebuildFile(const std::vector<archive::ChunkRecord>& chunks, std::uint64_t dataOffset,
                       const ChunkPool& pool, const PieceFetcher& fetch, platform::File& output,
                       const std::string& sha256Text, RebuildCounts& counts);

}  // namespace quivex::store
