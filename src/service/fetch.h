#pragma once
// The update server's three documents, fetched fresh on every call over the
// documents' kept connection (document_connection.h). The status code is not examined: whatever body comes is
// decoded, so an error page fails as a decoding error and a JSON error object
// reads as a record of empty fields. With release keys in force (see
// release_trust.h) a document is decoded only once its signature is accepted;
// a refused one gives an error of kind notSigned.

#include "documents/documents.h"
#include "util/result.h"

namespace quivex::service {

// Reads the body only up to the end of its first JSON value.
Result<documents::VersionInfo> getRemoteVersion();
Result<documents::LauncherInfo> getRemoteLauncherInfo();

// Reads the whole body, then parseManifest.
Result<documents::Manifest> getManifest();

// With release keys in force: true when the version or the manifest document
// the server offers now is refused for its signature. Always false without keys.
bool publishedReleaseRefused();

}  // namespace quivex::service
