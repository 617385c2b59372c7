#pragma once
// The names of the launcher's own files in the installation directory.

#include "platform/os.h"

namespace quivex::maintenance {

inline constexpr const char* kLauncherFileName = "Quivex-Launcher.exe";
inline constexpr const char* kSuccessorFileName = "Quivex-Launcher.exe.new";
inline constexpr const char* kOldLauncherFileName = "Quivex-Launcher.exe.old";
inline constexpr const char* kIconFileName = "quivex.ico";

// A launcher copy is written under its final name plus this suffix, then renamed.
inline constexpr const char* kPartialCopySuffix = ".partial";

// The launcher and its successor are streamed or copied with 0666; on POSIX
// they must also stay executable.
inline constexpr unsigned kLauncherFilePermissions = platform::kIsWindows ? 0666 : 0777;

}  // namespace quivex::maintenance
