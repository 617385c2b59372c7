/*
 * Ties a detached signature to one named release document. Signing puts the name, serial, time and
 * expiry into the trusted comment. Checking verifies the signature first and reads that comment
 * only afterwards, since until then its fields are unproven; the first test that fails decides the
 * error.
 */
#include "signing/release_signature.h"

namespace quivex::signing {
namespace {

Error refused(std::string_view document, const std::string& why) {
    return Error{std::string(document) + ": " + why, ErrorKind::notSigned};
}

}  // namespace

Result<CheckedSignature> checkReleaseSignature(std::string_view document, std::string_view body,
                                               std::string_view signatureText, const std::vector<PublicKey>& keys,
                                               std::uint64_t minimumSerial, std::string_view now) {
    auto verified = verifySignature(body, signatureText, keys);
    if (!verified) return refused(document, verified.error().message);
    auto stamp = parseReleaseStamp(verified->trustedComment);
    if (!stamp) return refused(document, "the signature is not a release signature");
    if (stamp->file != document) return refused(document, "the signature belongs to " + stamp->file);
    // An equal serial passes, so the current release can be checked again: with 12 as the minimum,
    // 12 and 13 pass and 11 is refused.
    if (stamp->serial < minimumSerial) {
        return refused(document, "release serial " + std::to_string(stamp->serial) + " is older than the " +
                                     std::to_string(minimumSerial) + " already accepted");
    }
    // Times are compared as text, which works because parseReleaseStamp lets only fixed-width
    // expiries through.
    if (!stamp->expires.empty() && stamp->expires <= now)
        return Error{std::string(document) + ": expired at " + stamp->expires, ErrorKind::expired};
    return CheckedSignature{std::move(stamp.value()), verified->key};
}

std::string signReleaseDocument(const SecretKey& key, std::string_view document, std::string_view body,
                                std::uint64_t serial, const std::string& expires) {
    const ReleaseStamp stamp{std::string(document), serial, currentStampTime(), expires};
    return signMessage(key, body, formatReleaseStamp(stamp));
}

std::string signReleaseDocument(const std::vector<const SecretKey*>& keys, std::string_view document,
                                std::string_view body, std::uint64_t serial, const std::string& expires) {
    std::string signatures;
    // Each call reads the clock again, so the signing times may differ between signatures.
    for (const SecretKey* key : keys) signatures += signReleaseDocument(*key, document, body, serial, expires);
    return signatures;
}

}  // namespace quivex::signing
