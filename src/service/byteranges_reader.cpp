/*
 * Parses a multipart body incrementally as a state machine, so chunks may be cut anywhere. add()
 * collects one line at a time for takeLine(), which moves from delimiter to headers to data, while
 * part bytes go to the handler straight from the chunk without being buffered. The position in the
 * list of asked ranges is shared by both and decides which Content-Range is acceptable and which
 * delimiter may come next. Once failed, the reader stays failed.
 */
#include "service/byteranges_reader.h"

#include "platform/paths.h"
#include "service/ranged_source.h"

namespace quivex::service {
namespace {

// A part's head is a few short lines; more is not an answer to a range request.
constexpr std::size_t kMaxPartHead = 1024;
constexpr std::size_t kMaxBoundary = 70;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// The first parameter named boundary decides: if its value is empty or too long the answer is
// nothing, and later parameters are not looked at.
std::optional<std::string> byterangesBoundary(std::string_view contentType) {
    const auto semicolon = contentType.find(';');
    if (semicolon == std::string_view::npos ||
        platform::toLowerAscii(trimmed(contentType.substr(0, semicolon))) != "multipart/byteranges") {
        return std::nullopt;
    }
    std::string_view parameters = contentType.substr(semicolon + 1);
    while (!parameters.empty()) {
        const auto end = parameters.find(';');
        const std::string_view parameter = trimmed(parameters.substr(0, end));
        parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            platform::toLowerAscii(trimmed(parameter.substr(0, equals))) != "boundary") {
            continue;
        }
        std::string_view value = trimmed(parameter.substr(equals + 1));
        // The size check keeps a lone quote, which is both first and last character, from being
        // taken for a quoted pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.empty() || value.size() > kMaxBoundary) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

// Keeps a reference to `ranges`, so the caller's list must outlive the reader and stay unchanged.
ByteRangesReader::ByteRangesReader(std::string boundary, const std::vector<ByteRange>& ranges,
                                   std::uint64_t fileSize)
    : delimiter_("--" + std::move(boundary)), ranges_(ranges), fileSize_(fileSize) {}

bool ByteRangesReader::takeLine(std::string_view line) {
    if (state_ == State::headers) {
        if (line.empty()) {
            // A part without an accepted Content-Range has no known place in the file, so its
            // bytes are never handed on.
            if (!rangeSeen_) return false;
            state_ = State::data;
            left_ = ranges_[next_].length;
            return true;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        if (platform::toLowerAscii(trimmed(line.substr(0, colon))) != "content-range") return true;
        ContentRange answered;
        const ByteRange& asked = ranges_[next_];
        // With offset 100 and length 50 asked of a 1000-byte file, only first 100, last 149 and
        // length 1000 pass. A second Content-Range in the same head fails too.
        if (rangeSeen_ || !parseContentRange(trimmed(line.substr(colon + 1)), answered) ||
            answered.first != asked.offset || answered.last != asked.offset + asked.length - 1 ||
            answered.length != fileSize_) {
            return false;
        }
        rangeSeen_ = true;
        return true;
    }
    // Between parts: one line break (ending the previous part's bytes, or
    // before the first delimiter), then a delimiter.
    if (line.empty()) {
        if (blankSeen_) return false;
        blankSeen_ = true;
        return true;
    }
    if (line == delimiter_ && next_ < ranges_.size()) {
        state_ = State::headers;
        rangeSeen_ = false;
        headerBytes_ = 0;
        return true;
    }
    // The closing form counts only after the last range; earlier, it would mean that parts are
    // absent.
    if (line == delimiter_ + "--" && next_ == ranges_.size()) {
        state_ = State::epilogue;
        return true;
    }
    return false;
}

bool ByteRangesReader::add(std::string_view body, const PartHandler& onPart) {
    while (!body.empty() && state_ != State::failed) {
        if (state_ == State::epilogue) {
            state_ = State::failed;
            break;
        }
        if (state_ == State::data) {
            // Compared before the cast, so a 64-bit remainder is narrowed only when it is no
            // larger than the chunk.
            const std::size_t take = body.size() < left_ ? body.size() : static_cast<std::size_t>(left_);
            if (!onPart(next_, body.substr(0, take))) {
                state_ = State::failed;
                break;
            }
            body.remove_prefix(take);
            left_ -= take;
            if (left_ == 0) {
                // The length asked ends the part; its bytes are never searched for the boundary,
                // so they may contain it.
                ++next_;
                state_ = State::delimiter;
                blankSeen_ = false;
            }
            continue;
        }
        const auto end = body.find('\n');
        // A line cut by the chunk's end stays in line_ and is continued by the next add().
        line_.append(body.substr(0, end));
        headerBytes_ += end == std::string_view::npos ? body.size() : end + 1;
        // Checked before the line is complete, so a body without line breaks cannot make line_
        // grow from call to call.
        if (headerBytes_ > kMaxPartHead) {
            state_ = State::failed;
            break;
        }
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
        if (line_.empty() || line_.back() != '\r') {
            state_ = State::failed;
            break;
        }
        line_.pop_back();
        const bool taken = takeLine(line_);
        line_.clear();
        if (!taken) state_ = State::failed;
        // Each part's head has its own limit.
        if (state_ == State::data || state_ == State::delimiter) headerBytes_ = 0;
    }
    return state_ != State::failed;
}

bool ByteRangesReader::complete() const {
    // The closing delimiter may end the body without a line break.
    return state_ == State::epilogue ||
           (state_ == State::delimiter && next_ == ranges_.size() && line_ == delimiter_ + "--");
}

}  // namespace quivex::service
