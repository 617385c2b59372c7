#pragma once
// What the desktop shortcut is made of: on Windows a PowerShell command that
// writes a shell link, elsewhere a freedesktop entry. Pure text, built on
// every platform.

#include <string>
#include <string_view>

#include "platform/process.h"

namespace quivex::maintenance {

struct ShortcutPaths {
    std::string shortcutPath;      // the link file on the desktop
    std::string launcherFullPath;  // target
    std::string clientDir;         // working directory
    std::string iconPath;          // its first icon is shown
};

// `desktop` and `installPath` give every path of the shortcut; the link file
// is named `shortcutName`.
ShortcutPaths shortcutPaths(const std::string& desktop, const std::string& installPath,
                            std::string_view shortcutName);

// `text` inside a single-quoted PowerShell string: every single quote doubled,
// including the typographic ones PowerShell also ends such a string with.
std::string quotePowerShellSingle(std::string_view text);

// The one-line command that creates (or overwrites) the link.
std::string shortcutPowerShellScript(const ShortcutPaths& paths);

// powershell -NoProfile -ExecutionPolicy Bypass -Command <script>, hidden,
// standard streams on the null device.
platform::ProcessSpec shortcutProcess(const std::string& powershellPath, const std::string& psScript);

// The freedesktop entry that starts the launcher in its folder.
std::string desktopEntry(const ShortcutPaths& paths);

}  // namespace quivex::maintenance
