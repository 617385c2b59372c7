#pragma once
// Writes a new version of a file from its chunk list. Chunks the pool holds
// are copied from the installed files. Of a chunk it lacks, the parts it
// holds are copied too, when the index gave the chunk's parts; each run of
// what is missing is one piece of the package's deflate stream, inflated
// primed with the 32 KiB just written, from a flush point or from a part's
// entry point with its block's header spliced before it. All the pieces are
// asked for at once and arrive in order, so the fetcher may put several in
// one request. Every chunk not copied whole must have its identity; the
// whole must have the manifest's SHA-256.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/chunk_index.h"
#include "platform/files.h"
#include "store/chunk_pool.h"
#include "util/result.h"

namespace quivex::store {

// Bytes [offset, offset + length) of the package.
struct PieceSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
// Streams the package's bytes of `spans` (in increasing order, apart) into
// onPart, span after span: the span's position in `spans`, and bytes of it.
using PieceFetcher = std::function<MaybeError(
    const std::vector<PieceSpan>& spans, const std::function<bool(std::size_t, std::string_view)>& onPart)>;

// What the index says of one file: its chunks, and the parts of those the
// rebuild lacks (by chunk position; a chunk without them is fetched whole).
struct IndexedChunks {
    const std::vector<archive::ChunkRecord>* chunks = nullptr;
    std::uint64_t dataOffset = 0;  // where the entry's compressed data starts in the package
    std::unordered_map<std::size_t, std::vector<archive::PartRecord>> parts;
};

// A stretch of the new file: held (copied from `place`) or fetched.
struct Segment {
    std::uint64_t length = 0;
    const ChunkPlace* held = nullptr;
    std::size_t chunk = 0;
    archive::EntryPoint entry;  // counted from the start of the chunk's compressed bytes
    bool endsChunk = false;
};

// A run of fetched segments, inflated in one go.
struct Piece {
    std::size_t first = 0;  // segments [first, end)
    std::size_t end = 0;
    std::uint64_t length = 0;  // content, the skipped bytes before it not counted
    archive::EntryPoint entry;
    bool spliced = false;         // starts inside a block: its header is fetched too
    PieceSpan header;
    PieceSpan data;
    bool endsAtFlushPoint = true;
};

struct RebuildPlan {
    std::vector<Segment> segments;
    std::vector<Piece> pieces;
    std::vector<PieceSpan> requests;  // the pieces' headers and data, merged
    std::uint64_t fetchBytes = 0;
};

// Plans the rebuild of the file `indexed` describes from what `pool` holds.
// Fails on parts that would overlap their neighbours' bytes.
Result<RebuildPlan> planRebuild(const IndexedChunks& indexed, const ChunkPool& pool);

struct RebuildCounts {
    std::uint64_t reused = 0;   // bytes copied from installed files
    std::uint64_t fetched = 0;  // compressed bytes asked of the package
    std::uint32_t pieces = 0;
    // The transfer of the pieces broke off: the output holds the file's
    // start, every chunk in it proven but possibly the last.
    bool transferBroken = false;
};

// Writes the file from the start of `output`. `sha256Text` is the
// manifest's digest the result must have.
MaybeError rebuildFile(const IndexedChunks& indexed, const RebuildPlan& plan, const ChunkPool& pool,
                       const PieceFetcher& fetch, platform::File& output, const std::string& sha256Text,
                       RebuildCounts& counts);

}  // namespace quivex::store
