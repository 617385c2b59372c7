#pragma once
// Unpacks the client package over the installation.

#include <string>

#include "util/result.h"

namespace quivex::store {

// Writes every safe entry of the archive at `zipPath` into `dest`, in
// archive order, skipping the launcher's own files and keeping the player's
// settings. Files that stay unavailable do not stop the extraction; they are
// named together in the returned error at the end.
MaybeError extractZip(const std::string& zipPath, const std::string& dest);

}  // namespace quivex::store
