#pragma once
// Files fetched for a ranged update wait in a staging folder inside the
// installation (so moving them is a rename on the same volume) until each is
// proven to be the manifest's file of its name; only then do they replace
// the installed ones.

#include <string>
#include <unordered_map>
#include <vector>

#include "documents/documents.h"
#include "platform/files.h"
#include "util/result.h"

namespace quivex::store {

inline constexpr const char* kStagingFolderName = ".quivex-staging";

struct StagedFile {
    const documents::ManifestEntry* entry = nullptr;
    std::string name;    // the manifest path, "/"-separated
    std::string staged;  // full path in the staging folder
    platform::FileInfo status;
};

// A file this job staged with the SHA-256 of the very bytes it wrote, and
// its status once written: while the status holds, so does the digest, and
// the check need not read the file again.
struct ProvenFile {
    platform::FileInfo status;
    std::string digest;
};
// By manifest path, "/"-separated.
using ProvenFiles = std::unordered_map<std::string, ProvenFile>;

// Every file in `stagingPath`, each under the name it was written with, must
// be one of `planned` and have its size and SHA-256; and every planned file
// must be there. Fails on the first file that is not so. A file of `proven`
// whose status is still the recorded one is taken at its recorded digest.
Result<std::vector<StagedFile>> checkStagedFiles(const std::string& stagingPath,
                                                 const std::vector<const documents::ManifestEntry*>& planned,
                                                 const ProvenFiles& proven = {});

// Moves each checked file over its target in `installPath`; files the
// package never replaces there are left staged. Fails at the first file that
// cannot be moved (a held file, a folder in its place). `moved` receives
// the files in place, with their status there when it is still the file
// that was checked.
MaybeError placeStagedFiles(const std::vector<StagedFile>& files, const std::string& installPath,
                            std::vector<StagedFile>& moved);

}  // namespace quivex::store
