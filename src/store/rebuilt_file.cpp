#include "store/rebuilt_file.h"

#include <memory>

#include "archive/piece_inflater.h"
#include "store/chunk_identity.h"
#include "store/file_hash.h"
#include "store/sha256.h"

namespace quivex::store {
namespace {

constexpr std::size_t kWindow = 32 * 1024;

// The file as it is written: its digest, the 32 KiB before the next piece,
// and the check of each chunk's identity as its bytes pass.
class RebuildOutput {
public:
    explicit RebuildOutput(platform::File& file) : file_(file) {}

    MaybeError write(std::string_view bytes) {
        if (auto error = file_.writeAll(bytes.data(), bytes.size())) return error;
        whole_.update(bytes.data(), bytes.size());
        window_.append(bytes);
        if (window_.size() > 4 * kWindow) window_.erase(0, window_.size() - kWindow);
        return std::nullopt;
    }
    std::string_view window() const {
        const std::string_view all(window_);
        return all.size() > kWindow ? all.substr(all.size() - kWindow) : all;
    }
    std::string digestText() {
        Sha256Digest digest{};
        if (!whole_.finish(digest)) return {};
        return store::digestText(digest);
    }

private:
    platform::File& file_;
    Sha256 whole_;
    std::string window_;
};

// Splits a piece's content into its chunks and proves each one's identity.
class ChunkChecker {
public:
    ChunkChecker(const std::vector<archive::ChunkRecord>& chunks, std::size_t first)
        : chunks_(chunks), next_(first) {}

    bool take(std::string_view content) {
        while (!content.empty()) {
            if (next_ >= chunks_.size()) return false;
            if (!hash_) {
                hash_ = std::make_unique<Sha256>();
                left_ = chunks_[next_].length;
            }
            const std::size_t part = content.size() < left_ ? content.size() : left_;
            hash_->update(content.data(), part);
            content.remove_prefix(part);
            left_ -= part;
            if (left_ == 0) {
                Sha256Digest digest{};
                if (!hash_->finish(digest)) return false;
                if (identityOf(digest) != chunks_[next_].identity) return false;
                hash_.reset();
                ++next_;
            }
        }
        return true;
    }

private:
    const std::vector<archive::ChunkRecord>& chunks_;
    std::size_t next_;
    std::unique_ptr<Sha256> hash_;
    std::uint64_t left_ = 0;
};

MaybeError copyLocalChunk(const ChunkPool& pool, const ChunkPlace& place, std::vector<platform::File>& sources,
                          std::string& buffer, RebuildOutput& output) {
    platform::File& source = sources[place.source];
    if (!source.isOpen()) {
        auto opened = platform::File::open(pool.sources()[place.source], platform::OpenMode::read);
        if (!opened) return opened.error();
        source = std::move(opened.value());
    }
    buffer.resize(place.length);
    std::size_t got = 0;
    while (got < place.length) {
        auto read = source.readAt(place.offset + got, buffer.data() + got, place.length - got);
        if (!read) return read.error();
        if (*read == 0) return Error{"installed file shorter than its chunks"};
        got += *read;
    }
    return output.write(buffer);
}

}  // namespace

std::uint64_t missingCompressedBytes(const std::vector<archive::ChunkRecord>& chunks, const ChunkPool& pool) {
    std::uint64_t total = 0;
    for (const archive::ChunkRecord& chunk : chunks) {
        if (!pool.find(chunk.identity)) total += chunk.compressedLength;
    }
    return total;
}

MaybeError rebuildFile(const std::vector<archive::ChunkRecord>& chunks, std::uint64_t dataOffset,
                       const ChunkPool& pool, const PieceFetcher& fetch, platform::File& output,
                       const std::string& sha256Text, RebuildCounts& counts) {
    RebuildOutput out(output);
    std::vector<platform::File> sources(pool.sources().size());
    std::string buffer;
    archive::PieceInflater inflater;
    std::uint64_t compressedAt = dataOffset;
    std::size_t i = 0;
    while (i < chunks.size()) {
        if (const ChunkPlace* place = pool.find(chunks[i].identity)) {
            if (auto error = copyLocalChunk(pool, *place, sources, buffer, out)) return error;
            counts.reused += chunks[i].length;
            compressedAt += chunks[i].compressedLength;
            ++i;
            continue;
        }
        // A run of missing chunks: one piece of the stream.
        std::size_t end = i;
        std::uint64_t length = 0, compressed = 0;
        for (; end < chunks.size() && !pool.find(chunks[end].identity); ++end) {
            length += chunks[end].length;
            compressed += chunks[end].compressedLength;
        }
        if (auto error = inflater.begin(out.window(), length)) return error;
        ChunkChecker checker(chunks, i);
        MaybeError failure;
        const auto onContent = [&](std::string_view content) {
            if (!checker.take(content)) {
                failure = Error{"fetched chunk with another identity"};
                return false;
            }
            failure = out.write(content);
            return !failure;
        };
        auto fetched = fetch(compressedAt, compressed, [&](std::string_view bytes) {
            auto error = inflater.add(bytes, onContent);
            if (error && !failure) failure = std::move(error);
            return !failure;
        });
        if (failure) return failure;
        if (fetched) return fetched;
        if (auto error = inflater.finish()) return error;
        counts.fetched += compressed;
        ++counts.pieces;
        compressedAt += compressed;
        i = end;
    }
    if (out.digestText() != sha256Text) return Error{"rebuilt file unlike the manifest"};
    return std::nullopt;
}

}  // namespace quivex::store
