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
        if (wanted_.contains(identity))
            found_.try_emplace(identity, ChunkPlace{source, offset, static_cast<std::uint32_t>(chunk.size())});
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

const ChunkPlace* ChunkPool::find(std::uint64_t identity) const {
    const auto found = found_.find(identity);
    return found == found_.end() ? nullptr : &found->second;
}

}  // namespace quivex::store
