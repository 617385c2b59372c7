#include "archive/piece_inflater.h"

#include <zlib.h>

#include <algorithm>

namespace quivex::archive {

struct PieceInflater::Stream {
    z_stream z{};
    bool ready = false;
    ~Stream() {
        if (ready) inflateEnd(&z);
    }
};

PieceInflater::PieceInflater() : stream_(std::make_unique<Stream>()) {}
PieceInflater::~PieceInflater() = default;

MaybeError PieceInflater::begin(const Start& start) {
    std::string_view dictionary = start.dictionary;
    z_stream& z = stream_->z;
    if (!stream_->ready) {
        if (inflateInit2(&z, -15) != Z_OK) return Error{"inflate could not start"};
        stream_->ready = true;
    } else if (inflateReset(&z) != Z_OK) {
        return Error{"inflate could not restart"};
    }
    if (dictionary.size() > 32 * 1024) dictionary = dictionary.substr(dictionary.size() - 32 * 1024);
    if (!dictionary.empty() && inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                                    static_cast<uInt>(dictionary.size())) != Z_OK) {
        return Error{"inflate refused the dictionary"};
    }
    expected_ = start.length;
    prefix_.clear();
    produced_ = 0;
    lastDataType_ = 0;
    ended_ = false;
    endsAtFlushPoint_ = start.endsAtFlushPoint;
    if (!start.entry) return std::nullopt;
    if (start.entry->leadBitCount > 0 &&
        inflatePrime(&z, start.entry->leadBitCount, static_cast<int>(start.entry->leadBits)) != Z_OK)
        return Error{"inflate refused the entry's bits"};
    // Fed before the first compressed bytes: its last bits may already yield content.
    prefix_ = start.entry->bytes;
    return std::nullopt;
}

MaybeError PieceInflater::add(std::string_view compressed, const OutputHandler& onOutput) {
    if (!prefix_.empty()) {
        const std::string prefix = std::move(prefix_);
        prefix_.clear();
        if (auto error = feed(prefix, onOutput)) return error;
    }
    return feed(compressed, onOutput);
}

MaybeError PieceInflater::feed(std::string_view compressed, const OutputHandler& onOutput) {
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    unsigned char out[64 * 1024];
    while (z.avail_in > 0) {
        // A piece that ends inside a block was fetched a little past its content.
        if (!endsAtFlushPoint_ && produced_ == expected_) return std::nullopt;
        if (ended_) return Error{"bytes after the stream's end"};
        const uInt room = endsAtFlushPoint_
                              ? sizeof out
                              : static_cast<uInt>(std::min<std::uint64_t>(sizeof out, expected_ - produced_));
        z.next_out = out;
        z.avail_out = room;
        const int status = inflate(&z, Z_NO_FLUSH);
        lastDataType_ = z.data_type;
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return Error{"piece does not inflate"};
        const std::size_t got = room - z.avail_out;
        produced_ += got;
        if (produced_ > expected_) return Error{"piece inflates to more than stated"};
        if (got > 0 && !onOutput(std::string_view(reinterpret_cast<char*>(out), got)))
            return Error{"piece output refused"};
        if (status == Z_STREAM_END) ended_ = true;
        if (status == Z_BUF_ERROR && got == 0) break;
    }
    return std::nullopt;
}

MaybeError PieceInflater::finish() {
    if (!endsAtFlushPoint_) {
        if (produced_ != expected_) return Error{"piece inflates to less than stated"};
        return std::nullopt;
    }
    // A piece that ends on a flush point leaves nothing buffered; one more
    // call proves no content is held back.
    z_stream& z = stream_->z;
    unsigned char out[1];
    z.next_in = nullptr;
    z.avail_in = 0;
    z.next_out = out;
    z.avail_out = sizeof out;
    if (!ended_) {
        const int status = inflate(&z, Z_SYNC_FLUSH);
        if (status == Z_STREAM_END)
            ended_ = true;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            return Error{"piece does not inflate"};
    }
    if (z.avail_out == 0) return Error{"piece inflates to more than stated"};
    // Content can be complete before the piece's last bytes (the flush
    // marker, or the head of the next block) are: the piece must end where
    // a block ends, or the stream does.
    constexpr int kAtBlockBoundary = 128;
    constexpr int kUnusedBits = 63;
    // (Read after the last call that took input: any later call leaves a boundary's state.)
    if (!ended_ && ((lastDataType_ & kAtBlockBoundary) == 0 || (lastDataType_ & kUnusedBits) != 0))
        return Error{"piece does not end at a flush point"};
    if (produced_ != expected_) return Error{"piece inflates to less than stated"};
    return std::nullopt;
}

}  // namespace quivex::archive
