#pragma once
// Publishes a client release as the update server serves it, into OUT:
//   the package (a ZIP of the client folder in name order, deflated, with Unix
//   modes and a fixed time, so the same input gives the same bytes),
//   manifest.json listing every file with its size and SHA-256,
//   version.json naming the package with its size and SHA-256, and the
//   manifest's SHA-256,
//   with a launcher: launcher/Quivex-Launcher.exe and launcher/launcher.json,
//   with a key: DOCUMENT.minisig beside each document, all of one serial.
// A client folder holding a name the launcher keeps for itself in the
// installation (owned_names.h) is refused before anything is written.

#include <cstdint>
#include <string>

#include "signing/minisign.h"
#include "util/result.h"

namespace quivex::tool {

struct ReleaseInput {
    std::string clientDir;
    std::string version;
    std::string outDir;
    std::string packageUrl;
    std::string changelog;
    std::string launcherExe;                  // empty: no launcher files
    const signing::SecretKey* key = nullptr;  // null: no signatures
    std::uint64_t serial = 0;
    // Above 0: version.json's signature expires this many days from now.
    std::uint32_t validForDays = 0;
};

MaybeError publishRelease(const ReleaseInput& input);

// Signs the document at `relativePath` under `outDir` (its bytes as they are
// on disk) into relativePath + ".minisig", expiring at `expires` (a stamp
// time) when not empty.
MaybeError signPublishedDocument(const std::string& outDir, const std::string& relativePath,
                                 const signing::SecretKey& key, std::uint64_t serial,
                                 const std::string& expires = "");

}  // namespace quivex::tool
