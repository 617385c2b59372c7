#pragma once
// The launcher's place on the desktop: icon file, launcher copy and shortcut.
// Everything here is best effort and silent.

#include <string>

namespace quivex::maintenance {

// The user's home joined with "Desktop"; empty when the home is unknown.
std::string getDesktopPath();

// Writes (or rewrites) the desktop shortcut to the installed launcher: a shell
// link through PowerShell on Windows, started and not waited for, a
// freedesktop entry elsewhere.
void createDesktopShortcut(const std::string& installPath);

// Copies the running launcher to `dest` through a temporary file beside it, so
// a failed copy never leaves a truncated launcher. Nothing happens when the
// launcher already runs from `dest`.
void copyLauncher(const std::string& dest);

// Writes the embedded icon to "quivex.ico" in `installPath`.
void writeIconFile(const std::string& installPath);

}  // namespace quivex::maintenance
