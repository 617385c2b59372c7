#pragma once
// What the installation's volume offers: its free space, and making what was
// written there survive a power cut at the least cost each system allows.

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "util/result.h"

namespace quivex::platform {

// Bytes this user may still write on the volume holding `path`; a path not
// created yet counts for its nearest existing parent.
Result<std::uint64_t> freeSpace(const std::string& path);

// A rename or a new name in `folder` reaches the disk (fsync of the folder
// on POSIX; Windows renames write through, so nothing is left to do there).
MaybeError flushFolder(const std::string& folder);

// Many files written in one go (an extraction) reach the disk: each one calls
// File::flushInBatch before it is closed, then flushBatch runs once for the
// folder they went to. Linux flushes the whole file system with one syncfs,
// and each member only starts its writeback early; Windows offers no volume
// flush to a user without administrator rights, so each member flushes
// itself there and flushBatch has nothing left to do.
MaybeError flushBatch(const std::string& folder);

}  // namespace quivex::platform
