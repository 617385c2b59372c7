#include "store/asset_mirror.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/free_space.h"
#include "store/name_set.h"

namespace quivex::store {
namespace {

// Metadata of the asset folder that the alternate client must not see.
constexpr NameSet<9> kOtcAssetMetaSkip = {
    "assets.json", "assets.json.sha256", "installed-manifest.json",
    "manifest.json", "package.json", "partial.package.json.version",
    "version.txt", "default", "quivex.ico",
};
// Rewritten in place by the client, so its size says nothing.
constexpr std::string_view kCatalogFile = "catalog-content.json";

constexpr unsigned kDirectoryPermissions = 0755;
constexpr unsigned kTemporaryFilePermissions = 0666;

using Listing = std::vector<platform::DirectoryEntry>;

// `mirrored` is a listing, so in byte order of the names.
bool isUpToDate(const std::string& lowerName, const platform::DirectoryEntry& source, const Listing& mirrored) {
    if (lowerName == kCatalogFile) return false;
    const auto mirror = std::ranges::lower_bound(mirrored, source.name, {}, &platform::DirectoryEntry::name);
    return mirror != mirrored.end() && mirror->name == source.name && !mirror->isDirectory &&
           mirror->size == source.size;
}

// Other failures stay silent, as ever; a full disk is the player's to mend.
MaybeError reportedFullDisk(const std::string& installPath, std::uint64_t didNotFit,
                            const StatusSink& setStatus) {
    if (didNotFit == 0) return std::nullopt;
    Error error = diskFullError(installPath, didNotFit);
    if (setStatus) setStatus(error.message);
    return error;
}

}  // namespace

MaybeError copyFileAtomic(const std::string& src, const std::string& dst) {
    auto from = platform::File::open(src, platform::OpenMode::read);
    if (!from) return from.error();
    const std::string tmp = dst + ".tmp";
    auto to = platform::File::open(tmp, platform::OpenMode::readWriteCreateTruncate, kTemporaryFilePermissions);
    if (!to) return to.error();
    if (auto error = platform::copyStream(from.value(), to.value())) {
        (void)to.value().close();
        (void)platform::removeFile(tmp);
        return error;
    }
    if (auto error = to.value().close()) {
        (void)platform::removeFile(tmp);
        return error;
    }
    // A rename that fails (a folder in the way) leaves no temporary file behind either.
    if (auto error = platform::renameReplacing(tmp, dst)) {
        (void)platform::removeFile(tmp);
        return error;
    }
    return std::nullopt;
}

MaybeError replicateOTCAssets(const std::string& installPath, const StatusSink& setStatus) {
    if (!platform::fileStatus(platform::joinPath(installPath, "otc"))) return std::nullopt;
    const std::string srcDir = platform::joinPath(installPath, "assets");
    // Sizes from the listings: a ready start reads no file's own metadata.
    auto sources = platform::listDirectory(srcDir, platform::Listing::sizes);
    if (!sources) return std::nullopt;
    const std::string dstDir = platform::joinPath(installPath, "otc/data/things/1511");
    if (auto error = platform::createDirectories(dstDir, kDirectoryPermissions)) {
        return reportedFullDisk(installPath, error->isDiskFull() ? 1 : 0, setStatus);
    }
    auto mirrorListing = platform::listDirectory(dstDir, platform::Listing::sizes);
    const Listing mirrored = mirrorListing ? std::move(mirrorListing).value() : Listing{};

    std::set<std::string> valid;
    bool announced = false;
    std::uint64_t didNotFit = 0;  // bytes of the copies that met a full disk
    for (const platform::DirectoryEntry& entry : *sources) {
        if (entry.isDirectory) continue;
        const std::string lowerName = platform::toLowerAscii(entry.name);
        if (contains(kOtcAssetMetaSkip, lowerName)) continue;
        valid.insert(entry.name);
        if (isUpToDate(lowerName, entry, mirrored)) continue;
        const std::string src = platform::joinPath(srcDir, entry.name);
        const std::string dst = platform::joinPath(dstDir, entry.name);
        if (!announced && setStatus) {
            setStatus("Preparando assets do OTClient...");
            announced = true;
        }
        if (auto error = copyFileAtomic(src, dst); error && error->isDiskFull()) {
            didNotFit += std::max<std::uint64_t>(entry.size, 1);
        }
    }

    // Removing what no longer belongs frees space, so it runs whatever happened above.
    for (const platform::DirectoryEntry& entry : mirrored) {
        if (entry.isDirectory || valid.contains(entry.name)) continue;
        (void)platform::removeFile(platform::joinPath(dstDir, entry.name));
    }
    return reportedFullDisk(installPath, didNotFit, setStatus);
}

}  // namespace quivex::store
