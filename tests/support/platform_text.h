#pragma once
// The platform's own descriptions of errors, as the player reads them after
// a message's prefix.

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <cerrno>
#include <cstring>
#endif

namespace quivex::testing {

// Opening a file in a folder that does not exist.
inline std::string pathNotFoundText() {
#ifdef _WIN32
    return platform::windowsErrorText(ERROR_PATH_NOT_FOUND);
#else
    return std::strerror(ENOENT);
#endif
}

// What creating a folder where a file stands gives.
inline std::string notAFolderText() {
#ifdef _WIN32
    return platform::windowsErrorText(ERROR_DIRECTORY);
#else
    return std::strerror(ENOTDIR);
#endif
}

}  // namespace quivex::testing
