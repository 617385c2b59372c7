#pragma once
// The installation directory and the small state files kept in it.

#include <string>
#include <string_view>

#include "documents/documents.h"
#include "util/result.h"

namespace quivex::store {

// The installation directory for this build's buildMode.
std::string getInstallPath();
// The same for a given buildMode: the running executable's folder (links
// resolved) in "test" mode, else Documents/Quivex in the profile folder, or
// platform::kHomelessInstallPath without one.
std::string installPathForBuildMode(std::string_view buildMode);

// Whole file as text without leading and trailing white space; empty on any failure.
std::string readFile(const std::string& path);
// Permission bits 0644. The file is replaced whole, never truncated in
// place, and is on the disk before it replaces the old one: whatever stops
// the write (a killed process, a full disk, a power cut) leaves the old
// content. Callers that treat it as best effort ignore the error.
MaybeError writeFile(const std::string& path, const std::string& content);
// True when the path can be examined (file or directory).
bool fileExists(const std::string& path);

std::string launcherConfigPath(const std::string& installPath);
std::string loadLauncherConfig(const std::string& installPath);
void saveLauncherConfig(const std::string& installPath, const documents::LauncherConfig& cfg);

// The kept copy of the manifest holds the server's bytes as they came, so
// that their SHA-256 still shows which release they belong to.
struct KeptManifestBytes {
    std::string sha256;  // of `bytes`
    std::string bytes;
};
Result<KeptManifestBytes> readKeptManifest(const std::string& installPath);
// Fails for an unreadable copy, and for one listing a launcher file.
Result<documents::Manifest> parseKeptManifest(std::string_view bytes);
// With `boundDigest`, a copy of other bytes fails like a missing one.
Result<documents::Manifest> loadLocalManifest(const std::string& installPath,
                                              const std::string& boundDigest = "");
void saveLocalManifest(const std::string& installPath, std::string_view manifestBytes);

// The manifest SHA-256 that the installed release's version.json names
// ("manifest-sha256.txt"); empty for a release that named none.
inline constexpr const char* kInstalledManifestDigestFileName = "manifest-sha256.txt";
std::string installedManifestDigest(const std::string& installPath);
void recordInstalledManifestDigest(const std::string& installPath, const std::string& digest);

}  // namespace quivex::store
