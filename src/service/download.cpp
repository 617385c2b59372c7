/*
 * Saves one HTTP response body to a file as it arrives. HttpClient::get calls the sink's onHead
 * first, which opens the file and starts the progress reporter, then onBody for each chunk;
 * finish() is called only after a transfer that ended well. A sink method stops the transfer by
 * returning false and leaves the reason, if it is a file error, in error_.
 */
#include "service/download.h"

#include <optional>

#include "platform/files.h"
#include "service/http_client.h"
#include "service/progress_reporter.h"

namespace quivex::service {
namespace {

constexpr long kRequiredStatus = 200;

// One download: the destination file and the progress bookkeeping.
class DownloadSink {
public:
    // Holds references to its arguments, so they must outlive the sink; downloadFile keeps them
    // alive for the whole transfer.
    DownloadSink(const std::string& dest, const ProgressCallback& onProgress,
                 const std::function<void(const ResponseHead&)>& onResponse)
        : dest_(dest), onProgress_(onProgress), onResponse_(onResponse) {}

    bool onHead(const ResponseHead& head) {
        // Refusing here, before the open, is what keeps an existing file from being truncated by
        // an error page.
        if (head.status != kRequiredStatus) return false;
        auto file = platform::File::open(dest_, platform::OpenMode::readWriteCreateTruncate, 0666);
        if (!file) {
            error_ = file.error();
            return false;
        }
        file_ = std::move(file.value());
        progress_.emplace(onProgress_, head.contentLength < 0 ? -1.0 : static_cast<double>(head.contentLength));
        if (onResponse_) onResponse_(head);
        return true;
    }

    bool onBody(std::string_view chunk) {
        if (auto error = file_.writeAll(chunk.data(), chunk.size())) {
            error_ = error;
            return false;
        }
        progress_->add(static_cast<double>(chunk.size()));
        return true;
    }

    void finish() {
        progress_->finish();
        file_.close();
    }

    const MaybeError& error() const { return error_; }

private:
    const std::string& dest_;
    const ProgressCallback& onProgress_;
    const std::function<void(const ResponseHead&)>& onResponse_;
    platform::File file_;
    MaybeError error_;
    std::optional<ProgressReporter> progress_;
};

}  // namespace

MaybeError downloadFile(const std::string& url, const std::string& dest, const ProgressCallback& onProgress,
                        const DownloadOptions& options) {
    HttpClient client(ClientLimits{{}, options.stallLimit});
    DownloadSink sink(dest, onProgress, options.onResponse);
    auto status = client.get(
        url, [&sink](const ResponseHead& head) { return sink.onHead(head); },
        [&sink](std::string_view chunk) { return sink.onBody(chunk); });
    // Asked first because get() returns a plain status when a handler stops it: a failed write
    // during a 200 response would otherwise pass for success.
    if (sink.error()) return sink.error();
    if (!status) return status.error();
    // A 404 stopped by onHead arrives here as status 404 and becomes "HTTP 404". Past this line
    // the status is 200, so onHead has set progress_ and finish() may use it.
    if (*status != kRequiredStatus) return Error{"HTTP " + std::to_string(*status)};
    sink.finish();
    return std::nullopt;
}

}  // namespace quivex::service
