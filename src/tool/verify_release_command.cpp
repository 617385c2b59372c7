#include <cstdio>

#include "documents/documents.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "signing/release_signature.h"
#include "signing/serial_floors.h"
#include "store/file_hash.h"
#include "tool/commands.h"
#include "tool/key_files.h"
#include "tool/release_binding.h"
#include "tool/tool_options.h"

namespace quivex::tool {
namespace {

constexpr const char* kSynopsis = "verify-release DIR --public-key FILE [--public-key FILE...]";

// The document's bytes once its signature is accepted, as the launcher takes them.
Result<std::string> signedDocument(const std::string& dir, const std::string& document,
                                   const std::vector<signing::PublicKey>& keys,
                                   signing::SerialFloors& serials) {
    const std::string path = platform::joinPath(dir, document);
    auto body = platform::readWholeFile(path);
    if (!body) return Error{document + ": " + body.error().message};
    auto signature = platform::readWholeFile(path + ".minisig");
    if (!signature) return Error{document + ": no signature (" + signature.error().message + ")"};
    auto stamp = signing::checkReleaseSignature(document, *body, *signature, keys, 0);
    if (!stamp) return stamp.error();
    std::printf("%s: signed, serial %llu, %s%s\n", document.c_str(),
                static_cast<unsigned long long>(stamp->serial), stamp->time.c_str(),
                stamp->expires.empty() ? "" : (", expires " + stamp->expires).c_str());
    serials[document] = stamp->serial;
    return std::move(body.value());
}

// The file the signed document names must carry the digest it gives.
MaybeError checkDigest(const std::string& path, const std::string& expected) {
    auto digest = store::hashFileSHA256(path);
    if (!digest) return Error{path + ": " + digest.error().message};
    if (*digest != expected) return Error{path + ": SHA-256 differs from the signed document"};
    return std::nullopt;
}

MaybeError verifyRelease(const std::string& dir, const std::vector<signing::PublicKey>& keys,
                         signing::SerialFloors& serials) {
    auto versionBody = signedDocument(dir, "version.json", keys, serials);
    if (!versionBody) return versionBody.error();
    auto version = documents::parseVersionInfo(*versionBody);
    if (!version) return Error{"version.json: " + version.error().message};
    if (auto error = checkDigest(platform::joinPath(dir, version->File), version->ZipSha256)) return error;

    auto manifestBody = signedDocument(dir, "manifest.json", keys, serials);
    if (!manifestBody) return manifestBody.error();
    if (auto error = checkReleaseBinding(dir, *version, *manifestBody)) return error;

    const std::string launcherDir = platform::joinPath(dir, "launcher");
    if (!platform::fileStatus(platform::joinPath(launcherDir, "launcher.json"))) return std::nullopt;
    auto launcherBody = signedDocument(dir, "launcher/launcher.json", keys, serials);
    if (!launcherBody) return launcherBody.error();
    auto launcher = documents::parseLauncherInfo(*launcherBody);
    if (!launcher) return Error{"launcher/launcher.json: " + launcher.error().message};
    return checkDigest(platform::joinPath(launcherDir, "Quivex-Launcher.exe"), launcher->Hash);
}

}  // namespace

int runVerifyRelease(const Arguments& args) {
    Arguments rest = args;
    const auto keyFiles = takeRepeatedOption(rest, "public-key");
    if (rest.size() != 1 || rest[0].starts_with("--") || keyFiles.empty()) return usageError(kSynopsis);
    auto keys = readPublicKeys(keyFiles);
    if (!keys) {
        std::fprintf(stderr, "quivex-tool verify-release: %s\n", keys.error().message.c_str());
        return 1;
    }
    signing::SerialFloors serials;
    if (auto error = verifyRelease(rest[0], *keys, serials)) {
        std::fprintf(stderr, "quivex-tool verify-release: refused: %s\n", error->message.c_str());
        return 1;
    }
    std::puts("release verified");
    // The build setting that makes launchers built now refuse anything older.
    std::printf("QUIVEX_RELEASE_SERIAL_FLOORS=\"%s\"\n", signing::formatSerialFloors(serials).c_str());
    return 0;
}

}  // namespace quivex::tool
