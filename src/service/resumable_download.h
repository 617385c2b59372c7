#pragma once
// The package download, able to continue where an interrupted one stopped.
// While a download runs, a small record beside the file ("<dest>.download")
// names its address, the server's validator (ETag or Last-Modified) and the
// full length. The next download of the same address asks only for the rest
// (Range plus If-Range); any other answer starts over with downloadFile.

#include <cstdint>
#include <optional>
#include <string>

#include "service/download.h"
#include "util/result.h"

namespace quivex::service {

// Like downloadFile, but a partial `dest` with a matching record is
// continued, and a complete one that the server still serves unchanged is
// kept without fetching it again. Progress then counts the whole file.
MaybeError downloadPackage(const std::string& url, const std::string& dest,
                           const ProgressCallback& onProgress);

// The full length that the record of a download of `url` into `dest` names;
// none without a record for that address. It is only the word of the server
// that answered the attempt that wrote it.
std::optional<std::uint64_t> recordedPackageLength(const std::string& dest, const std::string& url);

// Removes `dest` and its record, ignoring failures.
void removePackage(const std::string& dest);

}  // namespace quivex::service
