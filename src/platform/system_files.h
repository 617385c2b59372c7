#pragma once
// The system calls behind the portable parts of the file layer, one set per
// platform (files_posix.cpp, files_windows.cpp). Only files.cpp uses them.

#include <string>
#include <vector>

#include "platform/files.h"

namespace quivex::platform::system {

// The entries of one directory, "." and ".." left out, in the system's order.
Result<std::vector<DirectoryEntry>> readDirectory(const std::string& path, Listing listing);

// Creates one directory whose parent exists; an existing entry is not an error.
MaybeError makeDirectory(const std::string& path, unsigned permissions);

// Removes one empty directory, or a link to one (never what it points at).
MaybeError removeEmptyDirectory(const std::string& path);

// The error of creating a directory where a file stands.
Error notADirectory();

}  // namespace quivex::platform::system
