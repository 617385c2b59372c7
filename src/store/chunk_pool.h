#pragma once
// The chunks an installation already holds: installed files cut with the
// publisher's rule (archive/content_chunks.h), keeping where each chunk that
// a rebuild wants lies. Only those are remembered, so memory follows the
// new files' indexes, not the size of what is cut.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

    const ChunkPlace* find(std::uint64_t identity) const;
    // Whether every wanted chunk has been found.
    bool complete() const { return found_.size() == wanted_.size(); }
    const std::vector<std::string>& sources() const { return sources_; }

private:
    std::unordered_set<std::uint64_t> wanted_;
    std::unordered_map<std::uint64_t, ChunkPlace> found_;
    std::vector<std::string> sources_;
};

}  // namespace quivex::store
