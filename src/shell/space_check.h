#pragma once
// What the whole-package download still needs on the installation's volume.

#include <cstdint>
#include <string>

namespace quivex::shell {

// The package size that the version document publishes, less what a partial
// package from an earlier attempt at `zipPath` already holds (a resumed
// download keeps it, a fresh one overwrites it); 0 when the document cannot
// be fetched.
std::uint64_t packageDownloadNeed(const std::string& zipPath);

}  // namespace quivex::shell
