#include "store/asset_mirror.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"

namespace quivex::store {
namespace {

// Metadata of the asset folder that the alternate client must not see.
constexpr std::array<std::string_view, 9> kOtcAssetMetaSkip = {
    "assets.json", "assets.json.sha256", "installed-manifest.json",
    "manifest.json", "package.json", "partial.package.json.version",
    "version.txt", "default", "quivex.ico",
};
// Rewritten in place by the client, so its size says nothing.
constexpr std::string_view kCatalogFile = "catalog-content.json";

constexpr unsigned kDirectoryPermissions = 0755;
constexpr unsigned kTemporaryFilePermissions = 0666;

bool isMetaFile(const std::string& lowerName) {
    return std::find(kOtcAssetMetaSkip.begin(), kOtcAssetMetaSkip.end(), lowerName) != kOtcAssetMetaSkip.end();
}

bool isUpToDate(const std::string& lowerName, const std::string& src, const std::string& dst) {
    if (lowerName == kCatalogFile) return false;
    auto source = platform::fileStatus(src);
    auto mirror = platform::fileStatus(dst);
    return source && mirror && source->size == mirror->size;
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
    return platform::renameReplacing(tmp, dst);
}

void replicateOTCAssets(const std::string& installPath, const StatusSink& setStatus) {
    if (!platform::fileStatus(platform::joinPath(installPath, "otc"))) return;
    const std::string srcDir = platform::joinPath(installPath, "assets");
    auto sources = platform::listDirectory(srcDir);
    if (!sources) return;
    const std::string dstDir = platform::joinPath(installPath, "otc/data/things/1511");
    if (platform::createDirectories(dstDir, kDirectoryPermissions)) return;

    std::set<std::string> valid;
    bool announced = false;
    for (const platform::DirectoryEntry& entry : *sources) {
        if (entry.isDirectory) continue;
        const std::string lowerName = platform::toLowerAscii(entry.name);
        if (isMetaFile(lowerName)) continue;
        valid.insert(entry.name);
        const std::string src = platform::joinPath(srcDir, entry.name);
        const std::string dst = platform::joinPath(dstDir, entry.name);
        if (isUpToDate(lowerName, src, dst)) continue;
        if (!announced && setStatus) {
            setStatus("Preparando assets do OTClient...");
            announced = true;
        }
        (void)copyFileAtomic(src, dst);
    }

    auto mirrored = platform::listDirectory(dstDir);
    if (!mirrored) return;
    for (const platform::DirectoryEntry& entry : *mirrored) {
        if (entry.isDirectory || valid.contains(entry.name)) continue;
        (void)platform::removeFile(platform::joinPath(dstDir, entry.name));
    }
}

}  // namespace quivex::store
