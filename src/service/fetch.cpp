#include "service/fetch.h"

#include <cstdint>
#include <string>
#include <utility>

#include "documents/value_end_scanner.h"
#include "service/document_connection.h"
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
    std::int64_t announcedLength = -1;
    const auto onHead = [&](const ResponseHead& head) {
        announcedLength = head.contentLength;
        return true;
    };
    auto response = fetchDocument(serviceUrl(path), onHead, [&](std::string_view chunk) {
        body.append(chunk);
        if (wholeBody || scanner.feed(chunk) == 0) return true;
        // Stopping early costs the kept connection; when the whole body is
        // here anyway, the transfer may as well end by itself.
        return std::cmp_equal(body.size(), announcedLength);
    });
    if (!response) return response.error();
    if (auto refused = checkReleaseDocument(path, body)) return *refused;
    return parse(body);
}

}  // namespace

Result<documents::VersionInfo> getRemoteVersion() { return fetchFirstValue(kVersionPath, documents::parseVersionInfo); }

Result<documents::LauncherInfo> getRemoteLauncherInfo() { return fetchFirstValue(kLauncherInfoPath, documents::parseLauncherInfo); }

Result<documents::Manifest> getManifest() {
    std::string body;
    auto response = fetchDocument(serviceUrl(kManifestPath), [&body](std::string_view chunk) {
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
