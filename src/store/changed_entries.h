#pragma once
// Which files of a manifest the installation lacks: the comparison that
// plans a ranged update or repair. Only the manifest decides; the package's
// own records (sizes, CRC-32s) are not consulted.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "documents/documents.h"
#include "store/known_digests.h"
#include "util/result.h"

namespace quivex::store {

// Runs `work` on several threads at once, the caller's among them; false
// when any of the runs failed.
using WorkSpreader = std::function<bool(const std::function<void()>& work)>;

struct ManifestComparison {
    std::vector<std::size_t> changed;  // manifest entries whose file is missing or has another SHA-256
    std::vector<std::size_t> kept;     // entries a package never replaces here (the launcher's, the player's)
};

// Compares every entry of `manifest` with its file under `installPath`. A
// file that `known` still vouches for with the manifest's digest is not
// read; `found` learns the digest of every file read. Fails when an entry
// cannot be placed at all (an unsafe name) or the comparison itself failed.
Result<ManifestComparison> compareWithManifest(const documents::Manifest& manifest, const std::string& installPath,
                                               const KnownDigests& known, KnownDigests& found,
                                               const WorkSpreader& spread);

// Where the manifest path goes under `installPath`, by the extraction's name rules.
std::optional<std::string> manifestTarget(const std::string& path, const std::string& installPath);

}  // namespace quivex::store
