#pragma once
// Lets GoogleTest show records as the JSON the launcher would write for them.

#include <ostream>

#include "documents/documents.h"

namespace quivex::documents {

inline void PrintTo(const VersionInfo& info, std::ostream* out) { *out << encodeVersionInfo(info); }
inline void PrintTo(const LauncherInfo& info, std::ostream* out) { *out << encodeLauncherInfo(info); }
inline void PrintTo(const LauncherConfig& config, std::ostream* out) { *out << encodeLauncherConfig(config); }
inline void PrintTo(const Manifest& manifest, std::ostream* out) {
    *out << encodeManifest(manifest) << (manifest.FilesPresent ? "" : " (no files list)");
}

}  // namespace quivex::documents
