/*
 * Performs blocking HTTP GETs through one libcurl handle per client. get() sets the handle up
 * afresh and runs it; curl's callbacks then feed a Transfer on get()'s stack, which gathers
 * headers, hands the caller one head for the final response and then the decoded body chunks. The
 * callbacks also record why a transfer was cut short, and get() turns that record into a rethrown
 * exception, a plain status or an error text. Redirects are followed inside curl, so their heads
 * are not shown to the caller.
 */
#include "service/http_client.h"

#include <curl/curl.h>

#include <charconv>
#include <exception>
#include <mutex>
#include <string>

#include "platform/paths.h"
#include "service/service_settings.h"

namespace quivex::service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 9;  // 10 requests in all
constexpr long kReceiveBufferSize = 32768;

// libcurl's own identification, "libcurl/X.Y.Z": the client's default
// User-Agent, which some front ends require.
const std::string& userAgent() {
    static const std::string text = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
    return text;
}

// curl's global set-up must come before any handle is made, and call_once keeps clients
// constructed on several threads from running it together.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips line ends as well, so the blank line that closes a header block comes out empty.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// One get(): the callbacks' shared state.
struct Transfer {
    CURL* handle = nullptr;
    const HttpClient::HeadHandler* onHead = nullptr;
    const HttpClient::BodyHandler* onBody = nullptr;

    // Headers of the response being received; reset at each status line.
    bool hasLocation = false;
    bool encoded = false;
    bool chunked = false;
    // -1 stands for no length, or one that could not be read.
    std::int64_t contentLength = -1;
    std::string contentRange, etag, lastModified, contentType;

    // Set once per get(): the head is handed over a single time, and header lines after it are
    // ignored.
    bool headDelivered = false;
    long status = 0;
    bool stoppedByCaller = false;
    std::exception_ptr failure;

    std::chrono::milliseconds stallLimit{0};
    Clock::time_point lastActivity = Clock::now();
    curl_off_t receivedSoFar = 0;
    bool stalled = false;
    // 0 means no limit, as it does for stallLimit.
    std::int64_t maxReceived = 0;
    bool tooLong = false;

    // Runs a caller's handler; an exception is kept for after curl has returned.
    template <class Handler, class Argument>
    bool callHandler(const Handler& handler, const Argument& argument) {
        try {
            if (handler(argument)) return true;
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached both when the handler returned false and when it threw; get() tells the two
        // apart by looking at `failure` first.
        stoppedByCaller = true;
        return false;
    }

    bool deliverHead(long finalStatus) {
        headDelivered = true;
        // Kept before the handler runs, so get() can still return the status when the handler
        // stops the transfer.
        status = finalStatus;
        // The length is withheld for an encoded body because it counts compressed bytes while the
        // body handler receives decoded ones; progress or completeness measured against it would
        // be wrong.
        ResponseHead head{finalStatus, (encoded || chunked) ? -1 : contentLength, contentRange, etag, lastModified,
                          contentType};
        // Both a null pointer and an empty function count as no handler; the two-argument get()
        // passes an empty one.
        return !onHead || !*onHead || callHandler(*onHead, head);
    }

    // One transfer can bring several header blocks, for example a 302 and then a 200. Without this
    // the redirect's Location or length would be credited to the final response.
    void resetResponse() {
        hasLocation = encoded = chunked = false;
        contentLength = -1;
        contentRange.clear();
        etag.clear();
        lastModified.clear();
        contentType.clear();
    }

    // A header that occurs twice keeps its last value. Names are compared in lower case, since
    // HTTP header names have no fixed case.
    void noteHeader(std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string name = platform::toLowerAscii(trim(line.substr(0, colon)));
        const std::string_view value = trim(line.substr(colon + 1));
        if (name == "location") {
            hasLocation = !value.empty();
        } else if (name == "content-encoding") {
            encoded = !value.empty() && platform::toLowerAscii(value) != "identity";
        } else if (name == "transfer-encoding") {
            chunked = platform::toLowerAscii(value).find("chunked") != std::string::npos;
        } else if (name == "content-range") {
            contentRange = value;
        } else if (name == "etag") {
            etag = value;
        } else if (name == "last-modified") {
            lastModified = value;
        } else if (name == "content-type") {
            contentType = value;
        } else if (name == "content-length") {
            std::int64_t length = -1;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            // The whole value must be a number: "120" gives 120, but "120, 120" stops at the comma
            // and gives -1.
            contentLength = (error == std::errc() && end == value.data() + value.size()) ? length : -1;
        }
    }

    // True when the header block that just ended belongs to the final response.
    bool isFinalResponse(long code) const {
        if (code < 200) return false;                        // informational
        // A 302 with a Location is passed over, while a 304, or a 302 without one, is final and
        // reaches the caller.
        return !(code >= 300 && code < 400 && hasLocation);  // curl follows these
    }
};

// Returning the line's own size lets curl go on; any other number aborts the transfer.
size_t takeHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    transfer.lastActivity = Clock::now();
    if (transfer.headDelivered) return line.size();  // trailers
    if (line.starts_with("HTTP/")) {
        transfer.resetResponse();
    } else if (trim(line).empty()) {
        // The blank line ends a header block, and only now are all its headers known, so this is
        // where the head can be judged and delivered.
        long code = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &code);
        if (transfer.isFinalResponse(code) && !transfer.deliverHead(code)) return 0;
    } else {
        transfer.noteHeader(line);
    }
    return line.size();
}

