#include "maintenance/desktop.h"
#include "maintenance/launcher_files.h"
#include "maintenance/running_launcher.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace quivex::maintenance {
namespace {

std::string absoluteOrAsGiven(const std::string& path) {
    auto absolute = platform::absolutePath(path);
    return absolute ? *absolute : path;
}

MaybeError copyWhole(const std::string& from, const std::string& to) {
    auto source = platform::File::open(from, platform::OpenMode::read);
    if (!source) return source.error();
    auto target =
        platform::File::open(to, platform::OpenMode::readWriteCreateTruncate, kLauncherFilePermissions);
    if (!target) return target.error();
    if (auto error = platform::copyStream(source.value(), target.value())) return error;
    return target.value().close();
}

}  // namespace

void copyLauncher(const std::string& dest) {
    auto exe = runningLauncherPath();
    if (!exe) return;
    // Links are resolved in the executable's path only: a dest that is a link
    // to the launcher is replaced by a real copy.
    if (platform::samePathSpelling(absoluteOrAsGiven(dest), absoluteOrAsGiven(*exe))) return;

    const std::string partial = dest + kPartialCopySuffix;
    if (copyWhole(*exe, partial) || platform::renameReplacing(partial, dest)) {
        (void)platform::removeFile(partial);
    }
}

}  // namespace quivex::maintenance
