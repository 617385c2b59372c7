#pragma once
// What the whole-package download still needs on the installation's volume.

#include <cstdint>
#include <string>

namespace quivex::shell {

// The package size the version document publishes (0 when it names none),
// less what a partial package from an earlier attempt at `zipPath` already
// holds. A partial package recorded for another address than `url` is
// removed first, with its record. The length a server announced to an
// earlier attempt never counts here: one wrong answer must not block every
// later attempt; a resumed download counts it only once the server confirms
// it (resumable_download.h).
std::uint64_t packageDownloadNeed(const std::string& zipPath, const std::string& url);

}  // namespace quivex::shell
