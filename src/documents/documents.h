#pragma once
// The update server's documents and the rules by which they are read and
// written. Readers are lenient about keys (any letter case, unknown keys
// skipped, later value wins) and strict about types.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quivex::documents {

struct VersionInfo {
    std::string Version;
    std::string File;
    std::int64_t Size = 0;
    std::string URL;
    std::string Changelog;
    std::string ZipSha256;
    // SHA-256 of the release's manifest.json bytes: binds the manifest to this
    // document. Empty in documents published before it existed.
    std::string ManifestSha256 = {};

    bool operator==(const VersionInfo&) const = default;
};

struct ManifestEntry {
    std::string Path;
    std::int64_t Size = 0;
    std::string Hash;

    bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
    std::vector<std::string> Files;
    // False when the object form had no "files" list (absent or null): the
    // local copy then writes null rather than an empty list.
    bool FilesPresent = false;
    std::vector<ManifestEntry> Entries;

    bool operator==(const Manifest&) const = default;
};

struct LauncherInfo {
    std::string Version;
    std::string Hash;
    std::int64_t Size = 0;

    bool operator==(const LauncherInfo&) const = default;
};

struct LauncherConfig {
    std::string Client;

    bool operator==(const LauncherConfig&) const = default;
};

// Stream rule: the first JSON value after leading white space; whatever
// follows it is never examined.
Result<VersionInfo> parseVersionInfo(std::string_view bytes);
Result<LauncherInfo> parseLauncherInfo(std::string_view bytes);

// How many bytes of `bytes` the stream rule needs: the end of the first JSON
// value (or just past a byte that shows no value can follow), 0 while that is
// still undecided. Lets a reader stop as soon as the value has arrived; a
// reader that receives in pieces can feed them to json::ValueEndScanner
// (documents/value_end_scanner.h) instead of rescanning what it already has.
std::size_t firstValueEnd(std::string_view bytes);

// Whole-content rule.
Result<LauncherConfig> parseLauncherConfig(std::string_view bytes);
Result<Manifest> parseManifest(std::string_view bytes);

// Compact JSON; "<", ">", "&", U+2028 and U+2029 are written as \u escapes.
// The array form when `Entries` is not empty, otherwise {"files":[...]} (or
// {"files":null} when the list was absent).
std::string encodeManifest(const Manifest& manifest);
// {"client":"..."}
std::string encodeLauncherConfig(const LauncherConfig& config);
// Every field under its lower-case key, in the order the records declare them.
std::string encodeVersionInfo(const VersionInfo& info);
std::string encodeLauncherInfo(const LauncherInfo& info);

}  // namespace quivex::documents
