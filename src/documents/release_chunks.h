#pragma once
// What version.json says about the release's chunk index, read apart from
// the version record (whose own fields and printed form stay as they are).

#include <string>
#include <string_view>

#include "util/result.h"

namespace quivex::documents {

struct ReleaseChunks {
    // The SHA-256 of the chunk index's table; empty when the release has no index.
    std::string ChunksSha256;
};

// Stream rule, like parseVersionInfo; other keys are skipped.
Result<ReleaseChunks> parseReleaseChunks(std::string_view bytes);

}  // namespace quivex::documents
