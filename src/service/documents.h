#pragma once
// The update server's documents and the rules by which they are read and
// written. Readers are lenient about keys (any letter case, unknown keys
// skipped, later value wins) and strict about types.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quivex::service {

struct VersionInfo {
    std::string Version;
    std::string File;
    std::int64_t Size = 0;
    std::string URL;
    std::string Changelog;
    std::string ZipSha256;
};

struct ManifestEntry {
    std::string Path;
    std::int64_t Size = 0;
    std::string Hash;
};

struct Manifest {
    std::vector<std::string> Files;
    // False when the object form had no "files" list (absent or null): the
    // local copy then writes null rather than an empty list.
    bool FilesPresent = false;
    std::vector<ManifestEntry> Entries;
};

struct LauncherInfo {
    std::string Version;
    std::string Hash;
    std::int64_t Size = 0;
};

struct LauncherConfig {
    std::string Client;
};

// Stream rule: the first JSON value after leading white space; whatever
// follows it is never examined.
Result<VersionInfo> parseVersionInfo(std::string_view bytes);
Result<LauncherInfo> parseLauncherInfo(std::string_view bytes);

// How many bytes of `bytes` the stream rule needs: the end of the first JSON
// value, or 0 while that value is still incomplete. Lets a reader stop as soon
// as the value has arrived.
std::size_t firstValueEnd(std::string_view bytes);

// Whole-content rule.
Result<LauncherConfig> parseLauncherConfig(std::string_view bytes);
Result<Manifest> parseManifest(std::string_view bytes);

std::string encodeManifest(const Manifest& manifest);
std::string encodeLauncherConfig(const LauncherConfig& config);

}  // namespace quivex::service
