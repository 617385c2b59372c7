#pragma once
// Reads a multipart/byteranges body (the answer to a request for several
// ranges) strictly: its parts must be exactly the ranges asked, in the order
// asked, each announcing its Content-Range, and nothing may follow the
// closing delimiter. Anything else is an answer other than the one asked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivex::service {

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The boundary of a "multipart/byteranges; boundary=..." content type;
// nothing for any other type.
std::optional<std::string> byterangesBoundary(std::string_view contentType);

class ByteRangesReader {
public:
    // Gets each range's bytes in order: the range's position in the list asked, and bytes of it.
    using PartHandler = std::function<bool(std::size_t range, std::string_view bytes)>;

    // `ranges` as asked (none empty) of a file of `fileSize` bytes.
    ByteRangesReader(std::string boundary, const std::vector<ByteRange>& ranges, std::uint64_t fileSize);

    // Takes the next bytes of the body; false when they break the form (or
    // onPart stopped), after which the reader takes nothing more.
    bool add(std::string_view body, const PartHandler& onPart);
    // Whether the body so far is complete: every range and the closing delimiter.
    bool complete() const;

private:
    bool takeLine(std::string_view line);

    enum class State { delimiter, headers, data, epilogue, failed };
    std::string delimiter_;
    const std::vector<ByteRange>& ranges_;
    std::uint64_t fileSize_;
    State state_ = State::delimiter;
    std::string line_;
    std::size_t next_ = 0;       // the range whose part comes next
    std::uint64_t left_ = 0;     // bytes of the current part still to come
    bool blankSeen_ = false;     // the line break before a delimiter
    bool rangeSeen_ = false;     // the current part's Content-Range
    std::size_t headerBytes_ = 0;
};

}  // namespace quivex::service