size_t takeBodyData(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view chunk(data, size * count);
    transfer.lastActivity = Clock::now();
    // Body bytes must not reach the caller ahead of the head, so if no header block was judged
    // final, the head is delivered now with whatever status curl holds.
    if (!transfer.headDelivered) {
        long code = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &code);
        if (!transfer.deliverHead(code)) return CURL_WRITEFUNC_ERROR;
    }
    // For an empty chunk 0 equals the size received, so curl goes on and the handler is not
    // called.
    if (chunk.empty()) return 0;
    return transfer.callHandler(*transfer.onBody, chunk) ? chunk.size() : CURL_WRITEFUNC_ERROR;
}

// No exception may unwind through curl: it is kept for get() to rethrow once
// curl has returned, and `abort` stops the transfer.
template <class Callback>
size_t guarded(void* user, size_t abort, const Callback& callback) noexcept {
    // callHandler already catches what the caller's handlers throw; this covers the rest, such as
    // a failed allocation while a header is copied.
    try {
        return callback();
    } catch (...) {
        auto& transfer = *static_cast<Transfer*>(user);
        transfer.failure = std::current_exception();
        transfer.stoppedByCaller = true;
        return abort;
    }
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) noexcept {
    // 0 differs from the size of any non-empty line, so it aborts.
    return guarded(user, 0, [&] { return takeHeaderLine(data, size, count, user); });
}

size_t onBodyData(char* data, size_t size, size_t count, void* user) noexcept {
    // Needs the explicit error value: 0 would look like success for an empty chunk.
    return guarded(user, CURL_WRITEFUNC_ERROR, [&] { return takeBodyData(data, size, count, user); });
}

// curl calls this at least about once a second, also while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    // Any change in curl's count is activity, even if the bytes have not yet produced a decoded
    // chunk.
    if (received != transfer.receivedSoFar) {
        transfer.receivedSoFar = received;
        transfer.lastActivity = now;
    }
    // Counts bytes as received, before decoding. With a limit of 1000, exactly 1000 pass and 1001
    // stop the transfer.
    if (transfer.maxReceived > 0 && received > transfer.maxReceived) {
        transfer.tooLong = true;
        return 1;
    }
    // The time since the last activity counts, not the total, so a slow download may run on as
    // long as bytes keep coming.
    if (transfer.stallLimit.count() > 0 && now - transfer.lastActivity >= transfer.stallLimit) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

// The one place where the client's settings are made.
void configure(CURL* handle, const std::string& url, const ClientLimits& limits, Transfer& transfer,
               char* errorText) {
    // Clears every option of the previous get() but keeps live connections for reuse. The limits
    // below are set only when positive, so without the reset an earlier limit would stay in force.
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which does not go together with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);

    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Without ALPN the TLS handshake offers no HTTP/2, in line with the version fixed above.
    curl_easy_setopt(handle, CURLOPT_SSL_ENABLE_ALPN, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name, on top of the chain check above.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Schannel: a revocation server that cannot be reached (a company
    // firewall) must not fail the handshake; a revoked certificate still does.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    const ServiceEndpoint endpoint = serviceEndpoint();
    if (!endpoint.caFile.empty()) {
        // The configured file takes the place of the default authorities; clearing the path keeps
        // a built-in certificate directory from adding others.
        curl_easy_setopt(handle, CURLOPT_CAINFO, endpoint.caFile.c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }

    // An empty proxy turns off the proxy variables of the environment too.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");

    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Redirect targets are held to the same two schemes as the first address, so a server cannot
    // send the client on to another protocol such as file.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Makes curl ask for gzip and decode it, so the body handler gets plain bytes.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent().c_str());

    if (limits.overall.count() > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.overall.count()));
    // An announced length beyond the limit fails before the body; the
    // progress callback stops a body that turns out longer.
    if (limits.maxReceivedBytes > 0)
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxReceivedBytes));
    // curl leaves the progress callback off by default, and both the stall limit and the running
    // byte limit depend on it.
    if (limits.stall.count() > 0 || limits.maxReceivedBytes > 0) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    }

    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBodyData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
}

