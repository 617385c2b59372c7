/*
 * Resolves the links in the executable's path and passes an error from either step on.
 */
#include "maintenance/running_launcher.h"

#include "platform/files.h"

namespace quivex::maintenance {

Result<std::string> runningLauncherPath() {
    auto exe = platform::executablePath();
    if (!exe) return exe.error();
    return platform::resolveSymlinks(*exe);
}

}  // namespace quivex::maintenance
