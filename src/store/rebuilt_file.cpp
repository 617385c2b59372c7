/*
 * Builds one file from content already held plus byte ranges of a package, and accepts it only if
 * its digest is the expected one. planRebuild splits the file into held and missing segments,
 * joins runs of missing ones into pieces and turns those into ranges to request. rebuildFile gives
 * the ranges to the fetcher; the arriving bytes are inflated and written strictly in file order,
 * with held segments copied in between. The digests, the chunk check and the inflater's window all
 * depend on that order, so the ranges must arrive in the order asked.
 */
#include "store/rebuilt_file.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "archive/piece_inflater.h"
#include "store/chunk_identity.h"
#include "store/file_hash.h"
#include "store/sha256.h"

namespace quivex::store {
namespace {

constexpr std::size_t kWindow = 32 * 1024;
// The rebuilt file goes to the disk in runs this long while the rest is
// still being written: the flush before placing then waits only for the last.
constexpr std::uint64_t kWritebackRun = 2 << 20;
// A match can start up to 257 bytes before the part it reaches into.
constexpr std::size_t kMaxSkip = 258;
// A piece that stops inside a block is fetched this far past the next part's
// entry: the symbol there may still hold the piece's last bytes.
constexpr std::uint64_t kEntrySlack = 8;
// Pieces closer than this are fetched and inflated as one: another range in
// the answer, and another block header, would cost more than the gap.
constexpr std::uint64_t kPieceMergeGap = 256;
// Ranges closer than this are asked for as one.
constexpr std::uint64_t kRequestMergeGap = 128;

// Rounds up to whole bytes: 16 bits need 2, 17 bits need 3.
std::uint64_t bytesFor(std::uint64_t bits) { return (bits + 7) / 8; }

// Where each chunk's compressed bytes start in the package.
std::vector<std::uint64_t> chunkStarts(const IndexedChunks& indexed) {
    std::vector<std::uint64_t> starts;
    starts.reserve(indexed.chunks->size() + 1);
    std::uint64_t at = indexed.dataOffset;
    for (const archive::ChunkRecord& chunk : *indexed.chunks) {
        starts.push_back(at);
        at += chunk.compressedLength;
    }
    // One more start than there are chunks: starts[k + 1] is the end of chunk k, for the last
    // chunk too, and pieceOf relies on that.
    starts.push_back(at);
    return starts;
}

std::vector<Segment> segmentsOf(const IndexedChunks& indexed, const ChunkPool& pool) {
    std::vector<Segment> segments;
    const auto& chunks = *indexed.chunks;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        // A chunk held whole stays one segment. Otherwise each part is looked up on its own, so a
        // chunk can be partly held; a chunk without parts is fetched whole, with an empty entry
        // that means its very start.
        if (const ChunkPlace* place = pool.find(chunks[k].identity)) {
            segments.push_back({chunks[k].length, place, k, {}, true});
            continue;
        }
        const auto parts = indexed.parts.find(k);
        if (parts == indexed.parts.end()) {
            segments.push_back({chunks[k].length, nullptr, k, {}, true});
            continue;
        }
        for (std::size_t p = 0; p < parts->second.size(); ++p) {
            const archive::PartRecord& part = parts->second[p];
            // A null place marks the part for fetching. Only the last part ends its chunk, which
            // tells pieceOf where the compressed bytes stop.
            segments.push_back(
                {part.length, pool.findPart(part.identity), k, part.entry, p + 1 == parts->second.size()});
        }
    }
    return segments;
}

// The run of fetched segments [first, end): where its bytes lie.
Piece pieceOf(const std::vector<Segment>& segments, std::size_t first, std::size_t end,
              const std::vector<std::uint64_t>& starts) {
    Piece piece;
    piece.first = first;
    piece.end = end;
    for (std::size_t i = first; i < end; ++i) piece.length += segments[i].length;
    const archive::EntryPoint& entry = segments[first].entry;
    piece.entry = entry;
    const std::uint64_t chunkData = starts[segments[first].chunk];
    // Right after a byte-aligned block header the stream itself starts the piece.
    piece.spliced = !(entry.entryBit == entry.blockBit + entry.headerBits && entry.blockBit % 8 == 0);
    // Entry bits count from the chunk's start. An entry at bit 100 begins in byte 12, whose first
    // 4 bits belong to what comes before it, so that byte is fetched whole.
    const std::uint64_t from = piece.spliced ? entry.entryBit / 8 : entry.blockBit / 8;
    // The header is fetched in whole bytes too: with blockBit 13 and headerBits 20 it ends at bit
    // 33, so bytes 1 to 4 are needed, a length of 5 - 1 = 4.
    if (piece.spliced) {
        piece.header = {chunkData + entry.blockBit / 8,
                        bytesFor(std::uint64_t{entry.blockBit} + entry.headerBits) - entry.blockBit / 8};
    }
    // Unless the piece ends its chunk, segments[end] is the next part of the same chunk, so it
    // exists and its entry tells how far to read. The slack is cut at the chunk's end.
    const Segment& last = segments[end - 1];
    const std::uint64_t chunkEnd = starts[last.chunk + 1];
    std::uint64_t to = chunkEnd;
    piece.endsAtFlushPoint = last.endsChunk;
    if (!last.endsChunk)
        to = std::min(chunkEnd, starts[last.chunk] + bytesFor(segments[end].entry.entryBit) + kEntrySlack);
    // A start at or behind the end gives length 0 instead of a wrapped subtraction, and
    // planRebuild turns that into an error.
    piece.data = {chunkData + from, to > chunkData + from ? to - chunkData - from : 0};
    return piece;
}

// A header can lie inside the data of an earlier piece, so the spans are sorted and overlapping
// ones united, which keeps a byte from being requested twice.
std::vector<PieceSpan> mergedRequests(const std::vector<Piece>& pieces) {
    std::vector<PieceSpan> spans;
    for (const Piece& piece : pieces) {
        if (piece.spliced) spans.push_back(piece.header);
        spans.push_back(piece.data);
    }
    std::sort(spans.begin(), spans.end(),
              [](const PieceSpan& a, const PieceSpan& b) { return a.offset < b.offset; });
    std::vector<PieceSpan> merged;
    for (const PieceSpan& span : spans) {
        if (span.length == 0) continue;  // a header of no bits, which only a lying index gives
        if (!merged.empty() &&
            span.offset <= merged.back().offset + merged.back().length + kRequestMergeGap) {
            // The further end wins, since a span may lie wholly inside the one before. Offset 1000
            // with length 100 and offset 1228 with length 100 are 128 apart and still join, giving
            // offset 1000 with length 328.
            PieceSpan& last = merged.back();
            last.length = std::max(last.offset + last.length, span.offset + span.length) - last.offset;
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

}  // namespace

Result<RebuildPlan> planRebuild(const IndexedChunks& indexed, const ChunkPool& pool) {
    RebuildPlan plan;
    plan.segments = segmentsOf(indexed, pool);
    const std::vector<std::uint64_t> starts = chunkStarts(indexed);
    const auto& segments = plan.segments;
    for (std::size_t i = 0; i < segments.size();) {
        if (segments[i].held) {
            ++i;
            continue;
        }
        // Neighbouring missing segments share one piece, even across chunks, so they are inflated
        // in one go.
        std::size_t end = i;
        while (end < segments.size() && !segments[end].held) ++end;
        Piece piece = pieceOf(segments, i, end, starts);
        i = end;
        // Rebuild::take starts a piece on its first byte, so one without bytes could not be
        // written.
        if (piece.data.length == 0) return Error{"a piece without compressed bytes"};
        if (!plan.pieces.empty()) {
            Piece& before = plan.pieces.back();
            const std::uint64_t beforeEnd = before.data.offset + before.data.length;
            // Rebuild::take walks the pieces by rising offset and the merge below subtracts
            // offsets, so a piece may not start before the last one.
            if (piece.data.offset < before.data.offset) return Error{"parts out of order"};
            // The earlier piece also takes over the held segments in between, which then come from
            // the package instead of being copied. With an end at 1000, a piece at 1255 is joined
            // and one at 1256 stands alone.
            if (piece.data.offset < beforeEnd + kPieceMergeGap) {
                for (std::size_t s = before.end; s < piece.end; ++s) before.length += segments[s].length;
                before.end = piece.end;
                before.data.length =
                    std::max(beforeEnd, piece.data.offset + piece.data.length) - before.data.offset;
                before.endsAtFlushPoint = piece.endsAtFlushPoint;
                continue;
            }
        }
        plan.pieces.push_back(piece);
    }
    plan.requests = mergedRequests(plan.pieces);
    for (const PieceSpan& request : plan.requests) plan.fetchBytes += request.length;
    return plan;
}

namespace {

// The file as it is written: its digest, and the content just before the
// next piece.
class RebuildOutput {
public:
    explicit RebuildOutput(platform::File& file) : file_(file) {}

    MaybeError write(std::string_view bytes) {
        if (auto error = file_.writeAll(bytes.data(), bytes.size())) return error;
        written_ += bytes.size();
        // Only what was written since the last run is handed over, so the ranges do not overlap
        // and less than one run is left after any write.
        if (written_ - writtenBack_ >= kWritebackRun) {
            file_.startWriteback(writtenBack_, written_ - writtenBack_);
            writtenBack_ = written_;
        }
        whole_.update(bytes.data(), bytes.size());
        recent_.append(bytes);
        // Cutting only past 128 KiB, down to 33026 bytes, avoids moving the kept bytes on each
        // write. What stays is the most beginPiece asks for: a full window plus the longest skip.
        if (recent_.size() > 4 * kWindow) recent_.erase(0, recent_.size() - kWindow - kMaxSkip);
        return std::nullopt;
    }
    // The last `length` bytes written, or all of them.
    std::string_view recent(std::size_t length) const {
        const std::string_view all(recent_);
        return all.size() > length ? all.substr(all.size() - length) : all;
    }
    std::string digestText() {
        Sha256Digest digest{};
        if (!whole_.finish(digest)) return {};
        return store::digestText(digest);
    }

private:
    platform::File& file_;
    std::uint64_t written_ = 0;
    std::uint64_t writtenBack_ = 0;
    Sha256 whole_;
    std::string recent_;
};

// Proves the identity of every chunk not copied whole, as its bytes pass.
class ChunkChecker {
public:
    ChunkChecker(const std::vector<archive::ChunkRecord>& chunks, const ChunkPool& pool)
        : chunks_(chunks), pool_(pool) {}

    // Content may cut chunks anywhere, and left_ carries the open rest to the next call. For
    // chunks of 100 and 50 bytes, a call with 120 finishes the first and leaves 30 of the second.
    // Content past the last chunk is refused.
    bool take(std::string_view content) {
        while (!content.empty()) {
            if (next_ >= chunks_.size()) return false;
            if (left_ == 0) {
                left_ = chunks_[next_].length;
                // A chunk the pool holds whole gets no hash here, even when a merged piece fetched
                // it; the digest of the whole file still covers it.
                if (!pool_.find(chunks_[next_].identity)) hash_ = std::make_unique<Sha256>();
            }
            const std::size_t part = content.size() < left_ ? content.size() : left_;
            if (hash_) hash_->update(content.data(), part);
            content.remove_prefix(part);
            left_ -= part;
            if (left_ > 0) continue;
            if (hash_) {
                Sha256Digest digest{};
                if (!hash_->finish(digest) || identityOf(digest) != chunks_[next_].identity) return false;
                hash_.reset();
            }
            ++next_;
        }
        return true;
    }

private:
    const std::vector<archive::ChunkRecord>& chunks_;
    const ChunkPool& pool_;
    std::unique_ptr<Sha256> hash_;
    std::size_t next_ = 0;
    std::uint64_t left_ = 0;
};

// Writes the file in order while the requested bytes arrive: the headers of
// spliced pieces are kept as they pass, each piece's data is inflated, and
// the held segments before a piece are copied when its first bytes come.
class Rebuild {
public:
    Rebuild(const IndexedChunks& indexed, const RebuildPlan& plan, const ChunkPool& pool,
            platform::File& output, RebuildCounts& counts)
        : plan_(plan),
          out_(output),
          checker_(*indexed.chunks, pool),
          reader_(pool.sources()),
          counts_(counts),
          headers_(plan.pieces.size()) {
        for (std::size_t p = 0; p < plan.pieces.size(); ++p)
            if (plan.pieces[p].spliced) pendingHeaders_.push_back(p);
    }

    // Takes a request's bytes in as many calls as they come in. A new request number moves
    // position_ to that request's offset; further bytes of the same one continue where the last
    // call ended.
    MaybeError take(std::size_t request, std::string_view bytes) {
        if (request >= plan_.requests.size()) return Error{"a range not asked for"};
        if (!request_ || *request_ != request) {
            if (request_ && request < *request_) return Error{"ranges out of order"};
            request_ = request;
            position_ = plan_.requests[request].offset;
        }
        // Headers are collected before any data is used, since a header may arrive in the same
        // bytes as the piece that needs it.
        keepHeaders(bytes);
        std::uint64_t at = position_;
        position_ += bytes.size();
        while (!bytes.empty() && piece_ < plan_.pieces.size()) {
            const Piece& piece = plan_.pieces[piece_];
            const std::uint64_t end = piece.data.offset + piece.data.length;
            // These bytes all lie before the next piece, such as a header or a merged gap, and are
            // dropped now that keepHeaders has seen them.
            if (at + bytes.size() <= piece.data.offset) break;
            if (at < piece.data.offset) {
                bytes.remove_prefix(piece.data.offset - at);
                at = piece.data.offset;
            }
            // The position is already behind a piece that is not finished, so some of its bytes
            // were left out.
            if (at >= end) return Error{"a piece's bytes did not come"};
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), end - at));
            if (auto error = inflate(piece, bytes.substr(0, length))) return error;
            bytes.remove_prefix(length);
            at += length;
            if (at == end) {
                if (auto error = endPiece(piece)) return error;
                ++piece_;
            }
        }
        return std::nullopt;
    }

    // After the last piece: the rest of the held segments, then the digest.
    MaybeError finish(const std::string& sha256Text) {
        if (piece_ != plan_.pieces.size()) return Error{"a piece did not come"};
        if (auto error = copyHeldUntil(plan_.segments.size())) return error;
        if (out_.digestText() != sha256Text) return Error{"rebuilt file unlike the manifest"};
        return std::nullopt;
    }

private:
    void keepHeaders(std::string_view bytes) {
        const std::uint64_t from = position_;
        const std::uint64_t to = from + bytes.size();
        // The predicate also collects the bytes, which works because erase_if calls it once per
        // element. A header may be split over calls: with 3 of 7 bytes kept, the next one wanted
        // is at header.offset + 3.
        std::erase_if(pendingHeaders_, [&](std::size_t p) {
            const PieceSpan& header = plan_.pieces[p].header;
            std::string& kept = headers_[p];
            const std::uint64_t wantFrom = header.offset + kept.size();
            const std::uint64_t wantTo = header.offset + header.length;
            if (wantFrom >= from && wantFrom < to)
                kept.append(bytes.substr(wantFrom - from, std::min(wantTo, to) - wantFrom));
            return kept.size() == header.length;
        });
    }

    MaybeError inflate(const Piece& piece, std::string_view data) {
        if (!started_) {
            if (auto error = beginPiece(piece, data)) return error;
            if (piece.spliced) data.remove_prefix(1);  // the entry's byte went into its start
        }
        MaybeError failure;
        const auto onContent = [&](std::string_view content) {
            // The first bytes of a piece may repeat what the file already has; they are compared
            // and not written. With a skip of 5 and a first run of 3, bytes 0 to 2 of skipped_ are
            // checked now, and 3 and 4 in the next call.
            if (skipLeft_ > 0) {
                const std::size_t skipped = std::min<std::size_t>(skipLeft_, content.size());
                if (content.substr(0, skipped) != skipped_.substr(skipped_.size() - skipLeft_, skipped)) {
                    failure = Error{"a piece unlike the content before it"};
                    return false;
                }
                skipLeft_ -= skipped;
                content.remove_prefix(skipped);
            }
            if (!checker_.take(content)) {
                failure = Error{"fetched chunk with another identity"};
                return false;
            }
            failure = out_.write(content);
            return !failure;
        };
        auto error = inflater_.add(data, onContent);
        // When onContent stopped the inflater, its own reason goes before whatever add reports for
        // the stop.
        return failure ? failure : error;
    }

    // The held segments before the piece are written first, because the window and the repeated
    // bytes are read from the end of the output.
    MaybeError beginPiece(const Piece& piece, std::string_view data) {
        if (auto error = copyHeldUntil(piece.first)) return error;
        const std::size_t skip = piece.entry.skip;
        // recent_ may have been cut to a window plus kMaxSkip, so a longer skip would leave the
        // window short.
        if (skip > kMaxSkip) return Error{"a part's entry too far before it"};
        skipped_ = std::string(out_.recent(skip));
        if (skipped_.size() != skip) return Error{"a part's entry before the file's start"};
        skipLeft_ = skip;
        // The window must end where the inflated content begins, so the repeated bytes are cut off
        // again: with a skip of 5, the last 32768 + 5 bytes are taken and the final 5 dropped. The
        // length the inflater is told counts the skip as well as the piece.
        const std::string_view before = out_.recent(kWindow + skip);
        archive::PieceInflater::Start start{before.substr(0, before.size() - skip), skip + piece.length,
                                            nullptr, piece.endsAtFlushPoint};
        std::optional<archive::EntryStart> spliced;
        if (piece.spliced) {
            const std::string& header = headers_[piece_];
            if (header.size() != piece.header.length) return Error{"a block header did not come"};
            auto made = archive::entryStart(header, piece.entry, static_cast<unsigned char>(data.front()));
            if (!made) return made.error();
            spliced = std::move(made.value());
            // spliced lives only in this method, so the pointer is good for the begin call below
            // and no longer.
            start.entry = &*spliced;
        }
        if (auto error = inflater_.begin(start)) return error;
        started_ = true;
        return std::nullopt;
    }

    MaybeError endPiece(const Piece& piece) {
        if (auto error = inflater_.finish()) return error;
        started_ = false;
        // The piece wrote these segments, held ones of a merged piece included, so copying goes on
        // behind them.
        next_ = piece.end;
        return std::nullopt;
    }

    MaybeError copyHeldUntil(std::size_t end) {
        for (; next_ < end; ++next_) {
            const Segment& segment = plan_.segments[next_];
            // endPiece moves next_ past each fetched run, so only held segments belong here;
            // anything else would leave a hole in the file.
            if (!segment.held) return Error{"a missing segment outside the pieces"};
            auto bytes = reader_.read(*segment.held);
            if (!bytes) return bytes.error();
            if (!checker_.take(*bytes)) return Error{"copied chunk with another identity"};
            if (auto error = out_.write(*bytes)) return error;
            counts_.reused += segment.length;
        }
        return std::nullopt;
    }

    const RebuildPlan& plan_;
    RebuildOutput out_;
    ChunkChecker checker_;
    ChunkReader reader_;
    RebuildCounts& counts_;
    std::vector<std::string> headers_;  // by piece, as they arrive
    std::vector<std::size_t> pendingHeaders_;
    archive::PieceInflater inflater_;
    std::optional<std::size_t> request_;
    std::uint64_t position_ = 0;  // in the package, of the next byte to come
    std::size_t piece_ = 0;       // the piece the data goes to
    bool started_ = false;
    std::string skipped_;  // the content a spliced piece repeats before its own
    std::size_t skipLeft_ = 0;
    std::size_t next_ = 0;  // the next segment to write
};

}  // namespace

MaybeError rebuildFile(const IndexedChunks& indexed, const RebuildPlan& plan, const ChunkPool& pool,
                       const PieceFetcher& fetch, platform::File& output, const std::string& sha256Text,
                       RebuildCounts& counts) {
    // The planned bytes are counted before the transfer, so a fetch that breaks off still counts
    // in full.
    counts.fetched += plan.fetchBytes;
    counts.pieces = static_cast<std::uint32_t>(plan.pieces.size());
    Rebuild rebuild(indexed, plan, pool, output, counts);
    MaybeError failure;
    // Without requests the file consists of held segments alone, and finish copies them all.
    if (!plan.requests.empty()) {
        auto fetched = fetch(plan.requests, [&](std::size_t index, std::string_view bytes) {
            failure = rebuild.take(index, bytes);
            return !failure;
        });
        // An error found in the bytes is looked at first: it also makes the callback stop the
        // fetch, and that must not be recorded as a broken transfer.
        if (failure) return failure;
        if (fetched) {
            counts.transferBroken = true;
            return fetched;
        }
    }
    return rebuild.finish(sha256Text);
}

}  // namespace quivex::store
