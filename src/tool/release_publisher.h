#pragma once
// Publishes a client release as the update server serves it, into OUT:
//   the package (a ZIP of the client folder in name order, deflated, with Unix
//   modes and a fixed time, so the same input gives the same bytes),
//   manifest.json listing every file with its size and SHA-256,
//   version.json naming the package with its size and SHA-256, and the
//   manifest's SHA-256,
//   with a launcher: launcher/Quivex-Launcher.exe and launcher/launcher.json,
//   with keys: DOCUMENT.minisig beside each document, a signature by each key
//   one after another, all of one serial.
// A client folder holding a name the launcher keeps for itself in the
// installation (owned_names.h) is refused before anything is written.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "signing/minisign.h"
#include "util/result.h"

namespace quivex::tool {

struct ReleaseInput {
    std::string clientDir;
    std::string version;
    std::string outDir;
    // Ending in "/": the folder the package is served from, and the package
    // is named Quivex-Client-VERSION.zip, a name no other release reuses, so
    // caches may keep it for ever. Otherwise the package's own address.
    std::string packageUrl;
    std::string changelog;
    std::string launcherExe;                  // empty: no launcher files
    std::vector<const signing::SecretKey*> keys;  // none: no signatures
    std::uint64_t serial = 0;
    // While the large files are compressed, then while the package is written.
    std::function<void(const char* step, double fraction)> onProgress;
    // Above 0: version.json's signatures expire this many days from now.
    std::uint32_t validForDays = 0;
};

// The package's file name and address for `input`.
std::string packageName(const ReleaseInput& input);
std::string packageAddress(const ReleaseInput& input);

struct ClientFile {
    std::string full;
    std::string relative;  // "/" between folders
    std::uint64_t size = 0;
};
// The client folder's files in the order the package and the manifest list them.
Result<std::vector<ClientFile>> listClientFiles(const std::string& clientDir);

// Refuses a client folder holding a name the launcher keeps for itself in the
// installation: publish checks it first, and publishRelease again before writing.
MaybeError refuseLauncherOwnedNames(const std::vector<ClientFile>& files);

MaybeError publishRelease(const ReleaseInput& input);

// Signs the document at `relativePath` under `outDir` (its bytes as they are
// on disk) into relativePath + ".minisig", expiring at `expires` (a stamp
// time) when not empty.
MaybeError signPublishedDocument(const std::string& outDir, const std::string& relativePath,
                                 const std::vector<const signing::SecretKey*>& keys, std::uint64_t serial,
                                 const std::string& expires = "");

}  // namespace quivex::tool
