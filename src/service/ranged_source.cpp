/*
 * Gives random access to one remote file through HTTP range requests. The opening request fixes
 * the validator, the file size and the first cached bytes, and later answers are held against that
 * validator and size. Reads are served from one contiguous cache or refill it, while fetches
 * stream to a handler and leave the cache alone. Each path ends in request(), where the caller's
 * head check decides whether the body is taken at all. A multipart answer that is declined sends
 * fetchRanges() back over the same ranges one at a time.
 */
#include "service/ranged_source.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "service/download.h"

namespace quivex::service {
namespace {

constexpr long kPartialContent = 206;
// Small reads (directory records, end records) take at least this much.
constexpr std::size_t kMinimumRead = 64 * 1024;
// Ranges asked in one request: a Range header well within the 8 KiB a header
// line may take on common servers.
constexpr std::size_t kMaxRangesARequest = 128;

// The whole text must be decimal digits: an empty string, "12 ", "*" or a number beyond 64 bits
// fails.
bool parseNumber(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Both ends are inclusive, so the first 100 bytes are "bytes=0-99".
std::string rangeHeader(std::uint64_t first, std::uint64_t last) {
    return "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

bool parseContentRange(std::string_view text, ContentRange& range) {
    constexpr std::string_view kUnit = "bytes ";
    if (!text.starts_with(kUnit)) return false;
    text.remove_prefix(kUnit.size());
    const auto dash = text.find('-');
    const auto slash = text.find('/');
    // With the dash known to come before the slash, slash - dash - 1 below cannot wrap.
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return false;
    return parseNumber(text.substr(0, dash), range.first) &&
           parseNumber(text.substr(dash + 1, slash - dash - 1), range.last) &&
           parseNumber(text.substr(slash + 1), range.length) && range.first <= range.last &&
           range.last < range.length;
}

// Weak ETags are passed over because If-Range needs a strong one. The result is empty when neither
// header helps, which openWith() refuses.
std::string rangeValidator(const ResponseHead& head) {
    if (!head.etag.empty() && !head.etag.starts_with("W/")) return head.etag;
    return head.lastModified;
}

// A suffix range needs no knowledge of the file size. The answer only has to end at the last byte,
// as 900-999/1000 does for a tail of 100; where it starts is taken from the answer, so a file
// shorter than the tail may come whole.
Result<RangedSource> RangedSource::open(const std::string& url, std::uint64_t tailLength) {
    return openWith(url, "Range: bytes=-" + std::to_string(tailLength), tailLength, [](const ContentRange& answered) {
        return answered.last + 1 == answered.length;
    });
}

Result<RangedSource> RangedSource::openFront(const std::string& url, std::uint64_t headLength) {
    // Zero would wrap in headLength - 1 and ask for nearly the whole 64-bit range.
    if (headLength == 0) return Error{"an empty range"};
    // For 100 bytes of a 40-byte file the answer must be 0-39/40, since min(100, 40) is 40.
    return openWith(url, rangeHeader(0, headLength - 1), headLength, [&](const ContentRange& answered) {
        return answered.first == 0 && answered.last + 1 == std::min(headLength, answered.length);
    });
}

Result<RangedSource> RangedSource::openWith(const std::string& url, const std::string& rangeHeader,
                                            std::uint64_t maxLength,
                                            const std::function<bool(const ContentRange&)>& fits) {
    RangedSource source(url, HttpClient(ClientLimits{{}, kDownloadStallLimit}));
    ContentRange answered;
    // validator_ is still empty when the headers are built, so this request carries no If-Range;
    // the value stored here goes into the later ones.
    const auto acceptHead = [&](const ResponseHead& head) {
        source.validator_ = rangeValidator(head);
        return head.status == kPartialContent && !source.validator_.empty() &&
               parseContentRange(head.contentRange, answered);
    };
    std::string bytes;
    const auto keep = [&](std::string_view chunk) {
        bytes.append(chunk);
        return bytes.size() <= maxLength;
    };
    // The expected length is 0, meaning unchecked, because a short file may rightly give less than
    // asked. The exact length is compared below, once the answered range is known.
    if (auto error = source.request(rangeHeader, 0, acceptHead, keep)) return *error;
    if (!fits(answered) || bytes.size() != answered.last - answered.first + 1) {
        return Error{"the server sent another range than the one asked"};
    }
    source.size_ = answered.length;
    source.cacheOffset_ = answered.first;
    source.cache_ = std::move(bytes);
    return source;
}

// An offset at or past the end gives an empty string, not an error.
Result<std::string> RangedSource::read(std::uint64_t offset, std::size_t length) {
    if (offset >= size_) return std::string();
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    // The cache must hold the whole piece; a partly covered one is fetched again in full.
    const bool cached = offset >= cacheOffset_ && offset + length <= cacheOffset_ + cache_.size();
    if (cached) return cache_.substr(static_cast<std::size_t>(offset - cacheOffset_), length);
    // A 22-byte read at offset 0 of a 1 MiB file fetches 65536 bytes, but one starting 10 bytes
    // before the end fetches just 10.
    const std::uint64_t wanted = std::min<std::uint64_t>(std::max(length, kMinimumRead), size_ - offset);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(wanted));
    if (auto error = fetch({offset, wanted}, [&](std::string_view chunk) {
            bytes.append(chunk);
            return true;
        })) {
        return *error;
    }
    // A large read (the central directory) goes to the caller as it is, never held twice.
    if (wanted > kMinimumRead) return bytes;
    // The old cache is replaced only after a successful fetch, so a failed read leaves it usable.
    cache_ = std::move(bytes);
    cacheOffset_ = offset;
    return cache_.substr(0, length);
}

MaybeError RangedSource::fetch(ByteRange range, const HttpClient::BodyHandler& onBody) {
    // An empty range has no inclusive form: `last` would fall before the offset, or wrap at offset
    // 0.
    if (range.length == 0) return std::nullopt;
    const std::uint64_t last = range.offset + range.length - 1;
    // Unlike read(), nothing is cut at the end of the file here: a range reaching past it is
    // answered with a smaller `last` and refused.
    const auto acceptHead = [&](const ResponseHead& head) {
        ContentRange answered;
        // A cache may answer from another copy of the file: only the first answer's validator proves it is the same.
        return head.status == kPartialContent && rangeValidator(head) == validator_ &&
               parseContentRange(head.contentRange, answered) && answered.first == range.offset &&
               answered.last == last && answered.length == size_;
    };
    return request(rangeHeader(range.offset, last), range.length, acceptHead, onBody);
}

MaybeError RangedSource::fetchRanges(const std::vector<ByteRange>& ranges,
                                     const ByteRangesReader::PartHandler& onPart) {
    for (std::size_t first = 0; first < ranges.size();) {
        // 300 ranges go out as batches of 128, 128 and 44.
        const std::size_t count = oneRangeARequest_ ? 1 : std::min(ranges.size() - first, kMaxRangesARequest);
        // A lone range must go through fetch(), as fetchMultipart() would take its ordinary
        // single-range answer for a declined one.
        if (count == 1) {
            if (auto error = fetch(ranges[first], [&](std::string_view bytes) { return onPart(first, bytes); }))
                return error;
            ++first;
            continue;
        }
        const std::vector<ByteRange> batch(ranges.begin() + static_cast<std::ptrdiff_t>(first),
                                           ranges.begin() + static_cast<std::ptrdiff_t>(first + count));
        bool declined = false;
        // Indexes within the batch are shifted back to those of `ranges`: part 3 of the second
        // batch is 131.
        auto error = fetchMultipart(batch, declined, [&](std::size_t range, std::string_view bytes) {
            return onPart(first + range, bytes);
        });
        // `first` stays where it is, so the same ranges are asked again singly. Nothing is
        // delivered twice, because a declined head stops the transfer before its body. The flag
        // lasts for later calls too.
        if (declined) {
            oneRangeARequest_ = true;
            continue;
        }
        if (error) return error;
        first += count;
    }
    return std::nullopt;
}

MaybeError RangedSource::fetchMultipart(const std::vector<ByteRange>& ranges, bool& declined,
                                        const ByteRangesReader::PartHandler& onPart) {
    std::string header = "Range: bytes=";
    // Ranges {0, 100} and {200, 50} become "0-99,200-249".
    for (const ByteRange& range : ranges) {
        if (&range != &ranges.front()) header += ',';
        header += std::to_string(range.offset) + "-" + std::to_string(range.offset + range.length - 1);
    }
    // Built in the head handler, since the boundary is known only from the Content-Type; body
    // chunks arrive only after that handler has accepted.
    std::optional<ByteRangesReader> reader;
    const auto acceptHead = [&](const ResponseHead& head) {
        // The whole file or one range for several: a server (or cache) that
        // does not answer several at once. Asked one by one, each is checked as ever.
        declined = head.status == 200 || (head.status == kPartialContent && !head.contentRange.empty());
        if (declined || head.status != kPartialContent || rangeValidator(head) != validator_) return false;
        auto boundary = byterangesBoundary(head.contentType);
        if (!boundary) return false;
        reader.emplace(std::move(*boundary), ranges, size_);
        return true;
    };
    // No expected length: the body also holds boundaries and part headers, so the reader judges
    // completeness.
    auto error = request(header, 0, acceptHead, [&](std::string_view body) { return reader->add(body, onPart); });
    // Must come before the error test, because refusing the head makes request() return an error.
    if (declined) return std::nullopt;
    if (error) return error;
    if (!reader->complete()) return Error{"the server answered other ranges than asked"};
    return std::nullopt;
}

MaybeError RangedSource::request(const std::string& rangeHeader, std::uint64_t expectedLength,
                                 const std::function<bool(const ResponseHead&)>& acceptHead,
                                 const HttpClient::BodyHandler& onBody) {
    std::vector<std::string> headers{rangeHeader};
    if (!validator_.empty()) headers.push_back("If-Range: " + validator_);
    client_.setRequestHeaders(std::move(headers));
    ++requests_;
    // get() does not report a stop by a handler as an error, so these flags record which handler
    // stopped it.
    bool accepted = false;
    std::uint64_t received = 0;
    bool stoppedByBody = false;
    auto status = client_.get(
        url_,
        [&](const ResponseHead& head) {
            accepted = acceptHead(head);
            return accepted;
        },
        [&](std::string_view chunk) {
            received += chunk.size();
            bytesFetched_ += chunk.size();
            // Surplus bytes never reach onBody; the length comparison at the end turns this stop
            // into an error.
            if (expectedLength && received > expectedLength) return false;
            stoppedByBody = !onBody(chunk);
            return !stoppedByBody;
        });
    if (!status) return status.error();
    if (!accepted) return Error{"range refused (HTTP " + std::to_string(*status) + ")"};
    if (stoppedByBody) return Error{"range reading stopped"};
    if (expectedLength && received != expectedLength) return Error{"range answered with another length"};
    return std::nullopt;
}

}  // namespace quivex::service
