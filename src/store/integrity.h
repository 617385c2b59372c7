#pragma once
// Compares an installation with a manifest.

#include <string>
#include <vector>

#include "documents/documents.h"

namespace quivex::store {

inline constexpr std::size_t kMaxIntegrityProblems = 5;

// The first problems in manifest order, at most kMaxIntegrityProblems; empty
// when the installation matches. With entries, every examined file is checked
// for presence and digest ("PATH (missing)", "PATH (hash mismatch)");
// without, only presence of the listed files (the bare path). Never fails.
// Finding a problem also forgets the installation's known digests: a damaged
// file may still look as it was recorded, and the repair must read it.
std::vector<std::string> checkIntegrity(const std::string& installPath, const documents::Manifest& manifest);

}  // namespace quivex::store
