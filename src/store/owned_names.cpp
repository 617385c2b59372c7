#include "store/owned_names.h"

#include "platform/paths.h"
#include "store/entry_filter.h"
#include "store/known_digests.h"
#include "store/name_set.h"
#include "store/staged_files.h"
#include "store/state_files.h"

namespace quivex::store {
namespace {

// Lower case. Each also covers what follows it after a dot: the ".tmp",
// ".partial" and ".now" files written beside them.
constexpr NameSet<14> kOwnedNames = {
    "version.txt",
    "launcher-config.json",
    "manifest.json",
    kKnownDigestsFileName,
    "release-serials.txt",
    kInstalledManifestDigestFileName,
    kStagingFolderName,
    "quivex-client.zip",  // the package; its resume record is "quivex-client.zip.download"
    "quivex-client.delta.zip",
    "quivex-launcher.exe",  // with ".new" and ".old" of the self-update
    "quivex-launcher.bat",
    "update-launcher.bat",
    "update-launcher.sh",
    "quivex.ico",
};

// The first element of the path as Windows would look it up.
std::string firstElementAsWindowsSeesIt(std::string_view path) {
    std::string_view element;
    for (std::size_t start = 0; start < path.size() && (element.empty() || element == ".");) {
        std::size_t end = start;
        while (end < path.size() && !platform::isSeparator(path[end])) ++end;
        element = path.substr(start, end - start);
        start = end + 1;
    }
    element = element.substr(0, element.find(':'));
    while (!element.empty() && (element.back() == '.' || element.back() == ' ')) element.remove_suffix(1);
    return platform::toLowerAscii(element);
}

}  // namespace

bool isLauncherOwnedName(std::string_view relativePath) {
    const std::string name = firstElementAsWindowsSeesIt(relativePath);
    if (name.empty()) return false;
    if (looksLikeShortAlias(name)) return true;
    for (const std::string_view owned : kOwnedNames) {
        if (name == owned || (name.starts_with(owned) && name[owned.size()] == '.')) return true;
    }
    return false;
}

std::optional<std::string> firstLauncherOwnedName(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (isLauncherOwnedName(path)) return path;
    }
    return std::nullopt;
}

}  // namespace quivex::store
