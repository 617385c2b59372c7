#pragma once
// The chunks an installation already holds: installed files cut with the
// publisher's rule (archive/content_chunks.h), keeping where each chunk that
// a rebuild wants lies. Only those are remembered, so memory follows the
// new files' indexes, not the size of what is cut. The installed chunks no
// new file has are then cut into parts, once the parts the rebuild lacks
// are known: an edit inside a chunk leaves most of its parts as they were.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "util/result.h"

namespace quivex::store {

struct ChunkPlace {
    std::uint32_t source = 0;  // position in sources()
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

class ChunkPool {
public:
    explicit ChunkPool(std::unordered_set<std::uint64_t> wanted) : wanted_(std::move(wanted)) {}

    // Cuts the file at `path`; a file that cannot be read adds nothing, and
    // what a read error cut short keeps the chunks found before it.
    void addFile(const std::string& path);

    // Cuts the installed chunks that matched no wanted one, and those only
    // once, into parts, keeping where each of `wanted` lies.
    void addParts(const std::unordered_set<std::uint64_t>& wanted);

    const ChunkPlace* find(std::uint64_t identity) const;
    const ChunkPlace* findPart(std::uint64_t identity) const;
    // Whether every wanted chunk has been found.
    bool complete() const { return found_.size() == wanted_.size(); }
    const std::vector<std::string>& sources() const { return sources_; }

private:
    std::unordered_set<std::uint64_t> wanted_;
    std::unordered_map<std::uint64_t, ChunkPlace> found_;
    std::unordered_map<std::uint64_t, ChunkPlace> foundParts_;
    std::vector<ChunkPlace> unmatched_;  // installed chunks not wanted, not yet cut into parts
    std::vector<std::string> sources_;
};

// Reads chunks back from a pool's sources, opening each file once.
class ChunkReader {
public:
    explicit ChunkReader(const std::vector<std::string>& sources) : paths_(sources), files_(sources.size()) {}
    // The chunk's bytes, valid until the next read.
    Result<std::string_view> read(const ChunkPlace& place);

private:
    const std::vector<std::string>& paths_;
    std::vector<platform::File> files_;
    std::string buffer_;
};

}  // namespace quivex::store
