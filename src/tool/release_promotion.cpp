/*
 * Copies a release folder into a live folder file by file. promoteRelease reads the package names
 * from both version.json files, builds the ordered file list, and refuses a package name already
 * in use for other bytes before it changes anything. Each file is then skipped if identical or
 * placed through a temporary copy, and old packages are removed at the end. An error on the way
 * stops the run and leaves the files already placed live.
 */
#include "tool/release_promotion.h"

#include "documents/documents.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"

namespace quivex::tool {
namespace {

constexpr const char* kPackagePrefix = "Quivex-Client";
constexpr const char* kPackageSuffix = ".zip";
constexpr const char* kChunkIndexSuffix = ".chunks";

// A file that cannot be hashed counts as different, so the caller copies it again or refuses the
// package instead of assuming a match.
bool sameBytes(const std::string& a, const std::string& b) {
    auto first = store::hashFileSHA256(a);
    auto second = store::hashFileSHA256(b);
    return first && second && *first == *second;
}

// Copies `from` beside `to`, to the disk, then renames it over `to`.
MaybeError placeAtomically(const std::string& from, const std::string& to) {
    // With no separator find_last_of gives npos, and npos + 1 is 0, so the whole path is the name.
    const std::string name = to.substr(to.find_last_of("/\\") + 1);
    // The temporary file sits in the destination's own folder because a rename can replace a file
    // in one step only within one file system.
    const std::string temporary = platform::joinPath(platform::parentPath(to), ".promoting-" + name);
    auto source = platform::File::open(from, platform::OpenMode::read);
    if (!source) return Error{"cannot read " + from + ": " + source.error().message};
    auto target = platform::File::open(temporary, platform::OpenMode::writeCreateTruncate, 0644);
    if (!target) return Error{"cannot write " + temporary + ": " + target.error().message};
    // Each step runs only if the one before succeeded. Flushing comes before the rename so that
    // the live name does not point at data still waiting to be written, and a failure anywhere
    // removes the temporary copy and leaves `to` as it was.
    MaybeError error = platform::copyStream(source.value(), target.value());
    if (!error) error = target.value().flush();
    if (!error) error = target.value().close();
    if (!error) error = platform::renameReplacing(temporary, to);
    if (error) {
        (void)platform::removeFile(temporary);
        return Error{"cannot place " + to + ": " + error->message};
    }
    return std::nullopt;
}

Result<std::string> livePackage(const std::string& liveDir) {
    auto body = platform::readWholeFile(platform::joinPath(liveDir, "version.json"));
    if (!body) return body.error();
    auto version = documents::parseVersionInfo(*body);
    if (!version) return version.error();
    return version->File;
}

// The package a live file belongs to: itself, or the package its chunk index describes.
std::string owningPackage(const std::string& name) {
    // "Quivex-Client-1.2.zip.chunks" becomes "Quivex-Client-1.2.zip", so an index is kept or
    // removed together with its package. Other names come back unchanged.
    const std::string suffix = std::string(kPackageSuffix) + kChunkIndexSuffix;
    return name.ends_with(suffix) ? name.substr(0, name.size() - std::string_view(kChunkIndexSuffix).size()) : name;
}

// Packages and their chunk indexes other than the new and the previous
// release's: no document names them any more.
void removeOlderPackages(const std::string& liveDir, const std::string& current, const std::string& previous) {
    // Clean-up is optional: if the folder cannot be listed, the old packages stay and the
    // promotion still succeeds.
    auto entries = platform::listDirectory(liveDir);
    if (!entries) return;
    for (const platform::DirectoryEntry& entry : *entries) {
        const std::string package = owningPackage(entry.name);
        // Both the prefix and the suffix must match, so the documents and unrelated files in the
        // live folder are left alone.
        const bool released = !entry.isDirectory && package.starts_with(kPackagePrefix) &&
                              package.ends_with(kPackageSuffix);
        if (released && package != current && package != previous) {
            (void)platform::removeFile(platform::joinPath(liveDir, entry.name));
        }
    }
}

}  // namespace

Result<std::vector<PromotionStep>> promoteRelease(const std::string& releaseDir, const std::string& liveDir) {
    auto package = livePackage(releaseDir);
    if (!package) return Error{"the release's version.json: " + package.error().message};
    // This has to be read before the copy loop, which replaces the live version.json. A live
    // folder without a readable one, as on a first promotion, gives an empty name, which matches
    // no package.
    auto previous = livePackage(liveDir);
    const std::string previousPackage = previous ? *previous : "";

    std::vector<std::string> order = {*package, *package + kChunkIndexSuffix};
    const bool withLauncher = platform::fileStatus(platform::joinPath(releaseDir, "launcher/launcher.json")).ok();
    if (withLauncher) order.push_back("launcher/Quivex-Launcher.exe");
    // Pushing the signature before its document gives manifest.json.minisig, manifest.json,
    // version.json.minisig, version.json, and then the launcher pair if there is one.
    for (const char* document : {"manifest.json", "version.json", "launcher/launcher.json"}) {
        if (std::string(document).starts_with("launcher/") && !withLauncher) continue;
        order.push_back(std::string(document) + ".minisig");
        order.push_back(document);
    }

    // A package name is never reused for other bytes: caches keep it for ever.
    const std::string livePackagePath = platform::joinPath(liveDir, *package);
    // A package already live with the same bytes passes, so promoting the same release again is
    // allowed.
    if (platform::fileStatus(livePackagePath) && !sameBytes(platform::joinPath(releaseDir, *package), livePackagePath)) {
        return Error{liveDir + " already serves another " + *package +
                     "; caches may hold it for ever, so publish the release under a new version"};
    }

    // Made even for a release without a launcher, so the loop below can place files in it without
    // creating folders.
    if (auto error = platform::createDirectories(platform::joinPath(liveDir, "launcher"))) return *error;
    std::vector<PromotionStep> steps;
    for (const std::string& file : order) {
        const std::string from = platform::joinPath(releaseDir, file);
        const std::string to = platform::joinPath(liveDir, file);
        if (!platform::fileStatus(from)) {
            // An unsigned release: its documents go live without signatures,
            // and old ones go; a release without large files has no chunk index.
            if (file.ends_with(".minisig") || file.ends_with(kChunkIndexSuffix)) (void)platform::removeFile(to);
            continue;
        }
        // Comparing the contents first avoids rewriting files that are already in place; they are
        // still listed, as not copied.
        if (platform::fileStatus(to) && sameBytes(from, to)) {
            steps.push_back({file, false});
            continue;
        }
        if (auto error = placeAtomically(from, to)) return *error;
        steps.push_back({file, true});
    }
    // Runs only once all the files are in place, because until then the live version.json may
    // still name an older package.
    removeOlderPackages(liveDir, *package, previousPackage);
    return steps;
}

}  // namespace quivex::tool
