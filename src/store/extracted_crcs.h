#pragma once
// After a whole-package extraction: what it wrote is known without reading it
// back, since every entry's CRC-32 was checked as it was written.

#include <string>

#include "store/known_crcs.h"

namespace quivex::store {

// Records, for the next comparison, every file of the package at `zipPath`
// that the extraction into `installPath` wrote: those changed since
// `beforeExtraction` was started. Best effort.
void rememberExtractedFiles(const std::string& zipPath, const std::string& installPath,
                            const KnownCrcs& beforeExtraction);

}  // namespace quivex::store
