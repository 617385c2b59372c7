/*
 * Reads the version record, the manifest and the highest claimed serial of a published release. A
 * DocumentSource hides whether the bytes come from a folder or over HTTP, so the reading steps are
 * the same for both. The two documents are required and the first failure ends the read, while
 * signatures are optional and only affect the serial.
 */
#include "tool/live_release.h"

#include <algorithm>
#include <functional>

#include "platform/files.h"
#include "platform/paths.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "signing/minisign.h"
#include "signing/release_stamp.h"

namespace quivex::tool {
namespace {

constexpr long kHttpOk = 200;
constexpr long kHttpNotFound = 404;

// A published file's bytes by its path under the downloads folder; notFound when absent.
using DocumentSource = std::function<Result<std::string>(const std::string& relative)>;

DocumentSource folderSource(const std::string& folder) {
    return [folder](const std::string& relative) { return platform::readWholeFile(platform::joinPath(folder, relative)); };
}

// Sets the process-wide endpoint right away. The returned function keeps no address of its own and
// builds each URL from the service settings, so the endpoint must not be changed while the source
// is in use.
DocumentSource serverSource(const std::string& baseUrl, const std::string& caFile) {
    service::setServiceEndpoint({baseUrl, caFile});
    return [](const std::string& relative) -> Result<std::string> {
        const std::string url = service::serviceUrl("/downloads/" + relative);
        std::string body;
        auto status = service::getHTTPClient().get(url, [&](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
        if (!status) return Error{url + ": " + status.error().message};
        // Only this status carries ErrorKind::notFound, so a caller can tell an absent document
        // from a failed request.
        if (*status == kHttpNotFound) return Error{url + ": HTTP 404", ErrorKind::notFound};
        if (*status != kHttpOk) return Error{url + ": HTTP " + std::to_string(*status)};
        return body;
    };
}

// Signature files that cannot be read are skipped, and so are claims whose trusted comment is no
// release stamp. Serials 7, 9 and 8 give 9; no stamp at all gives 0.
std::uint64_t highestClaimedSerial(const DocumentSource& source) {
    std::uint64_t highest = 0;
    for (const char* document : {"version.json", "manifest.json", "launcher/launcher.json"}) {
        auto signature = source(std::string(document) + ".minisig");
        if (!signature) continue;
        for (const signing::SignatureClaim& claim : signing::signatureClaims(*signature)) {
            if (auto stamp = signing::parseReleaseStamp(claim.trustedComment)) highest = std::max(highest, stamp->serial);
        }
    }
    return highest;
}

}  // namespace

Result<LiveRelease> readLiveRelease(const std::string& where, const std::string& caFile) {
    const bool remote = where.starts_with("https://") || where.starts_with("http://");
    const DocumentSource source = remote ? serverSource(where, caFile) : folderSource(where);
    LiveRelease live;
    auto versionBody = source("version.json");
    if (!versionBody) return Error{"the live release: version.json: " + versionBody.error().message};
    auto version = documents::parseVersionInfo(*versionBody);
    if (!version) return Error{"the live release: version.json: " + version.error().message};
    live.version = std::move(version.value());
    auto manifestBody = source("manifest.json");
    if (!manifestBody) return Error{"the live release: manifest.json: " + manifestBody.error().message};
    auto manifest = documents::parseManifest(*manifestBody);
    if (!manifest) return Error{"the live release: manifest.json: " + manifest.error().message};
    live.manifest = std::move(manifest.value());
    live.serial = highestClaimedSerial(source);
    return live;
}

// Looks at version.json alone, so true does not mean that readLiveRelease will succeed: that also
// needs a manifest, and both documents must parse.
bool holdsRelease(const std::string& folder) {
    return platform::fileStatus(platform::joinPath(folder, "version.json")).ok();
}

}  // namespace quivex::tool
