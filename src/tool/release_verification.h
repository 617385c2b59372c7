#pragma once
// The check verify-release makes, for promote to refuse what it refuses.

#include <string>
#include <vector>

#include "signing/minisign.h"
#include "util/result.h"

namespace quivex::tool {

// Every document's signature by one of `keys` (no keys: an unsigned release,
// signatures not read), and the package's and the launcher's digests.
MaybeError verifyReleaseFolder(const std::string& dir, const std::vector<signing::PublicKey>& keys);

}  // namespace quivex::tool
