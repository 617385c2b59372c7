/*
 * Checks a release folder along its chain of digests: version.json first, then the package it
 * names, the manifest bound to it, and last an optional launcher. Documents pass through
 * signedDocument, which hands out their bytes once the signature is accepted, or at once when
 * there are no keys. Results gather in one Verification, which stays partly filled when a check
 * fails, so the text and JSON reports show how far the run got. The command and
 * verifyReleaseFolder share verifyRelease; the latter keeps just the error.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "documents/documents.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "signing/release_signature.h"
#include "signing/serial_floors.h"
#include "store/file_hash.h"
#include "tool/commands.h"
#include "tool/key_files.h"
#include "tool/release_binding.h"
#include "tool/release_verification.h"
#include "tool/tool_options.h"

namespace quivex::tool {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kSynopsis = "verify-release DIR --public-key FILE [--public-key FILE...] [--json]";

// Added only after the signature is accepted, so an unsigned or refused document has no record.
struct SignedDocument {
    std::string name;
    std::uint64_t serial = 0;
    std::string time;
    std::string expires;                 // empty: never
    std::string acceptedKey;             // whose signature the check accepted
    std::vector<std::string> signedBy;   // every key the file carries a signature by
};

// Whether the documents make one release: manifest_sha256, the package's size
// and every manifest file in the package. Not reached when a signature failed.
struct Binding {
    bool checked = false;
    std::string error;  // empty: bound
};

struct Verification {
    std::vector<SignedDocument> documents;
    signing::SerialFloors serials;  // each signed document's serial
    Binding binding;
};

// The document's bytes once its signature is accepted, as the launcher takes them.
Result<std::string> signedDocument(const std::string& dir, const std::string& document,
                                   const std::vector<signing::PublicKey>& keys, Verification& out) {
    const std::string path = platform::joinPath(dir, document);
    auto body = platform::readWholeFile(path);
    if (!body) return Error{document + ": " + body.error().message};
    // Without keys the .minisig is not opened and nothing is recorded, so documents and serials
    // stay empty.
    if (keys.empty()) return std::move(body.value());
    auto signature = platform::readWholeFile(path + ".minisig");
    if (!signature) return Error{document + ": no signature (" + signature.error().message + ")"};
    // The document's name goes in as well as its bytes, the same name signPublishedDocument gives
    // the signer.
    auto checked = signing::checkReleaseSignature(document, *body, *signature, keys, 0);
    if (!checked) return checked.error();
    const signing::ReleaseStamp& stamp = checked->stamp;
    SignedDocument record{document, stamp.serial, stamp.time, stamp.expires, signing::keyIdText(checked->key), {}};
    // Lists the claims found in the signature file. Being listed does not mean being verified; the
    // key that was accepted is in acceptedKey.
    for (const signing::SignatureClaim& claim : signing::signatureClaims(*signature)) {
        record.signedBy.push_back(signing::keyIdText(claim.key));
    }
    out.documents.push_back(std::move(record));
    out.serials[document] = stamp.serial;
    return std::move(body.value());
}

// The file the signed document names must carry the digest it gives.
MaybeError checkDigest(const std::string& path, const std::string& expected) {
    // An exact text comparison: the document must spell the digest as hashFileSHA256 returns it,
    // letter case included.
    auto digest = store::hashFileSHA256(path);
    if (!digest) return Error{path + ": " + digest.error().message};
    if (*digest != expected) return Error{path + ": SHA-256 differs from the signed document"};
    return std::nullopt;
}

// The order matters: a file is hashed or parsed only after the document vouching for it has been
// accepted. The first failure ends the check.
MaybeError verifyRelease(const std::string& dir, const std::vector<signing::PublicKey>& keys, Verification& out) {
    auto versionBody = signedDocument(dir, "version.json", keys, out);
    if (!versionBody) return versionBody.error();
    auto version = documents::parseVersionInfo(*versionBody);
    if (!version) return Error{"version.json: " + version.error().message};
    if (auto error = checkDigest(platform::joinPath(dir, version->File), version->ZipSha256)) return error;

    auto manifestBody = signedDocument(dir, "manifest.json", keys, out);
    if (!manifestBody) return manifestBody.error();
    // Set before the check, so a failed binding is reported as not bound, while an earlier failure
    // leaves it as not reached.
    out.binding.checked = true;
    if (auto error = checkReleaseBinding(dir, *version, *manifestBody)) {
        out.binding.error = error->message;
        return error;
    }

    const std::string launcherDir = platform::joinPath(dir, "launcher");
    // Without launcher.json the release counts as one without a launcher. With it, the document
    // and the executable's digest must pass too.
    if (!platform::fileStatus(platform::joinPath(launcherDir, "launcher.json"))) return std::nullopt;
    auto launcherBody = signedDocument(dir, "launcher/launcher.json", keys, out);
    if (!launcherBody) return launcherBody.error();
    auto launcher = documents::parseLauncherInfo(*launcherBody);
    if (!launcher) return Error{"launcher/launcher.json: " + launcher.error().message};
    return checkDigest(platform::joinPath(launcherDir, "Quivex-Launcher.exe"), launcher->Hash);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// After a failed run this still prints the documents accepted before the failure.
void printText(const Verification& verification) {
    for (const SignedDocument& document : verification.documents) {
        const std::string expires = document.expires.empty() ? "" : ", expires " + document.expires;
        // uint64_t may be unsigned long, which %llu does not match, hence the cast.
        std::printf("%s: signed, serial %llu, %s%s, key %s (signatures by %s)\n", document.name.c_str(),
                    static_cast<unsigned long long>(document.serial), document.time.c_str(), expires.c_str(),
                    document.acceptedKey.c_str(), joined(document.signedBy).c_str());
    }
}

// `error` decides "verified". After a failure, the documents and serial floors cover just what was
// accepted until then.
Json jsonOf(const Verification& verification, const MaybeError& error) {
    Json documents = Json::array();
    for (const SignedDocument& document : verification.documents) {
        documents.push_back({{"document", document.name},
                             {"serial", document.serial},
                             {"time", document.time},
                             {"expires", document.expires.empty() ? Json() : Json(document.expires)},
                             {"key", document.acceptedKey},
                             {"signed_by", document.signedBy}});
    }
    Json binding;  // null: not reached
    if (verification.binding.checked) {
        binding = {{"bound", verification.binding.error.empty()}};
        if (!verification.binding.error.empty()) binding["error"] = verification.binding.error;
    }
    Json out = {{"verified", !error},
                {"documents", documents},
                {"binding", binding},
                {"serial_floors", signing::formatSerialFloors(verification.serials)}};
    if (error) out["error"] = error->message;
    return out;
}

}  // namespace

// An empty `keys` skips the signatures here, while the command below insists on at least one key
// file.
MaybeError verifyReleaseFolder(const std::string& dir, const std::vector<signing::PublicKey>& keys) {
    Verification ignored;
    return verifyRelease(dir, keys, ignored);
}

int runVerifyRelease(const Arguments& args) {
    Arguments rest = args;
    const bool json = takeFlag(rest, "json");
    // Flags and keys are taken out of `rest` first, so the folder alone should remain; a leftover
    // beginning with "--" is an option this command does not know.
    const auto keyFiles = takeRepeatedOption(rest, "public-key");
    if (rest.size() != 1 || rest[0].starts_with("--") || keyFiles.empty()) return usageError(kSynopsis);
    auto keys = readPublicKeys(keyFiles);
    if (!keys) {
        std::fprintf(stderr, "quivex-tool verify-release: %s\n", keys.error().message.c_str());
        return 1;
    }
    Verification verification;
    const MaybeError error = verifyRelease(rest[0], *keys, verification);
    if (json) {
        std::printf("%s\n", jsonOf(verification, error).dump(2).c_str());
    } else {
        printText(verification);
    }
    // Goes to stderr in both modes, so with --json stdout still holds nothing but the report.
    if (error) {
        std::fprintf(stderr, "quivex-tool verify-release: refused: %s\n", error->message.c_str());
        return 1;
    }
    // Left out with --json, where more lines would spoil the single JSON value; the report already
    // carries serial_floors.
    if (!json) {
        std::puts("release verified");
        // The build setting that makes launchers built now refuse anything older.
        std::printf("QUIVEX_RELEASE_SERIAL_FLOORS=\"%s\"\n", signing::formatSerialFloors(verification.serials).c_str());
    }
    return 0;
}

}  // namespace quivex::tool