// Whole seconds, rounded down: a limit of 1500 ms is reported as 1.
std::string stallMessage(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return "nenhum dado recebido em " + std::to_string(seconds) + " segundos";
}

std::string tooLongMessage(std::int64_t limit) {
    return "resposta maior que " + std::to_string(limit) + " bytes";
}

}  // namespace

HttpClient::HttpClient(ClientLimits limits) : limits_(limits) {
    initializeCurlOnce();
    // May yield null; the constructor does not report it, and get() answers with an error instead.
    handle_ = curl_easy_init();
}

HttpClient::HttpClient(HttpClient&& other) noexcept : handle_(other.handle_), limits_(other.limits_) {
    // Leaves the handle with a single owner, so it is cleaned up once; get() on the moved-from
    // client returns an error.
    other.handle_ = nullptr;
}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
    // Without this check, assigning a client to itself would clean up the handle it is about to
    // keep.
    if (this != &other) {
        if (handle_) curl_easy_cleanup(handle_);
        handle_ = other.handle_;
        limits_ = other.limits_;
        other.handle_ = nullptr;
    }
    return *this;
}

HttpClient::~HttpClient() {
    if (handle_) curl_easy_cleanup(handle_);
}

// Blocks until the transfer has ended, so pointers to the handlers and to the local Transfer stay
// valid throughout. A curl handle serves one transfer at a time, so callers sharing a client must
// take turns.
Result<long> HttpClient::get(const std::string& url, const HeadHandler& onHead, const BodyHandler& onBody) {
    if (!handle_) return Error{"não foi possível criar o cliente HTTP"};
    Transfer transfer;
    transfer.handle = handle_;
    transfer.onHead = &onHead;
    transfer.onBody = &onBody;
    transfer.stallLimit = limits_.stall;
    transfer.maxReceived = limits_.maxReceivedBytes;
    char errorText[CURL_ERROR_SIZE] = "";
    configure(handle_, url, limits_, transfer, errorText);
    curl_slist* headers = nullptr;
    // curl copies each line into the list but not the list into the handle, so the list has to
    // live until the transfer is over.
    for (const std::string& line : requestHeaders_) headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(handle_);
    // The handle outlives this call; it must let go of the local buffer and of the list before
    // they disappear.
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    // Comes before the next check because an exception also sets stoppedByCaller and would
    // otherwise be lost.
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    // A stop asked for by a handler is not an error, though curl reports one: the caller gets the
    // status and knows its own reason.
    if (transfer.stoppedByCaller) return transfer.status;
    if (code != CURLE_OK) {
        // A stall or an excess stopped by onProgress reaches curl only as a callback abort, so the
        // flags are consulted before curl's general text.
        if (transfer.stalled) return Error{stallMessage(limits_.stall)};
        if (transfer.tooLong || code == CURLE_FILESIZE_EXCEEDED)
            return Error{tooLongMessage(limits_.maxReceivedBytes)};
        // curl does not fill the buffer for every failure; its fixed text for the code is the
        // fallback.
        return Error{errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code))};
    }
    if (!transfer.headDelivered) {
        // A response whose header block never ended as expected.
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        // The transfer is over, so a false from the handler has nothing left to stop; only an
        // exception still matters.
        transfer.deliverHead(status);
        if (transfer.failure) std::rethrow_exception(transfer.failure);
    }
    return transfer.status;
}

Result<long> HttpClient::get(const std::string& url, const BodyHandler& onBody) {
    return get(url, nullptr, onBody);
}

HttpClient getHTTPClient(std::int64_t maxReceivedBytes) {
    // The empty middle value means no stall limit: these clients are bounded by the overall time
    // instead.
    return HttpClient(ClientLimits{kRequestTimeLimit, {}, maxReceivedBytes});
}

}  // namespace quivex::service
