/*
 * Finds the installation directory and keeps the launcher's small state files in it. Writes go
 * through writeFile, and the save and record functions drop its error, so a failed save shows only
 * at the next read. Reading the launcher config or the digest falls back to a default client or
 * empty text, while loading the manifest reports an Error. A manifest load runs in three steps:
 * read and hash the raw bytes, compare the hash with the expected one, then parse.
 */
#include "store/state_files.h"

#include "build_config.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"
#include "store/owned_names.h"
#include "text/utf8.h"

namespace quivex::store {

namespace {

constexpr unsigned kStateFilePermissions = 0644;
constexpr const char* kDefaultClient = "cip";

std::string localManifestPath(const std::string& installPath) {
    return platform::joinPath(installPath, "manifest.json");
}

}  // namespace

std::string getInstallPath() { return installPathForBuildMode(build::buildMode); }

std::string installPathForBuildMode(std::string_view buildMode) {
    if (build::isTestMode(buildMode)) {
        // Without a known executable path, test mode falls through to the profile folder below.
        if (auto exe = platform::executablePath()) {
            auto resolved = platform::resolveSymlinks(*exe);
            return platform::parentPath(resolved ? *resolved : *exe);
        }
    }
    const std::string home = platform::homeDirectory();
    if (home.empty()) return platform::kHomelessInstallPath;
    return platform::joinPath(platform::joinPath(home, "Documents"), "Quivex");
}

std::string readFile(const std::string& path) {
    auto content = platform::readWholeFile(path);
    if (!content) return "";
    // trimSpace returns a view into content, so the text is copied before content goes out of
    // scope.
    return std::string(text::trimSpace(*content));
}

MaybeError writeFile(const std::string& path, const std::string& content) {
    return platform::replaceFileDurably(path, content, kStateFilePermissions);
}

bool fileExists(const std::string& path) { return platform::fileStatus(path).ok(); }

std::string launcherConfigPath(const std::string& installPath) {
    return platform::joinPath(installPath, "launcher-config.json");
}

std::string loadLauncherConfig(const std::string& installPath) {
    auto content = platform::readWholeFile(launcherConfigPath(installPath));
    if (!content) return kDefaultClient;
    auto config = documents::parseLauncherConfig(*content);
    // A missing file, one that does not parse and one with an empty Client all give the default
    // client, so callers always get a name.
    if (!config || config->Client.empty()) return kDefaultClient;
    return config->Client;
}

void saveLauncherConfig(const std::string& installPath, const documents::LauncherConfig& cfg) {
    (void)writeFile(launcherConfigPath(installPath), documents::encodeLauncherConfig(cfg));
}

Result<KeptManifestBytes> readKeptManifest(const std::string& installPath) {
    auto content = platform::readWholeFile(localManifestPath(installPath));
    if (!content) return content.error();
    // Braces evaluate their members from left to right, so the hash is taken before the bytes are
    // moved out. Swapping the two members would hash a moved-from string.
    return KeptManifestBytes{sha256Text(*content), std::move(content.value())};
}

Result<documents::Manifest> parseKeptManifest(std::string_view bytes) {
    auto manifest = documents::parseManifest(bytes);
    if (!manifest) return manifest.error();
    // Kept by an older launcher: a copy listing the launcher's own files would ask for endless repairs.
    if (firstLauncherOwnedName(manifest->Files)) return Error{"the kept manifest lists a launcher file"};
    return manifest;
}

Result<documents::Manifest> loadLocalManifest(const std::string& installPath,
                                              const std::string& boundDigest) {
    auto kept = readKeptManifest(installPath);
    if (!kept) return kept.error();
    // An empty boundDigest skips the check. Otherwise the comparison is of exact text, so the
    // digest must be written the way sha256Text writes it.
    if (!boundDigest.empty() && kept->sha256 != boundDigest)
        return Error{"the kept manifest belongs to another release"};
    return parseKeptManifest(kept->bytes);
}

void saveLocalManifest(const std::string& installPath, std::string_view manifestBytes) {
    // Most starts fetch the copy already kept: rewriting it would only cost a flush.
    const auto kept = platform::readWholeFile(localManifestPath(installPath));
    // Compares the untrimmed bytes, not readFile's text: a copy differing only in outer white
    // space has another SHA-256 and must be replaced.
    if (kept && *kept == manifestBytes) return;
    (void)writeFile(localManifestPath(installPath), std::string(manifestBytes));
}

std::string installedManifestDigest(const std::string& installPath) {
    return readFile(platform::joinPath(installPath, kInstalledManifestDigestFileName));
}

void recordInstalledManifestDigest(const std::string& installPath, const std::string& digest) {
    const std::string path = platform::joinPath(installPath, kInstalledManifestDigestFileName);
    // An empty digest removes the file, so that the digest of an earlier release does not stay
    // behind and get read as this one's. An unchanged digest is not written again.
    if (digest.empty()) {
        (void)platform::removeFile(path);
    } else if (readFile(path) != digest) {
        (void)writeFile(path, digest);
    }
}

}  // namespace quivex::store
