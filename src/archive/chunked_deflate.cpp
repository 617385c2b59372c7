/*
 * Turns an input file into a single raw deflate stream plus the chunk and part records that
 * describe it. deflateChunked reads blocks, updates the CRC and feeds a ChunkCutter, whose chunks
 * go to PieceWriter::add; there they gather into pieces, which flush compresses on several threads
 * and then writes in file order. Each piece owns its input, dictionary and results, so workers
 * need a lock just for the counter that hands pieces out. The identity function is called from
 * several threads at once and must bear that.
 */
#include "archive/chunked_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "archive/content_chunks.h"

namespace quivex::archive {
namespace {

// The farthest back a deflate match can reach, and so all the history a piece needs.
constexpr std::size_t kWindow = 32 * 1024;
// Pieces end at the first chunk boundary past this: large enough that
// priming and thread hand-over cost nothing, small enough to keep memory flat.
constexpr std::size_t kPieceLength = 1 << 20;
constexpr std::size_t kReadLength = 1 << 20;

// The unit of work for one thread. The first four fields are set before compression, the others by
// compressPiece; the lengths in `cuts` add up to the size of `data`.
struct Piece {
    std::string dictionary;           // the 32 KiB before the piece
    std::string data;                 // whole chunks
    std::vector<std::uint32_t> cuts;  // each chunk's length
    bool last = false;
    std::string compressed;
    std::vector<ChunkRecord> chunks;
    std::vector<PartRecord> parts;
    bool failed = false;
};

// Owns zlib's state and ends it only if it was set up. Copying is ruled out because that state
// points back at its z_stream and would be freed twice.
struct DeflateStream {
    z_stream stream{};
    bool ready = false;
    explicit DeflateStream(int level) {
        // Negative window bits give raw deflate with a 32 KiB window and no zlib header or
        // checksum, the form a ZIP entry holds.
        ready = deflateInit2(&stream, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~DeflateStream() {
        if (ready) deflateEnd(&stream);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
};

// A chunk's parts, each with its identity and where inflating can start it
// within the chunk's compressed bytes.
bool describeParts(std::string_view chunk, std::string_view compressed, const ChunkIdentity& identify,
                   std::vector<PartRecord>& parts, std::uint32_t& count) {
    // Uncompressed offsets within the chunk: parts of 5000 and 3000 bytes start at 0 and 5000.
    std::vector<std::uint32_t> starts;
    // `parts` already holds those of the piece's earlier chunks, so entries are filled in from
    // this index on.
    const std::size_t first = parts.size();
    std::uint32_t at = 0;
    cutParts(chunk, [&](std::string_view part) {
        starts.push_back(at);
        parts.push_back({static_cast<std::uint32_t>(part.size()), identify(part), {}});
        at += static_cast<std::uint32_t>(part.size());
        return true;
    });
    auto entries = findEntryPoints(compressed, starts);
    if (!entries) return false;
    for (std::size_t i = 0; i < starts.size(); ++i) parts[first + i].entry = (*entries)[i];
    count = static_cast<std::uint32_t>(starts.size());
    return true;
}

// Compresses one piece: its chunks each end with a sync flush, the last
// chunk of the file with the stream's end instead.
void compressPiece(Piece& piece, int level, const ChunkIdentity& identify) {
    DeflateStream deflater(level);
    if (!deflater.ready) {
        piece.failed = true;
        return;
    }
    z_stream& z = deflater.stream;
    // Lets matches reach back into the previous piece, whose bytes a reader of the whole stream
    // has in its window by then. The file's first piece has no history to load.
    if (!piece.dictionary.empty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(piece.dictionary.data()),
                             static_cast<uInt>(piece.dictionary.size())) != Z_OK) {
        piece.failed = true;
        return;
    }
    piece.compressed.reserve(piece.data.size() / 2 + 1024);
    unsigned char out[64 * 1024];
    if (piece.cuts.empty()) {  // an empty file: the stream's end alone
        z.next_out = out;
        z.avail_out = sizeof out;
        piece.failed = deflate(&z, Z_FINISH) != Z_STREAM_END;
        piece.compressed.assign(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
        return;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < piece.cuts.size(); ++i) {
        // Finishing marks a final block, where readers stop, so only the file's last chunk may do
        // it.
        const bool end = piece.last && i + 1 == piece.cuts.size();
        const std::size_t before = piece.compressed.size();
        z.next_in = reinterpret_cast<Bytef*>(piece.data.data() + at);
        z.avail_in = piece.cuts[i];
        at += piece.cuts[i];
        int status = Z_OK;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            status = deflate(&z, end ? Z_FINISH : Z_SYNC_FLUSH);
            // Z_BUF_ERROR merely says that no progress was possible and is not a failure. The loop
            // goes on while the output buffer comes back full, since more may be pending.
            if (status == Z_STREAM_ERROR) {
                piece.failed = true;
                return;
            }
            piece.compressed.append(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
        } while (z.avail_out == 0 || (end && status != Z_STREAM_END));
        const std::string_view chunk = std::string_view(piece.data).substr(at - piece.cuts[i], piece.cuts[i]);
        // The compressed length is what this chunk added, flush marker included: growth from 30000
        // to 52000 bytes gives 22000. The identity is that of the uncompressed bytes.
        ChunkRecord record{piece.cuts[i], static_cast<std::uint32_t>(piece.compressed.size() - before),
                           identify(chunk), 0};
        if (!describeParts(chunk, std::string_view(piece.compressed).substr(before), identify, piece.parts,
                           record.partCount)) {
            piece.failed = true;
            return;
        }
        piece.chunks.push_back(record);
    }
}

// Gathers chunks into pieces and holds them in a batch until they are compressed and written. Call
// add for each chunk in file order, then finish once. The output file and the identity function
// are held by reference and must outlive the writer.
class PieceWriter {
public:
    PieceWriter(platform::File& output, const ChunkIdentity& identify, int level, unsigned threads)
        : output_(output), identify_(identify), level_(level), threads_(std::max(1u, threads)) {}

    // Copies the chunk, as the cutter's view is good only during the call. With chunks of at most
    // 256 KiB, a piece stays below 1.25 MiB.
    MaybeError add(std::string_view chunk) {
        current_.data.append(chunk);
        current_.cuts.push_back(static_cast<std::uint32_t>(chunk.size()));
        if (current_.data.size() >= kPieceLength) return closePiece(false);
        return std::nullopt;
    }

    MaybeError finish(ChunkedEntry& entry) {
        // The file's last chunk ends the stream: the piece held back holds it,
        // unless chunks are still being gathered (or the file is empty).
        if (!current_.cuts.empty() || batch_.empty()) {
            if (auto error = closePiece(true)) return error;
        } else {
            batch_.back().last = true;
        }
        if (auto error = flush(batch_.size())) return error;
        entry.section = std::move(section_);
        entry.compressedSize = compressedSize_;
        return std::nullopt;
    }

private:
    // Moves the gathered piece into the batch and starts the next one. Beyond two held pieces per
    // thread, all but the newest are flushed: with 4 threads, the ninth piece triggers a flush of
    // eight.
    MaybeError closePiece(bool last) {
        // The next piece's dictionary: the last 32 KiB of everything so far.
        const std::string& data = current_.data;
        // A short piece is topped up from its own dictionary: 10000 bytes of data after a full
        // dictionary keep that dictionary's last 22768 bytes. This must come before current_ is
        // moved away.
        std::string tail =
            data.size() >= kWindow
                ? data.substr(data.size() - kWindow)
                : current_.dictionary.substr(current_.dictionary.size() -
                                             std::min(current_.dictionary.size(), kWindow - data.size())) +
                      data;
        current_.last = last;
        batch_.push_back(std::move(current_));
        current_ = Piece{};
        current_.dictionary = std::move(tail);
        // The newest piece stays until it is known whether it is the last.
        if (batch_.size() > 2 * threads_) return flush(batch_.size() - 1);
        return std::nullopt;
    }

    // Compresses the first `count` held pieces on the threads and writes them in order.
    MaybeError flush(std::size_t count) {
        if (count == 0) return std::nullopt;
        std::vector<std::thread> workers;
        std::size_t next = 0;
        std::mutex lock;
        // Each index is taken once under the lock, so a piece belongs to one thread and
        // compressing needs no lock. batch_ must not change size until the workers are joined.
        const auto work = [&] {
            for (;;) {
                std::size_t mine;
                {
                    std::lock_guard guard(lock);
                    if (next == count) return;
                    mine = next++;
                }
                compressPiece(batch_[mine], level_, identify_);
            }
        };
        // The calling thread works too, so 4 threads start three workers for 8 pieces and one for
        // 2.
        for (unsigned i = 1; i < threads_ && i < count; ++i) workers.emplace_back(work);
        work();
        for (auto& worker : workers) worker.join();
        // Batch order is file order, whichever worker finished first. On an error the pieces
        // before it are already in the output, which then holds an incomplete stream.
        for (std::size_t p = 0; p < count; ++p) {
            Piece& piece = batch_[p];
            if (piece.failed) return Error{"deflate failed"};
            if (auto error = output_.writeAll(piece.compressed.data(), piece.compressed.size())) return error;
            compressedSize_ += piece.compressed.size();
            section_.chunks.insert(section_.chunks.end(), piece.chunks.begin(), piece.chunks.end());
            section_.parts.insert(section_.parts.end(), piece.parts.begin(), piece.parts.end());
        }
        batch_.erase(batch_.begin(), batch_.begin() + static_cast<std::ptrdiff_t>(count));
        return std::nullopt;
    }

    platform::File& output_;
    const ChunkIdentity& identify_;
    int level_;
    unsigned threads_;
    Piece current_;
    std::vector<Piece> batch_;
    IndexedSection section_;
    std::uint64_t compressedSize_ = 0;
};

}  // namespace

Result<ChunkedEntry> deflateChunked(platform::File& input, platform::File& output,
                                    const ChunkIdentity& identify, int level, unsigned threads) {
    ChunkedEntry entry;
    PieceWriter writer(output, identify, level, threads);
    ChunkCutter cutter;
    MaybeError failure;
    // Keeps the writer's error and returns false to stop the cutter, so a false from cutter.add or
    // cutter.finish means `failure` is set and can be dereferenced.
    const auto onChunk = [&](std::string_view chunk) {
        failure = writer.add(chunk);
        return !failure;
    };
    uLong crc = crc32(0, nullptr, 0);
    std::unique_ptr<char[]> buffer(new char[kReadLength]);
    for (;;) {
        auto got = input.read(buffer.get(), kReadLength);
        if (!got) return got.error();
        if (*got == 0) break;
        entry.size += *got;
        // Taken over the uncompressed bytes, as ZIP defines it, and carried from block to block.
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.get()), *got);
        if (!cutter.add(std::string_view(buffer.get(), *got), onChunk)) return *failure;
    }
    // The cutter still holds up to a maximum chunk's worth of bytes; they must reach the writer
    // before it ends the stream.
    if (!cutter.finish(onChunk)) return *failure;
    if (auto error = writer.finish(entry)) return *error;
    entry.crc = static_cast<std::uint32_t>(crc);
    return entry;
}

}  // namespace quivex::archive
