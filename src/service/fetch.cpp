#include "service/fetch.h"

#include <string>

#include "documents/value_end_scanner.h"
#include "service/http_client.h"
#include "service/release_trust.h"
#include "service/service_settings.h"

namespace quivex::service {
namespace {

// Stream rule: stop reading as soon as the first JSON value is complete. A
// signed document is read whole: the signature covers every byte.
template <class Record>
Result<Record> fetchFirstValue(std::string_view path, Result<Record> (*parse)(std::string_view)) {
    const bool wholeBody = releaseTrust().signaturesRequired;
    std::string body;
    documents::json::ValueEndScanner scanner;
    auto response = getHTTPClient().get(serviceUrl(path), [&](std::string_view chunk) {
        body.append(chunk);
        return wholeBody || scanner.feed(chunk) == 0;
    });
    if (!response) return response.error();
    if (auto refused = checkReleaseDocument(path, body)) return *refused;
    return parse(body);
}

}  // namespace

Result<documents::VersionInfo> getRemoteVersion() { return fetchFirstValue(kVersionPath, documents::parseVersionInfo); }

Result<documents::ReleaseChunks> getReleaseChunks() {
    return fetchFirstValue(kVersionPath, documents::parseReleaseChunks);
}

Result<documents::LauncherInfo> getRemoteLauncherInfo() { return fetchFirstValue(kLauncherInfoPath, documents::parseLauncherInfo); }

Result<documents::Manifest> getManifest() {
    std::string body;
    auto response = getHTTPClient().get(serviceUrl(kManifestPath), [&body](std::string_view chunk) {
        body.append(chunk);
        return true;
    });
    if (!response) return response.error();
    if (auto refused = checkReleaseDocument(kManifestPath, body)) return *refused;
    return documents::parseManifest(body);
}

bool publishedReleaseRefused() {
    if (!releaseTrust().signaturesRequired) return false;
    const auto version = getRemoteVersion();
    if (!version) return version.error().isNotSigned();
    const auto manifest = getManifest();
    return !manifest && manifest.error().isNotSigned();
}

}  // namespace quivex::service
