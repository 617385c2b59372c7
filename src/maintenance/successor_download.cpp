/*
 * Streams the launcher to disk and keeps it only if its digest matches the published one. The
 * response head opens the file, the body chunks fill it, and it is closed before it is read back
 * for hashing.
 */
#include "maintenance/successor_download.h"

#include <optional>

#include "maintenance/launcher_files.h"
#include "platform/files.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "store/file_hash.h"

namespace quivex::maintenance {
namespace {

// Whether the whole response body reached `newPath`. The file is created only
// once a response has arrived.
bool receiveSuccessor(const std::string &newPath) {
    std::optional<platform::File> file;
    bool written = true;
    const auto onHead = [&](const service::ResponseHead &) {
        auto opened = platform::File::open(newPath, platform::OpenMode::readWriteCreateTruncate,
                                           kLauncherFilePermissions);
        // The assignment both records the failure and returns false to the client.
        if (!opened) return written = false;
        file.emplace(std::move(opened.value()));
        return true;
    };
    const auto onBody = [&](std::string_view chunk) {
        if (file->writeAll(chunk.data(), chunk.size())) written = false;
        return written;
    };
    auto status =
        service::getHTTPClient().get(service::serviceUrl(service::kLauncherExecutablePath), onHead, onBody);
    // Still empty when no response head arrived or the file could not be opened.
    if (!file) return false;
    // Closed even after a failed transfer. An error on closing counts as a failed write, since
    // data may be lost at that point.
    const bool closed = !file->close().has_value();
    return status.ok() && written && closed;
}

}  // namespace

bool downloadVerifiedSuccessor(const std::string &newPath, const std::string &publishedHash) {
    if (receiveSuccessor(newPath)) {
        auto hash = store::hashFileSHA256(newPath);
        if (hash && *hash == publishedHash) return true;
    }
    (void)platform::removeFile(newPath);
    return false;
}

}  // namespace quivex::maintenance
