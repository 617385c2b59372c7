#include "shell/space_check.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "service/fetch.h"
#include "service/resumable_download.h"

namespace quivex::shell {

std::uint64_t packageDownloadNeed(const std::string& zipPath, const std::string& url) {
    if (!service::hasPackageRecordFor(zipPath, url)) service::removePackage(zipPath);
    const auto published = service::getRemoteVersion();
    const std::uint64_t size = published && published->Size > 0 ? static_cast<std::uint64_t>(published->Size) : 0;
    const auto partial = platform::fileStatus(zipPath);
    const std::uint64_t held = partial && !partial->isDirectory ? partial->size : 0;
    return size - std::min(size, held);
}

}  // namespace quivex::shell
