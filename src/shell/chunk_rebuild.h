#pragma once
// The part of a delta update that fetches only the changed chunks of large
// files. With a chunk index published beside the package and named in
// version.json, each changed file the index covers is rebuilt into the
// staging folder from the chunks the installation already holds and the
// pieces of the package's deflate stream it lacks. A file whose rebuild
// fails in any way (index, piece, identity, digest) is left out, so the
// update fetches its whole entry as before.

#include <cstdint>
#include <string>
#include <vector>

#include "documents/documents.h"
#include "service/download.h"
#include "shell/delta_install.h"
#include "store/staged_files.h"

namespace quivex::shell {

// The chunk index's address: beside the package.
std::string chunkIndexUrl(const std::string& packageUrl);

struct ChunkRebuildCounts {
    std::uint64_t indexBytes = 0;   // table and sections fetched
    std::uint64_t pieceBytes = 0;   // compressed pieces fetched
    std::uint64_t reusedBytes = 0;  // copied from installed files
    int files = 0;
    // The staged files, each with the digest computed as it was written.
    store::ProvenFiles proven;
};

// Rebuilds what it can of `delta`'s changed files into `stagingPath`, each
// proven by the manifest's SHA-256 and on the disk, and takes them out of
// `delta.plan`.
// `tableDigest` is version.json's chunks_sha256: without it nothing is tried.
ChunkRebuildCounts rebuildFromChunks(PackageDelta& delta, const documents::Manifest& manifest,
                                     const std::string& indexUrl, const std::string& tableDigest,
                                     const std::string& installPath, const std::string& stagingPath,
                                     const service::ProgressCallback& onProgress);

}  // namespace quivex::shell
