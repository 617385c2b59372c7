#pragma once
// Publishes a client release as the update server serves it, into OUT:
//   the package (a ZIP of the client folder in name order, deflated, with Unix
//   modes and a fixed time, so the same input gives the same bytes),
//   version.json naming it with its size and SHA-256,
//   manifest.json listing every file with its size and SHA-256,
//   with a launcher: launcher/Quivex-Launcher.exe and launcher/launcher.json,
//   with a key: DOCUMENT.minisig beside each document, all of one serial.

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
};

MaybeError publishRelease(const ReleaseInput& input);

// Signs the document at `relativePath` under `outDir` (its bytes as they are
// on disk) into relativePath + ".minisig".
MaybeError signPublishedDocument(const std::string& outDir, const std::string& relativePath,
                                 const signing::SecretKey& key, std::uint64_t serial);

}  // namespace quivex::tool
