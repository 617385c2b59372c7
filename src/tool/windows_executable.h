#pragma once
// Whether a file is what the launcher's self-update may run: a 64-bit
// (x86-64) Windows executable for the GUI subsystem. Read from its PE headers,
// so a text file, a DLL, a 32-bit or a console build given to publish
// --launcher is refused before every launcher replaces itself with it.

#include <string>

#include "util/result.h"

namespace quivex::tool {

// None when it is one; otherwise what it is instead.
MaybeError checkLauncherExecutable(const std::string& path);

}  // namespace quivex::tool
