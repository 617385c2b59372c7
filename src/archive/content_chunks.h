#pragma once
// Content-defined chunk boundaries (a gear hash with FastCDC's normalised
// cut): a boundary depends only on the 64 bytes before it, so an insertion or
// a deletion moves the boundaries near it and no others. The publisher and
// the launcher must cut with the very same rule: changing any constant here
// needs a new index format (archive/chunk_index.cpp), so that launchers
// cutting by the old rule refuse the new indexes and the reverse.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quivex::archive {

inline constexpr std::size_t kMinChunk = 16 * 1024;
inline constexpr std::size_t kAverageChunk = 64 * 1024;
inline constexpr std::size_t kMaxChunk = 256 * 1024;

// Parts: the same rule at a smaller scale, cut inside each chunk from its
// start. A reader can start inflating at a part without a flush point there,
// so a small change costs the parts around it rather than whole chunks.
inline constexpr std::size_t kMinPart = 1024;
inline constexpr std::size_t kAveragePart = 4 * 1024;
inline constexpr std::size_t kMaxPart = 16 * 1024;

// The length of the chunk that starts at `bytes`' first byte: at least
// kMinChunk and at most kMaxChunk, or all of `bytes` when it holds no more
// than kMinChunk. `bytes` should hold kMaxChunk bytes unless the file ends
// sooner, else the cut found may differ from the file's own.
std::size_t nextChunkLength(std::string_view bytes);
// The same for a part, `bytes` being the rest of its chunk.
std::size_t nextPartLength(std::string_view bytes);

// Hands out a chunk's parts in order; returning false stops the cutting.
template <class OnPart>
bool cutParts(std::string_view chunk, OnPart&& onPart) {
    while (!chunk.empty()) {
        const std::size_t length = nextPartLength(chunk);
        if (!onPart(chunk.substr(0, length))) return false;
        chunk.remove_prefix(length);
    }
    return true;
}

// Feeds a stream's bytes to the chunker in pieces of any size and hands out
// whole chunks in order; holds at most kMaxChunk plus one piece.
class ChunkCutter {
public:
    // `onChunk` gets each chunk's bytes; returning false stops the cutting.
    template <class OnChunk>
    bool add(std::string_view piece, OnChunk&& onChunk) {
        pending_.append(piece);
        std::size_t used = 0;
        while (pending_.size() - used >= kMaxChunk) {
            const std::size_t length = nextChunkLength(std::string_view(pending_).substr(used));
            if (!onChunk(std::string_view(pending_).substr(used, length))) return false;
            used += length;
        }
        pending_.erase(0, used);
        return true;
    }
    // The last chunks, once the stream has ended.
    template <class OnChunk>
    bool finish(OnChunk&& onChunk) {
        std::size_t used = 0;
        while (used < pending_.size()) {
            const std::size_t length = nextChunkLength(std::string_view(pending_).substr(used));
            if (!onChunk(std::string_view(pending_).substr(used, length))) return false;
            used += length;
        }
        pending_.clear();
        return true;
    }

private:
    std::string pending_;
};

}  // namespace quivex::archive
