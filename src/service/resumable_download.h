#pragma once
// The package download, able to continue where an interrupted one stopped.
// While a download runs, a small record beside the file ("<dest>.download")
// names its address, the server's validator (ETag or Last-Modified) and the
// full length. The next download of the same address asks only for the rest
// (Range plus If-Range); any other answer starts over with downloadFile.

#include <cstdint>
#include <string>

#include "service/download.h"
#include "util/result.h"

namespace quivex::service {

// Like downloadFile, but a partial `dest` with a matching record is
// continued, and a complete one that the server still serves unchanged is
// kept without fetching it again. Progress then counts the whole file.
MaybeError downloadPackage(const std::string& url, const std::string& dest,
                           const ProgressCallback& onProgress);

// Whether a record of an interrupted download of `url` into `dest` is there.
// Its length is only the server's word until a resumed request confirms it.
bool hasPackageRecordFor(const std::string& dest, const std::string& url);

// Removes `dest` and its record, ignoring failures.
void removePackage(const std::string& dest);

}  // namespace quivex::service
