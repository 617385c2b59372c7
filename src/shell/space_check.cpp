#include "shell/space_check.h"

#include <algorithm>

#include "platform/files.h"
#include "service/fetch.h"

namespace quivex::shell {

std::uint64_t packageDownloadNeed(const std::string& zipPath) {
    const auto published = service::getRemoteVersion();
    if (!published || published->Size <= 0) return 0;
    const auto size = static_cast<std::uint64_t>(published->Size);
    const auto partial = platform::fileStatus(zipPath);
    const std::uint64_t held = partial && !partial->isDirectory ? partial->size : 0;
    return size - std::min(size, held);
}

}  // namespace quivex::shell
