#pragma once
// Inflates a piece cut out of a chunked deflate stream (chunked_deflate.h):
// the compressed bytes of one or more consecutive chunks or parts, primed
// with the 32 KiB of content before them, starting at a flush point or, with
// a block's header spliced before it, at a part's entry point
// (deflate_entries.h). A piece that ends at a flush point must inflate to
// exactly its stated length and leave no byte unused; one that ends inside
// a block stops at its length.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/deflate_entries.h"
#include "util/result.h"

namespace quivex::archive {

class PieceInflater {
public:
    // Receives the content in order; returning false stops the inflation.
    using OutputHandler = std::function<bool(std::string_view content)>;

    PieceInflater();
    ~PieceInflater();
    PieceInflater(const PieceInflater&) = delete;
    PieceInflater& operator=(const PieceInflater&) = delete;

    struct Start {
        std::string_view dictionary;        // the content before (its last 32 KiB count)
        std::uint64_t length = 0;           // the content the piece inflates to
        const EntryStart* entry = nullptr;  // when the piece starts inside a block
        bool endsAtFlushPoint = true;
    };
    MaybeError begin(const Start& start);
    // Inflates the next compressed bytes of the piece.
    MaybeError add(std::string_view compressed, const OutputHandler& onOutput);
    // The piece's end: all of its content came out, and nothing more.
    MaybeError finish();

private:
    MaybeError feed(std::string_view compressed, const OutputHandler& onOutput);

    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::uint64_t expected_ = 0;
    std::uint64_t produced_ = 0;
    std::string prefix_;  // an entry's start, fed before the first compressed bytes
    bool endsAtFlushPoint_ = true;
    bool ended_ = false;    // the deflate stream's last block came
    int lastDataType_ = 0;  // where the last inflate call stopped in the stream
};

}  // namespace quivex::archive
