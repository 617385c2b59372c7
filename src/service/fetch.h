#pragma once
// The update server's three documents, fetched fresh on every call over the
// documents' kept connection (document_connection.h). The status code is not examined: whatever body comes is
// decoded, so an error page fails as a decoding error and a JSON error object
// reads as a record of empty fields. With release keys in force (see
// release_trust.h) a document is decoded only once its signature is accepted;
// a refused one gives an error of kind notSigned (or expired). Each document
// has a cap on the bytes received and on the bytes decoded; a longer one fails
// like any failed fetch.

#include <cstdint>
#include <string>

#include "documents/documents.h"
#include "documents/release_chunks.h"
#include "util/result.h"

namespace quivex::service {

// Far beyond any real document, small enough that no server can fill the memory.
inline constexpr std::int64_t kMaxVersionDocumentBytes = 256 * 1024;
inline constexpr std::int64_t kMaxManifestBytes = 64 * 1024 * 1024;

// Reads the body only up to the end of its first JSON value.
Result<documents::VersionInfo> getRemoteVersion();
Result<documents::LauncherInfo> getRemoteLauncherInfo();
// One version.json read for both its version record and what it says of the
// chunk index, so that the index is the very release's the record describes.
struct PublishedRelease {
    documents::VersionInfo version;
    documents::ReleaseChunks chunks;
};
Result<PublishedRelease> getPublishedRelease();

// Reads the whole body, then parseManifest.
Result<documents::Manifest> getManifest();

// The manifest of the release that `version` describes, and its bytes as
// received. When `version` names the manifest's SHA-256 the bytes must have
// it; with release keys in force it must name one. A manifest of another
// release fails like one that could not be fetched; one listing a name the
// launcher keeps in the installation fails with kind badManifest.
struct ReleaseManifest {
    documents::Manifest manifest;
    std::string bytes;
};
Result<ReleaseManifest> getReleaseManifest(const documents::VersionInfo& version);

// With release keys in force: the refusal (kind notSigned or expired) of the
// version or the manifest document the server offers now. Always none without keys.
MaybeError publishedReleaseRefusal();

}  // namespace quivex::service
