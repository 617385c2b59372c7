/*
 * Downloads a package, continuing an interrupted transfer when the partial file and the small
 * record beside it agree. The record ties the file to a URL, a validator and a full length.
 * downloadPackage() tries continueDownload() first and falls back to a full download, whose
 * response callback renews the record. A completed resume leaves the record in place, so asking
 * again for a complete file can end with a 416 answer and no body.
 */
#include "service/resumable_download.h"

#include <charconv>
#include <optional>
#include <sstream>

#include "platform/files.h"
#include "service/http_client.h"
#include "service/progress_reporter.h"
#include "service/ranged_source.h"

namespace quivex::service {
namespace {

constexpr long kPartialContent = 206;
constexpr long kRangeNotSatisfiable = 416;

// Stored as three lines in this order; `length` is that of the whole package, not of the part on
// disk.
struct DownloadRecord {
    std::string url;
    std::string validator;
    std::uint64_t length = 0;
};

std::string recordPath(const std::string& dest) { return dest + ".download"; }

// A missing, truncated or malformed record counts as none, which leads to a full download.
std::optional<DownloadRecord> readRecord(const std::string& dest) {
    auto text = platform::readWholeFile(recordPath(dest));
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    DownloadRecord record;
    std::string length;
    if (!std::getline(lines, record.url) || !std::getline(lines, record.validator) ||
        !std::getline(lines, length)) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), record.length);
    if (error != std::errc() || end != length.data() + length.size() || record.validator.empty())
        return std::nullopt;
    return record;
}

// Written before the first byte of the body, so an interrupted download leaves one.
void writeRecord(const std::string& dest, const std::string& url, const ResponseHead& head) {
    const std::string validator = rangeValidator(head);
    // A length of -1 cannot show where the file ends, and a line break inside a value would shift
    // the lines readRecord() expects.
    const bool usable = !validator.empty() && head.contentLength >= 0 &&
                        url.find('\n') == std::string::npos && validator.find('\n') == std::string::npos;
    // An older record must not stay, or it would describe the new bytes with the old validator.
    if (!usable) {
        (void)platform::removeFile(recordPath(dest));
        return;
    }
    (void)platform::replaceFileDurably(
        recordPath(dest), url + "\n" + validator + "\n" + std::to_string(head.contentLength) + "\n", 0644);
}

// "bytes */LENGTH", the answer to a range that starts at the end of the file.
bool namesCompleteLength(std::string_view contentRange, std::uint64_t length) {
    return contentRange == "bytes */" + std::to_string(length);
}

// `notResumable` means `dest` was not written to and a full download may follow; `failed` goes
// back to the caller as an error.
enum class Resumed { done, failed, notResumable };

// Asks for the bytes after the `have` already in `dest`.
Resumed continueDownload(const std::string& url, const std::string& dest, const DownloadRecord& record,
                         std::uint64_t have, const ProgressCallback& onProgress, MaybeError& error) {
    HttpClient client(ClientLimits{{}, kDownloadStallLimit});
    // If the file has changed, If-Range makes the server send it whole with status 200, which the
    // head handler refuses.
    client.setRequestHeaders({"Range: bytes=" + std::to_string(have) + "-", "If-Range: " + record.validator});
    platform::File file;
    // Also marks that the answer was accepted and the file opened; the code after get() relies on
    // this.
    std::optional<ProgressReporter> progress;
    bool complete = false;
    const auto total = static_cast<double>(record.length);
    auto status = client.get(
        url,
        [&](const ResponseHead& head) {
            ContentRange range;
            if (head.status == kRangeNotSatisfiable && have == record.length &&
                namesCompleteLength(head.contentRange, record.length)) {
                complete = true;
                return false;
            }
            // With 400 of 1000 bytes present, only "bytes 400-999/1000" fits.
            if (head.status != kPartialContent || !parseContentRange(head.contentRange, range) ||
                range.first != have || range.last + 1 != record.length || range.length != record.length) {
                return false;
            }
            // Opened only after the head has passed, so a refused answer leaves `dest` untouched.
            auto opened = platform::File::open(dest, platform::OpenMode::appendExisting);
            if (!opened) {
                error = opened.error();
                return false;
            }
            file = std::move(opened.value());
            progress.emplace(onProgress, total, static_cast<double>(have));
            return true;
        },
        [&](std::string_view chunk) {
            if ((error = file.writeAll(chunk.data(), chunk.size()))) return false;
            progress->add(static_cast<double>(chunk.size()));
            return true;
        });
    if (complete) {
        onProgress(1.0, total, total);
        return Resumed::done;
    }
    // Checked before `status`, since get() reports no error when a handler stops it over a failed
    // open or write.
    if (error) return Resumed::failed;
    if (!status) {
        error = status.error();
        // Before the answer is accepted, a transport error leads to a full download. After that
        // the appended bytes stay, and a later call can go on from the larger size.
        return progress ? Resumed::failed : Resumed::notResumable;
    }
    if (!progress) return Resumed::notResumable;
    progress->finish();
    (void)file.close();
    return Resumed::done;
}

}  // namespace

MaybeError downloadPackage(const std::string& url, const std::string& dest,
                           const ProgressCallback& onProgress) {
    const auto record = readRecord(dest);
    const auto existing = platform::fileStatus(dest);
    // An empty file has nothing to continue, and one longer than the record cannot be a part of
    // that package. Equal sizes pass, to be confirmed by the server.
    if (record && record->url == url && existing && !existing->isDirectory && existing->size > 0 &&
        existing->size <= record->length) {
        MaybeError error;
        switch (continueDownload(url, dest, *record, existing->size, onProgress, error)) {
            case Resumed::done:
                return std::nullopt;
            case Resumed::failed:
                return error;
            case Resumed::notResumable:
                break;
        }
    }
    DownloadOptions options;
    options.onResponse = [&](const ResponseHead& head) { writeRecord(dest, url, head); };
    return downloadFile(url, dest, onProgress, options);
}

// Gives the full length the server announced, however much of it is on disk.
std::optional<std::uint64_t> recordedPackageLength(const std::string& dest, const std::string& url) {
    const auto record = readRecord(dest);
    if (!record || record->url != url) return std::nullopt;
    return record->length;
}

void removePackage(const std::string& dest) {
    (void)platform::removeFile(dest);
    (void)platform::removeFile(recordPath(dest));
}

}  // namespace quivex::service
