#pragma once
// What the whole-package download still needs on the installation's volume.

#include <cstdint>
#include <string>

namespace quivex::shell {

// The package size the version document publishes (0 when it names none),
// or `answeredLength` when larger, less what a partial package from an
// earlier attempt at `zipPath` already holds. A partial package recorded for
// another address than `url` is removed first, with its record. Before a
// download `answeredLength` is 0: the length a server announced to an earlier
// attempt never counts there, so one wrong answer cannot block every later
// attempt. After a download met a full disk it is the length this attempt's
// answer announced.
std::uint64_t packageDownloadNeed(const std::string& zipPath, const std::string& url,
                                  std::uint64_t answeredLength = 0);

}  // namespace quivex::shell
