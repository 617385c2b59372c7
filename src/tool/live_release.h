#pragma once
// The release players get now, as publish compares a new one with it: read
// from a folder holding version.json (the live downloads folder, or the last
// release's output), or from an update server's base URL.

#include <cstdint>
#include <string>

#include "documents/documents.h"
#include "util/result.h"

namespace quivex::tool {

struct LiveRelease {
    documents::VersionInfo version;
    documents::Manifest manifest;
    // The highest release serial its signatures claim (unchecked: it only
    // raises the floor for the next one); 0 when it is unsigned.
    std::uint64_t serial = 0;
};

// `where` starting with "https://" or "http://" is a base URL (scheme and
// host, as the launcher's), `caFile` its CA when not the system's.
Result<LiveRelease> readLiveRelease(const std::string& where, const std::string& caFile);

// Whether `folder` holds a published release (its version.json).
bool holdsRelease(const std::string& folder);

}  // namespace quivex::tool
