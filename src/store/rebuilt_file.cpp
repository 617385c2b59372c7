#include "store/rebuilt_file.h"

#include <memory>
#include <optional>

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

namespace {

// One run of missing chunks: chunks [first, end) of the file.
struct Piece {
    std::size_t first = 0;
    std::size_t end = 0;
    std::uint64_t length = 0;  // content
};

// Writes the file in chunk order while the pieces arrive: the held chunks
// before a piece are copied when its first bytes come.
class Rebuild {
public:
    Rebuild(const std::vector<archive::ChunkRecord>& chunks, const ChunkPool& pool, platform::File& output,
            RebuildCounts& counts)
        : chunks_(chunks), pool_(pool), out_(output), counts_(counts), sources_(pool.sources().size()) {}

    // Bytes of piece `index`; pieces come in order, each after the last ended.
    MaybeError take(std::size_t index, const Piece& piece, std::string_view compressed) {
        if (!current_ || *current_ != index) {
            if (index != (current_ ? *current_ + 1 : 0)) return Error{"pieces out of order"};
            if (auto error = endPiece()) return error;
            if (auto error = copyHeldUntil(piece.first)) return error;
            if (auto error = inflater_.begin(out_.window(), piece.length)) return error;
            checker_.emplace(chunks_, piece.first);
            current_ = index;
            pieceEnd_ = piece.end;
        }
        MaybeError failure;
        const auto onContent = [&](std::string_view content) {
            if (!checker_->take(content)) {
                failure = Error{"fetched chunk with another identity"};
                return false;
            }
            failure = out_.write(content);
            return !failure;
        };
        auto error = inflater_.add(compressed, onContent);
        return failure ? failure : error;
    }

    // After the last piece: the rest of the held chunks, then the digest.
    MaybeError finish(std::size_t pieceCount, const std::string& sha256Text) {
        if (pieceCount != (current_ ? *current_ + 1 : 0)) return Error{"a piece did not come"};
        if (auto error = endPiece()) return error;
        if (auto error = copyHeldUntil(chunks_.size())) return error;
        if (out_.digestText() != sha256Text) return Error{"rebuilt file unlike the manifest"};
        return std::nullopt;
    }

private:
    MaybeError endPiece() {
        if (!checker_) return std::nullopt;
        if (auto error = inflater_.finish()) return error;
        checker_.reset();
        next_ = pieceEnd_;
        return std::nullopt;
    }

    MaybeError copyHeldUntil(std::size_t end) {
        for (; next_ < end; ++next_) {
            const ChunkPlace* place = pool_.find(chunks_[next_].identity);
            if (!place) return Error{"a missing chunk outside the pieces"};
            if (auto error = copyLocalChunk(pool_, *place, sources_, buffer_, out_)) return error;
            counts_.reused += chunks_[next_].length;
        }
        return std::nullopt;
    }

    const std::vector<archive::ChunkRecord>& chunks_;
    const ChunkPool& pool_;
    RebuildOutput out_;
    RebuildCounts& counts_;
    std::vector<platform::File> sources_;
    std::string buffer_;
    archive::PieceInflater inflater_;
    std::optional<ChunkChecker> checker_;
    std::optional<std::size_t> current_;
    std::size_t pieceEnd_ = 0;
    std::size_t next_ = 0;  // the next chunk to write
};

}  // namespace

MaybeError rebuildFile(const std::vector<archive::ChunkRecord>& chunks, std::uint64_t dataOffset,
                       const ChunkPool& pool, const PieceFetcher& fetch, platform::File& output,
                       const std::string& sha256Text, RebuildCounts& counts) {
    // The runs of missing chunks and where their compressed bytes lie.
    std::vector<Piece> pieces;
    std::vector<PieceSpan> spans;
    std::uint64_t compressedAt = dataOffset;
    for (std::size_t i = 0; i < chunks.size();) {
        if (pool.find(chunks[i].identity)) {
            compressedAt += chunks[i++].compressedLength;
            continue;
        }
        Piece piece{i, i, 0};
        PieceSpan span{compressedAt, 0};
        for (; piece.end < chunks.size() && !pool.find(chunks[piece.end].identity); ++piece.end) {
            piece.length += chunks[piece.end].length;
            span.length += chunks[piece.end].compressedLength;
        }
        // Every chunk's compressed bytes end at a flush point: none is empty.
        if (span.length == 0) return Error{"a piece without compressed bytes"};
        compressedAt += span.length;
        i = piece.end;
        pieces.push_back(piece);
        spans.push_back(span);
        counts.fetched += span.length;
    }
    counts.pieces = static_cast<std::uint32_t>(pieces.size());

    Rebuild rebuild(chunks, pool, output, counts);
    MaybeError failure;
    if (!pieces.empty()) {
        auto fetched = fetch(spans, [&](std::size_t index, std::string_view bytes) {
            if (index >= pieces.size()) failure = Error{"a piece not asked for"};
            if (!failure) failure = rebuild.take(index, pieces[index], bytes);
            return !failure;
        });
        if (failure) return failure;
        if (fetched) {
            counts.transferBroken = true;
            return fetched;
        }
    }
    return rebuild.finish(pieces.size(), sha256Text);
}

}  // namespace quivex::store
