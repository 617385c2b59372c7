/*
 * Checks that the documents and the package in a release folder belong together.
 * checkReleaseBinding starts from the version document: it ties the manifest bytes to it by
 * digest, compares the package's size, and only then parses the manifest.
 * checkManifestAgainstPackage next opens the ZIP and looks up, measures and hashes each listed
 * file. The first mismatch ends the check with an error, and nullopt means that none was found.
 */
#include "tool/release_binding.h"

#include <zip.h>

#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"
#include "store/owned_names.h"
#include "store/sha256.h"

namespace quivex::tool {
namespace {

// The archive is only read, so it is discarded instead of closed with zip_close, which is the call
// that writes changes back.
struct ArchiveClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// The SHA-256 of the entry's bytes as extraction writes them.
Result<std::string> entryDigest(zip_t* archive, zip_uint64_t index) {
    // The entry is closed when this function returns, before the caller's archive handle goes.
    std::unique_ptr<zip_file_t, EntryClose> entry(zip_fopen_index(archive, index, 0));
    if (!entry) return Error{zip_strerror(archive)};
    store::Sha256 sha;
    char buffer[1 << 16];
    for (;;) {
        // Zero marks the end of the entry and a negative count a read error, which must be caught
        // before the cast to size_t would turn it into a huge length.
        const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
        if (got < 0) return Error{zip_file_strerror(entry.get())};
        if (got == 0) break;
        sha.update(buffer, static_cast<std::size_t>(got));
    }
    store::Sha256Digest digest;
    if (!sha.finish(digest)) return Error{"SHA-256 failed"};
    return store::digestText(digest);
}

MaybeError checkManifestAgainstPackage(const std::string& packagePath, const documents::Manifest& manifest) {
    int code = 0;
    std::unique_ptr<zip_t, ArchiveClose> archive(zip_open(packagePath.c_str(), ZIP_RDONLY, &code));
    if (!archive) return Error{packagePath + ": not a readable ZIP"};
    if (manifest.Entries.empty()) return Error{"manifest.json lists no file with its digest"};
    for (const documents::ManifestEntry& file : manifest.Entries) {
        const std::string name = platform::slashedPath(file.Path);
        if (store::isLauncherOwnedName(name))
            return Error{"manifest.json lists " + name + ", a launcher file"};
        // The raw flag compares the name bytes as the ZIP stores them, with no character set
        // conversion.
        const zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        if (index < 0 || zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0)
            return Error{name + ": listed in manifest.json but not in the package"};
        // The recorded size is compared first, so a plain mismatch is found without decompressing
        // the entry.
        if (static_cast<std::int64_t>(stat.size) != file.Size)
            return Error{name + ": size in the package differs from manifest.json"};
        auto digest = entryDigest(archive.get(), static_cast<zip_uint64_t>(index));
        if (!digest) return Error{name + ": " + digest.error().message};
        if (*digest != file.Hash) return Error{name + ": SHA-256 in the package differs from manifest.json"};
    }
    return std::nullopt;
}

}  // namespace

MaybeError checkReleaseBinding(const std::string& dir, const documents::VersionInfo& version,
                               const std::string& manifestBytes) {
    if (version.ManifestSha256.empty()) return Error{"version.json names no manifest_sha256"};
    // The digest covers the exact bytes, so the caller must pass the manifest as read, not parsed
    // and written again.
    if (store::sha256Text(manifestBytes) != version.ManifestSha256)
        return Error{"manifest.json is not the one version.json names (manifest_sha256 differs)"};
    const std::string packagePath = platform::joinPath(dir, version.File);
    const auto status = platform::fileStatus(packagePath);
    if (!status) return Error{packagePath + ": " + status.error().message};
    if (static_cast<std::int64_t>(status->size) != version.Size)
        return Error{packagePath + ": size differs from version.json"};
    auto manifest = documents::parseManifest(manifestBytes);
    if (!manifest) return Error{"manifest.json: " + manifest.error().message};
    return checkManifestAgainstPackage(packagePath, *manifest);
}

}  // namespace quivex::tool
