#pragma once
// Inflates a piece cut out of a chunked deflate stream (chunked_deflate.h):
// the compressed bytes of one or more consecutive chunks, starting at a
// flush point, primed with the 32 KiB of content before them. The piece
// must inflate to exactly its stated length and leave no byte unused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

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

    // Starts a piece of `length` content bytes after `dictionary` (at most
    // the last 32 KiB of the content before it).
    MaybeError begin(std::string_view dictionary, std::uint64_t length);
    // Inflates the next compressed bytes of the piece.
    MaybeError add(std::string_view compressed, const OutputHandler& onOutput);
    // The piece's end: all of its content came out, and nothing more.
    MaybeError finish();

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::uint64_t expected_ = 0;
    std::uint64_t produced_ = 0;
    bool ended_ = false;  // the deflate stream's last block came
    int lastDataType_ = 0;  // where the last inflate call stopped in the stream
};

}  // namespace quivex::archive
