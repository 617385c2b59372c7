/*
 * Cuts installed files into chunks, records where wanted ones lie, and reads bytes back by place.
 * addFile sets unwanted chunks aside; addParts rereads those and cuts them finer, so it belongs
 * after the addFile calls it should cover. A place names its file by position in `sources_`, which
 * only grows, so earlier places stay right.
 */
#include "store/chunk_pool.h"

#include <memory>

#include "archive/content_chunks.h"
#include "platform/files.h"
#include "store/chunk_identity.h"

namespace quivex::store {

void ChunkPool::addFile(const std::string& path) {
    auto file = platform::File::open(path, platform::OpenMode::read);
    if (!file) return;
    const auto source = static_cast<std::uint32_t>(sources_.size());
    sources_.push_back(path);
    constexpr std::size_t kReadLength = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kReadLength]);
    archive::ChunkCutter cutter;
    std::uint64_t offset = 0;
    const auto onChunk = [&](std::string_view chunk) {
        const std::uint64_t identity = chunkIdentity(chunk);
        const ChunkPlace place{source, offset, static_cast<std::uint32_t>(chunk.size())};
        // A repeat of a wanted chunk keeps the first place. As `found_` takes wanted identities
        // only, complete() can compare sizes.
        if (wanted_.contains(identity))
            found_.try_emplace(identity, place);
        else
            unmatched_.push_back(place);
        // Chunks may span reads, so the offset follows chunk lengths: after chunks of 300 and 500
        // bytes the next starts at 800.
        offset += chunk.size();
        return true;
    };
    for (;;) {
        auto got = file.value().read(buffer.get(), kReadLength);
        // A failed read ends the file here: its last chunks are cut as if it ended.
        if (!got || *got == 0) break;
        cutter.add(std::string_view(buffer.get(), *got), onChunk);
    }
    cutter.finish(onChunk);
}

void ChunkPool::addParts(const std::unordered_set<std::uint64_t>& wanted) {
    ChunkReader reader(sources_);
    for (const ChunkPlace& chunk : unmatched_) {
        const auto bytes = reader.read(chunk);
        if (!bytes) continue;
        std::uint64_t offset = chunk.offset;
        archive::cutParts(*bytes, [&](std::string_view part) {
            const std::uint64_t identity = chunkIdentity(part);
            if (wanted.contains(identity))
                foundParts_.try_emplace(
                    identity, ChunkPlace{chunk.source, offset, static_cast<std::uint32_t>(part.size())});
            offset += part.size();
            return true;
        });
    }
    // A later call sees only files added since, so `wanted` has to name every part at once.
    unmatched_.clear();
}

Result<std::string_view> ChunkReader::read(const ChunkPlace& place) {
    platform::File& file = files_[place.source];
    if (!file.isOpen()) {
        auto opened = platform::File::open(paths_[place.source], platform::OpenMode::read);
        if (!opened) return opened.error();
        file = std::move(opened.value());
    }
    buffer_.resize(place.length);
    std::size_t got = 0;
    // A read may return less than asked: if 60 of 100 bytes arrive, the next asks for 40 more.
    // Without the check for zero, a file that ended early would keep the loop running forever.
    while (got < place.length) {
        auto read = file.readAt(place.offset + got, buffer_.data() + got, place.length - got);
        if (!read) return read.error();
        if (*read == 0) return Error{"installed file shorter than its chunks"};
        got += *read;
    }
    return std::string_view(buffer_);
}

// The pointer survives later addFile calls, as an unordered_map does not move its elements when it
// grows.
const ChunkPlace* ChunkPool::find(std::uint64_t identity) const {
    const auto found = found_.find(identity);
    return found == found_.end() ? nullptr : &found->second;
}

const ChunkPlace* ChunkPool::findPart(std::uint64_t identity) const {
    const auto found = foundParts_.find(identity);
    return found == foundParts_.end() ? nullptr : &found->second;
}

}  // namespace quivex::store
