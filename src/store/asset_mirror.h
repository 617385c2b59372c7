#pragma once
// Keeps the alternate client's asset folder (otc/data/things/1511) a mirror
// of the main client's assets folder.

#include <string>

#include "util/result.h"
#include "util/status_sink.h"

namespace quivex::store {

// Copies new files and files whose size changed, the catalog on every run,
// and removes mirror files that no longer belong. Does nothing without an
// otc folder. Failures are ignored, except copies that meet a full disk:
// those end in the full-disk message, shown through `setStatus` (which may
// be empty) and returned.
MaybeError replicateOTCAssets(const std::string& installPath, const StatusSink& setStatus);

// Writes `dst` + ".tmp" and renames it over `dst` only once it is complete.
MaybeError copyFileAtomic(const std::string& src, const std::string& dst);

}  // namespace quivex::store
