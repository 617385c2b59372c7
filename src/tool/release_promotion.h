#pragma once
// Puts a published release live on a folder-served origin in the order that
// keeps every player's view consistent: the package first (a new name, so
// nothing live refers to it yet), then the launcher executable, the manifest,
// version.json and the launcher document last, each signature just before its
// document; every file is copied beside its place and renamed over it, so a
// reader sees the old file or the new one, never a part. The previous package
// stays for players still downloading it; older ones are removed.

#include <string>
#include <vector>

#include "util/result.h"

namespace quivex::tool {

struct PromotionStep {
    std::string file;  // relative to both folders
    bool copied = false;  // false: the live copy already had these bytes
};

// The files in the order they went live.
Result<std::vector<PromotionStep>> promoteRelease(const std::string& releaseDir, const std::string& liveDir);

}  // namespace quivex::tool
