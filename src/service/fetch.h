#pragma once
// The update server's three documents, fetched fresh on every call through a
// new getHTTPClient(). The status code is not examined: whatever body comes is
// decoded, so an error page fails as a decoding error and a JSON error object
// reads as a record of empty fields.

#include "documents/documents.h"
#include "util/result.h"

namespace quivex::service {

// Reads the body only up to the end of its first JSON value.
Result<documents::VersionInfo> getRemoteVersion();
Result<documents::LauncherInfo> getRemoteLauncherInfo();

// Reads the whole body, then parseManifest.
Result<documents::Manifest> getManifest();

}  // namespace quivex::service
