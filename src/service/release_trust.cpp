#include "service/release_trust.h"

#include <algorithm>
#include <mutex>

#include "build_config.h"
#include "service/document_connection.h"
#include "service/service_settings.h"
#include "signing/release_signature.h"
#include "store/release_serials.h"

namespace quivex::service {
namespace {

// A signature file is a few hundred bytes; anything much longer is not one.
constexpr std::size_t kMaxSignatureBytes = 16 * 1024;
constexpr std::string_view kDownloadsFolder = "/downloads/";

std::mutex trustMutex;

ReleaseTrust& currentTrust() {
    static ReleaseTrust trust = buildReleaseTrust();
    return trust;
}

Result<std::string> fetchSignature(std::string_view servicePath) {
    std::string body;
    bool tooLong = false;
    const std::string url = serviceUrl(std::string(servicePath) + ".minisig");
    auto response = fetchDocument(url, /*maxReceivedBytes=*/0, [&](std::string_view chunk) {
        body.append(chunk);
        tooLong = body.size() > kMaxSignatureBytes;
        return !tooLong;
    });
    if (tooLong) return Error{"signature file too long"};
    if (!response) return response.error();
    return body;
}

}  // namespace

ReleaseTrust releaseTrust() {
    std::lock_guard lock(trustMutex);
    return currentTrust();
}

void setReleaseTrust(ReleaseTrust trust) {
    std::lock_guard lock(trustMutex);
    currentTrust() = std::move(trust);
}

ReleaseTrust buildReleaseTrust() {
    ReleaseTrust trust;
    trust.signaturesRequired = !build::kReleasePublicKeys.empty();
    // Keys the build cannot read leave signatures required and no key to match.
    if (auto keys = signing::parsePublicKeys(build::kReleasePublicKeys)) trust.keys = std::move(keys.value());
    // The build checks the setting's form; should it still not read, no key matches either.
    if (auto floors = signing::parseSerialFloors(build::kReleaseSerialFloors)) {
        trust.serialFloors = std::move(floors.value());
    } else {
        trust.keys.clear();
    }
    return trust;
}

std::string_view releaseDocumentName(std::string_view servicePath) {
    if (servicePath.starts_with(kDownloadsFolder)) servicePath.remove_prefix(kDownloadsFolder.size());
    return servicePath;
}

MaybeError checkReleaseDocument(std::string_view servicePath, std::string_view body) {
    const ReleaseTrust trust = releaseTrust();
    if (!trust.signaturesRequired) return std::nullopt;
    const std::string_view document = releaseDocumentName(servicePath);
    auto signature = fetchSignature(servicePath);
    // A failed connection is no verdict on the release; a missing file comes as an error page and is refused below.
    if (!signature) return signature.error();
    // Check and record under one lock: two tasks never lower each other's serial.
    static std::mutex serialMutex;
    std::lock_guard lock(serialMutex);
    const std::uint64_t accepted =
        trust.installPath.empty() ? 0 : store::acceptedSerial(trust.installPath, document);
    const std::uint64_t floor = std::max(accepted, signing::serialFloor(trust.serialFloors, document));
    auto stamp = signing::checkReleaseSignature(document, body, *signature, trust.keys, floor);
    if (!stamp) return stamp.error();
    if (!trust.installPath.empty()) store::recordAcceptedSerial(trust.installPath, document, stamp->stamp.serial);
    return std::nullopt;
}

}  // namespace quivex::service
