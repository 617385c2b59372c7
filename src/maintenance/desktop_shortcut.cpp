#include "maintenance/desktop.h"
#include "maintenance/shortcut_text.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quivex::maintenance {
namespace {

// Desktop files that carry the executable bit count as trusted launchers.
constexpr unsigned kDesktopEntryPermissions = 0755;

}  // namespace

std::string getDesktopPath() {
    const std::string home = platform::homeDirectory();
    if (home.empty()) return "";
    return platform::joinPath(home, "Desktop");
}

void createDesktopShortcut(const std::string& installPath) {
    const std::string desktop = getDesktopPath();
    if (desktop.empty()) return;
    if constexpr (platform::kIsWindows) {
        const ShortcutPaths paths = shortcutPaths(desktop, installPath, "QUIVEX.lnk");
        const std::string powershell = platform::findProgramOnPath("powershell");
        if (powershell.empty()) return;
        // Not waited for: PowerShell can take a second to start, and the
        // startup check's documents would wait behind it.
        (void)platform::startProcess(shortcutProcess(powershell, shortcutPowerShellScript(paths)));
    } else {
        const ShortcutPaths paths = shortcutPaths(desktop, installPath, "QUIVEX.desktop");
        (void)platform::writeWholeFile(paths.shortcutPath, desktopEntry(paths), kDesktopEntryPermissions);
    }
}

}  // namespace quivex::maintenance
