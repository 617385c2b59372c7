#pragma once
// After a whole-package extraction: what it wrote is known without reading it
// back, since the extraction computed each file's SHA-256 as it wrote it.

#include <string>
#include <vector>

#include "store/extract.h"

namespace quivex::store {

// Records, for the next comparison, the files of `written` in `installPath`
// with their digests, beside the earlier records that still hold. Two names
// for one file (letter case on Windows) are left out: which digest is its
// own cannot be told. Best effort.
void rememberExtractedFiles(const std::vector<WrittenFile>& written, const std::string& installPath);

}  // namespace quivex::store
