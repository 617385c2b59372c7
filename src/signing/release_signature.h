#pragma once
// A release document's signature as the launcher and quivex-tool verify-release
// check it, and as quivex-tool publish writes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "signing/minisign.h"
#include "signing/release_stamp.h"
#include "util/result.h"

namespace quivex::signing {

struct CheckedSignature {
    ReleaseStamp stamp;
    KeyId key{};  // whose signature was accepted
};

// Accepts `body` as the document `document` only when `signatureText` is a
// valid signature of it by one of `keys` whose stamp names that document with
// a serial of at least `minimumSerial`. Errors have kind notSigned; a stamp
// whose expiry is not later than `now` (a stamp time) gives kind expired.
Result<CheckedSignature> checkReleaseSignature(std::string_view document, std::string_view body,
                                               std::string_view signatureText, const std::vector<PublicKey>& keys,
                                               std::uint64_t minimumSerial,
                                               std::string_view now = currentStampTime());

// The detached signature of `body` as the document `document` of release
// `serial`, valid until `expires` (a stamp time) when not empty.
std::string signReleaseDocument(const SecretKey& key, std::string_view document, std::string_view body,
                                std::uint64_t serial, const std::string& expires = "");
// Signatures by every key one after another, in the order given, each with
// the same serial and expiry: the first is the one `minisign -V` checks.
std::string signReleaseDocument(const std::vector<const SecretKey*>& keys, std::string_view document,
                                std::string_view body, std::uint64_t serial, const std::string& expires = "");

}  // namespace quivex::signing
