#pragma once
// Keeps the alternate client's asset folder (otc/data/things/1511) a mirror
// of the main client's assets folder.

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "util/result.h"
#include "util/status_sink.h"

namespace quivex::store {

// What the mirroring decides from: the two folder listings with sizes, its
// whole metadata pass. Reading them changes nothing, so a caller may run it
// beside other work and mirror later.
struct AssetListings {
    std::string installPath;
    // Empty when there is no otc folder or the assets folder cannot be listed.
    std::optional<std::vector<platform::DirectoryEntry>> sources;
    // Empty too when the mirror folder does not exist yet.
    std::vector<platform::DirectoryEntry> mirrored;
};
AssetListings listOTCAssets(const std::string& installPath);

// Copies new files and files whose size changed, the catalog on every run,
// and removes mirror files that no longer belong. Does nothing without an
// otc folder. Failures are ignored, except copies that meet a full disk:
// those end in the full-disk message, shown through `setStatus` (which may
// be empty) and returned.
MaybeError replicateOTCAssets(const std::string& installPath, const StatusSink& setStatus);
// The same with the listings already read; nothing may have changed the two
// folders since.
MaybeError replicateOTCAssets(const AssetListings& listings, const StatusSink& setStatus);

// Writes `dst` + ".tmp" and renames it over `dst` only once it is complete.
MaybeError copyFileAtomic(const std::string& src, const std::string& dst);

}  // namespace quivex::store
