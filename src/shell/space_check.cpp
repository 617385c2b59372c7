/*
 * Estimates the bytes still to download from the published size, the announced length and the
 * partial file on disk.
 */
#include "shell/space_check.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "service/fetch.h"
#include "service/resumable_download.h"

namespace quivex::shell {

std::uint64_t packageDownloadNeed(const std::string& zipPath, const std::string& url,
                                  std::uint64_t answeredLength) {
    // Must come before the size is read below, or another package's bytes would count as held.
    if (!service::recordedPackageLength(zipPath, url)) service::removePackage(zipPath);
    const auto published = service::getRemoteVersion();
    std::uint64_t size = answeredLength;
    if (published && published->Size > 0) size = std::max(size, static_cast<std::uint64_t>(published->Size));
    const auto partial = platform::fileStatus(zipPath);
    const std::uint64_t held = partial && !partial->isDirectory ? partial->size : 0;
    // Capping keeps the unsigned subtraction from wrapping: size 100 with 120 held gives 0, not a
    // huge number.
    return size - std::min(size, held);
}

}  // namespace quivex::shell
