#include "service/fetch.h"

#include <cstdint>
#include <string>
#include <utility>

#include "documents/value_end_scanner.h"
#include "service/document_connection.h"
#include "service/release_trust.h"
#include "service/service_settings.h"
#include "store/file_hash.h"
#include "store/owned_names.h"

namespace quivex::service {
namespace {

// The body, decoded, up to `maxBytes` on the wire and in memory.
// `enough` says when the rest need not be read.
template <class Enough>
Result<std::string> fetchBody(std::string_view path, std::int64_t maxBytes, Enough enough) {
    std::string body;
    bool tooLong = false;
    std::int64_t announcedLength = -1;
    const auto onHead = [&](const ResponseHead& head) {
        announcedLength = head.contentLength;
        return true;
    };
    auto response = fetchDocument(serviceUrl(path), maxBytes, onHead, [&](std::string_view chunk) {
        // Decoded bytes count too: a small gzip body may inflate without end.
        tooLong = static_cast<std::int64_t>(body.size() + chunk.size()) > maxBytes;
        if (tooLong) return false;
        body.append(chunk);
        // Stopping early costs the kept connection; when the whole body is
        // here anyway, the transfer may as well end by itself.
        return !enough(chunk) || std::cmp_equal(body.size(), announcedLength);
    });
    if (tooLong) return Error{std::string(path) + ": longer than " + std::to_string(maxBytes) + " bytes"};
    if (!response) return response.error();
    if (auto refused = checkReleaseDocument(path, body)) return *refused;
    return body;
}

// Stream rule: stop reading as soon as the first JSON value is complete. A
// signed document is read whole: the signature covers every byte.
template <class Record>
Result<Record> fetchFirstValue(std::string_view path, Result<Record> (*parse)(std::string_view)) {
    const bool wholeBody = releaseTrust().signaturesRequired;
    documents::json::ValueEndScanner scanner;
    auto body = fetchBody(path, kMaxVersionDocumentBytes,
                          [&](std::string_view chunk) { return !wholeBody && scanner.feed(chunk) != 0; });
    if (!body) return body.error();
    return parse(*body);
}

Result<std::string> fetchManifestBytes() {
    return fetchBody(kManifestPath, kMaxManifestBytes, [](std::string_view) { return false; });
}

}  // namespace

Result<documents::VersionInfo> getRemoteVersion() { return fetchFirstValue(kVersionPath, documents::parseVersionInfo); }

namespace {

Result<PublishedRelease> parsePublishedRelease(std::string_view bytes) {
    auto version = documents::parseVersionInfo(bytes);
    if (!version) return version.error();
    auto chunks = documents::parseReleaseChunks(bytes);
    if (!chunks) return chunks.error();
    return PublishedRelease{std::move(version.value()), std::move(chunks.value())};
}

}  // namespace

Result<PublishedRelease> getPublishedRelease() { return fetchFirstValue(kVersionPath, parsePublishedRelease); }

Result<documents::LauncherInfo> getRemoteLauncherInfo() { return fetchFirstValue(kLauncherInfoPath, documents::parseLauncherInfo); }

Result<documents::Manifest> getManifest() {
    auto bytes = fetchManifestBytes();
    if (!bytes) return bytes.error();
    return documents::parseManifest(*bytes);
}

Result<ReleaseManifest> getReleaseManifest(const documents::VersionInfo& version) {
    // Unbound, the manifest could belong to any release ever signed.
    if (version.ManifestSha256.empty() && releaseTrust().signaturesRequired)
        return Error{"version.json names no manifest digest"};
    auto bytes = fetchManifestBytes();
    if (!bytes) return bytes.error();
    if (!version.ManifestSha256.empty() && store::sha256Text(*bytes) != version.ManifestSha256)
        return Error{"manifest.json belongs to another release than version.json"};
    auto manifest = documents::parseManifest(*bytes);
    if (!manifest) return manifest.error();
    if (auto owned = store::firstLauncherOwnedName(manifest->Files))
        return Error{*owned, ErrorKind::badManifest};
    return ReleaseManifest{std::move(manifest.value()), std::move(bytes.value())};
}

MaybeError publishedReleaseRefusal() {
    if (!releaseTrust().signaturesRequired) return std::nullopt;
    const auto version = getRemoteVersion();
    if (!version) return version.error().isRefused() ? MaybeError(version.error()) : std::nullopt;
    const auto manifest = getManifest();
    if (!manifest && manifest.error().isRefused()) return manifest.error();
    return std::nullopt;
}

}  // namespace quivex::service
