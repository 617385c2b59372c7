#pragma once
// The HTTPS client through which the launcher talks to the update server and
// downloads the package. Every client:
//   - makes its own connections (nothing is shared between clients),
//   - speaks HTTP/1.1 only and offers no application protocol in TLS,
//   - verifies the certificate and host name against the trust store of
//     serviceEndpoint() (the system's, unless a test CA replaces it),
//   - never uses a proxy, whatever the environment says,
//   - follows redirects with GET, only to http and https, up to 10 requests,
//   - keeps no cookies and sends no header of its own beyond curl's defaults
//     (Host, User-Agent "libcurl/VERSION", Accept, and Accept-Encoding
//     offering gzip, decoded transparently),
//   - checks revocation where it can be checked (Schannel) and does not fail
//     when the revocation servers cannot be reached.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

typedef void CURL;

namespace quivex::service {

struct ClientLimits {
    // Whole request: connection, TLS, every redirect and the whole body. Zero: none.
    std::chrono::milliseconds overall{0};
    // Fails the request when no byte has arrived for this long. Zero: none.
    std::chrono::milliseconds stall{0};
    // Fails the request once the body, as received before any decoding, is
    // longer than this (or announces so). Zero: no limit.
    std::int64_t maxReceivedBytes = 0;
};

// What the final response (after redirects) announces, known before its body.
struct ResponseHead {
    long status = 0;
    // Length of the body as onBody will see it: -1 when the response announces
    // none (chunked, or read until close) or when its content encoding is decoded.
    std::int64_t contentLength = -1;
    // For range requests: the answer's Content-Range and validators, as sent.
    std::string contentRange;
    std::string etag;
    std::string lastModified;
    std::string contentType;
};

class HttpClient {
public:
    // Called once, for the final response, before any body chunk.
    using HeadHandler = std::function<bool(const ResponseHead& head)>;
    // Called with each piece of the (decoded) body, in order.
    using BodyHandler = std::function<bool(std::string_view chunk)>;

    explicit HttpClient(ClientLimits limits);
    HttpClient(HttpClient&& other) noexcept;
    HttpClient& operator=(HttpClient&& other) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    // Sends GET for `url` and streams the final response into the handlers.
    // A handler that returns false stops the transfer at once; that is not an
    // error, get() then returns the status. Returns the final status code, or
    // the transport error (name resolution, connection, TLS, redirect limit,
    // time limits, a body shorter than announced) in curl's own words.
    Result<long> get(const std::string& url, const HeadHandler& onHead, const BodyHandler& onBody);
    Result<long> get(const std::string& url, const BodyHandler& onBody);

    // Header lines ("Range: bytes=0-99") added to every later get().
    void setRequestHeaders(std::vector<std::string> lines) { requestHeaders_ = std::move(lines); }
    // The limit on the received body (see ClientLimits) for every later get().
    void setMaxReceivedBytes(std::int64_t bytes) { limits_.maxReceivedBytes = bytes; }

private:
    CURL* handle_ = nullptr;
    ClientLimits limits_;
    std::vector<std::string> requestHeaders_;
};

// The metadata client: 30 s for the whole of each request.
inline constexpr std::chrono::seconds kRequestTimeLimit{30};

// A new client for the update server's documents and the launcher executable;
// `maxReceivedBytes` as in ClientLimits.
HttpClient getHTTPClient(std::int64_t maxReceivedBytes = 0);

}  // namespace quivex::service
