#include "service/download.h"

#include "platform/files.h"
#include "service/http_client.h"

namespace quivex::service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kRequiredStatus = 200;

// One download: the destination file and the progress bookkeeping.
class DownloadSink {
public:
    DownloadSink(const std::string& dest, const ProgressCallback& onProgress)
        : dest_(dest), onProgress_(onProgress) {}

    bool onHead(const ResponseHead& head) {
        if (head.status != kRequiredStatus) return false;
        auto file = platform::File::open(dest_, platform::OpenMode::readWriteCreateTruncate, 0666);
        if (!file) {
            error_ = file.error();
            return false;
        }
        file_ = std::move(file.value());
        total_ = head.contentLength < 0 ? -1.0 : static_cast<double>(head.contentLength);
        lastReport_ = Clock::now();
        return true;
    }

    bool onBody(std::string_view chunk) {
        if (auto error = file_.writeAll(chunk.data(), chunk.size())) {
            error_ = error;
            return false;
        }
        downloaded_ += static_cast<double>(chunk.size());
        if (Clock::now() - lastReport_ > kProgressInterval) {
            onProgress_(total_ > 0 ? downloaded_ / total_ : 0.0, downloaded_, total_);
            lastReport_ = Clock::now();
        }
        return true;
    }

    void finish() {
        onProgress_(total_ > 0 ? 1.0 : 0.0, downloaded_, total_);
        file_.close();
    }

    const MaybeError& error() const { return error_; }

private:
    const std::string& dest_;
    const ProgressCallback& onProgress_;
    platform::File file_;
    MaybeError error_;
    double total_ = -1;
    double downloaded_ = 0;
    Clock::time_point lastReport_;
};

}  // namespace

MaybeError downloadFile(const std::string& url, const std::string& dest, const ProgressCallback& onProgress,
                        const DownloadOptions& options) {
    HttpClient client(ClientLimits{{}, options.stallLimit});
    DownloadSink sink(dest, onProgress);
    auto status = client.get(
        url, [&sink](const ResponseHead& head) { return sink.onHead(head); },
        [&sink](std::string_view chunk) { return sink.onBody(chunk); });
    if (sink.error()) return sink.error();
    if (!status) return status.error();
    if (*status != kRequiredStatus) return Error{"HTTP " + std::to_string(*status)};
    sink.finish();
    return std::nullopt;
}

}  // namespace quivex::service
