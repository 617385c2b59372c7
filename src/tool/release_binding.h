#pragma once
// What makes a published release one unit, as verify-release checks it: the
// version document names the package's size and SHA-256 and the manifest's
// SHA-256, and every file the manifest lists is in the package with its size
// and SHA-256, under no name the launcher keeps for itself.

#include <string>

#include "documents/documents.h"
#include "util/result.h"

namespace quivex::tool {

// `dir` is the release folder; `manifestBytes` the signed manifest.json.
MaybeError checkReleaseBinding(const std::string& dir, const documents::VersionInfo& version,
                               const std::string& manifestBytes);

}  // namespace quivex::tool
