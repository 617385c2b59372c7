#pragma once
// What the whole-package download still needs on the installation's volume.

#include <cstdint>
#include <string>

namespace quivex::shell {

// The package size, less what a partial package from an earlier attempt at
// `zipPath` already holds (a resumed download keeps it, a fresh one
// overwrites it). The size is the larger of the one the version document
// publishes and the length the server announced to an earlier attempt; 0
// when neither is known.
std::uint64_t packageDownloadNeed(const std::string& zipPath);

}  // namespace quivex::shell
