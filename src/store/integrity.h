#pragma once
// Compares an installation with a manifest.

#include <string>
#include <vector>

#include "documents/documents.h"
#include "store/known_digests.h"

namespace quivex::store {

inline constexpr std::size_t kMaxIntegrityProblems = 5;

// The first problems in manifest order, at most kMaxIntegrityProblems; empty
// when the installation matches. With entries, every examined file is checked
// for presence and digest ("PATH (missing)", "PATH (hash mismatch)");
// without, only presence of the listed files (the bare path). Never fails.
// Finding a problem also forgets the installation's known digests: a damaged
// file may still look as it was recorded, and the repair must read it.
std::vector<std::string> checkIntegrity(const std::string& installPath, const documents::Manifest& manifest);

// Whether the check compares the file of `entry` with its SHA-256; otherwise
// it looks only for the file, or not at all.
bool checkReadsDigestOf(const documents::ManifestEntry& entry);

// What a check may take on trust, and what it learns on the way.
struct IntegrityTrust {
    // A file these records vouch for with the manifest's digest is not read.
    const KnownDigests* known = nullptr;
    // Learns the digest of every file read that matched the manifest.
    KnownDigests* learned = nullptr;
    // The reading threads yield the disk and the processor: nobody waits for this check.
    bool inBackground = false;
};
std::vector<std::string> checkIntegrity(const std::string& installPath, const documents::Manifest& manifest,
                                        const IntegrityTrust& trust);

}  // namespace quivex::store
