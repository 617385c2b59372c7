#pragma once
// Reads a file on the update server piece by piece with HTTP range requests,
// through one client (so one connection while the server keeps it open) with
// the download's settings. Every request after the first carries If-Range
// with the validator of the first answer, so a file replaced on the server
// shows up as a refused range instead of mixed bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/byteranges_reader.h"
#include "service/http_client.h"
#include "util/result.h"

namespace quivex::service {

// "bytes FIRST-LAST/LENGTH"; false when the text is not of that form.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t length = 0;
};

class RangedSource {
public:
    // Asks for the last `tailLength` bytes and keeps them as the read cache.
    // Fails unless the server answers 206 with the file's length and an ETag
    // or a Last-Modified date.
    static Result<RangedSource> open(const std::string& url, std::uint64_t tailLength);
    // The same with the first `headLength` bytes (all of a shorter file) as the cache.
    static Result<RangedSource> openFront(const std::string& url, std::uint64_t headLength);

    std::uint64_t size() const { return size_; }

    // Bytes [offset, offset + length), cut at the end of the file: from the
    // cache when it holds them, else by one request that also refills it.
    Result<std::string> read(std::uint64_t offset, std::size_t length);

    // One request for `range`; its bytes go to onBody in order.
    MaybeError fetch(ByteRange range, const HttpClient::BodyHandler& onBody);

    // `ranges` (in increasing order, none empty, none touching the next) in
    // as few requests as the server allows: several a request while it
    // answers them as multipart/byteranges, one a request once it answers
    // such a request whole or with a single range. Their bytes go to onPart
    // in order. An answer of other ranges or bytes than asked is an error.
    MaybeError fetchRanges(const std::vector<ByteRange>& ranges, const ByteRangesReader::PartHandler& onPart);

    int requests() const { return requests_; }
    std::uint64_t bytesFetched() const { return bytesFetched_; }

private:
    RangedSource(std::string url, HttpClient client) : url_(std::move(url)), client_(std::move(client)) {}

    // The first request: `rangeHeader` must be answered 206 with a validator;
    // `fits` says whether the answered range is the one asked.
    static Result<RangedSource> openWith(const std::string& url, const std::string& rangeHeader,
                                         std::uint64_t maxLength,
                                         const std::function<bool(const ContentRange&)>& fits);

    // Sends the request for `range`, checks the answer's head with
    // `acceptHead` and streams the body; the body must fill the range.
    MaybeError request(const std::string& rangeHeader, std::uint64_t expectedLength,
                       const std::function<bool(const ResponseHead&)>& acceptHead,
                       const HttpClient::BodyHandler& onBody);

    // One request for all of `ranges`. `declined` tells a server that answers
    // such a request whole or with one range: no error, nothing delivered.
    MaybeError fetchMultipart(const std::vector<ByteRange>& ranges, bool& declined,
                              const ByteRangesReader::PartHandler& onPart);

    std::string url_;
    HttpClient client_;
    std::string validator_;
    std::uint64_t size_ = 0;
    std::string cache_;
    std::uint64_t cacheOffset_ = 0;
    bool oneRangeARequest_ = false;
    int requests_ = 0;
    std::uint64_t bytesFetched_ = 0;
};


bool parseContentRange(std::string_view text, ContentRange& range);

// The validator If-Range may carry: a strong ETag, else the Last-Modified date.
std::string rangeValidator(const ResponseHead& head);

}  // namespace quivex::service
