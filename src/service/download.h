#pragma once
// Streams one address into one file with progress reports: the package download.

#include <chrono>
#include <functional>
#include <string>

#include "util/result.h"

namespace quivex::service {

// (fraction 0..1, bytes so far, total announced or -1). The fraction is 0 when
// no length was announced.
using ProgressCallback = std::function<void(double fraction, double downloaded, double total)>;

// Reports are spaced by strictly more than this, counted from the end of the previous one.
inline constexpr std::chrono::milliseconds kProgressInterval{150};
// A download with no byte arriving for this long gives up.
inline constexpr std::chrono::seconds kDownloadStallLimit{60};

struct ResponseHead;

struct DownloadOptions {
    std::chrono::milliseconds stallLimit = kDownloadStallLimit;
    // Told the accepted response's head once `dest` has been created.
    std::function<void(const ResponseHead&)> onResponse = {};
};

// GET `url` (no overall time limit) and write the body to `dest`, created or
// truncated with bits 0666 once the final status is known to be 200; any other
// status gives the error "HTTP <status>" and leaves `dest` untouched. After the
// last byte one final report follows: (1, size, size), or (0, size, -1) without
// an announced length. A partial file is left behind on a failed transfer.
MaybeError downloadFile(const std::string& url, const std::string& dest, const ProgressCallback& onProgress,
                        const DownloadOptions& options = {});

}  // namespace quivex::service
