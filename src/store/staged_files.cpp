/*
 * Checks a staging folder against the planned manifest entries, then moves the checked files into
 * the installation. checkStagedFiles lists the folder, compares names, sizes and digests, and
 * returns a list only when every file passed and no planned one is absent. placeStagedFiles takes
 * that list and renames file by file, using the status read during the check to tell whether the
 * file now at the target is the same one.
 */
#include "store/staged_files.h"

#include <unordered_map>

#include "platform/paths.h"
#include "store/changed_entries.h"
#include "store/entry_filter.h"
#include "store/file_hash.h"

namespace quivex::store {
namespace {

// Every file under `root`, as ("a/b" name, full path), folders walked depth first.
Result<std::vector<std::pair<std::string, std::string>>> filesUnder(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> files;
    // Folder names are relative to `root`, and the empty one stands for `root` itself. The last
    // folder added is listed next.
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
        const std::string relative = std::move(folders.back());
        folders.pop_back();
        const std::string full = relative.empty() ? root : platform::joinPath(root, relative);
        auto entries = platform::listDirectory(full);
        if (!entries) return entries.error();
        for (const platform::DirectoryEntry& entry : entries.value()) {
            std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
            if (entry.isDirectory) {
                folders.push_back(std::move(name));
            } else {
                files.emplace_back(name, platform::joinPath(root, name));
            }
        }
    }
    return files;
}

}  // namespace

Result<std::vector<StagedFile>> checkStagedFiles(const std::string& stagingPath,
                                                 const std::vector<const documents::ManifestEntry*>& planned,
                                                 const ProvenFiles& proven) {
    std::unordered_map<std::string, const documents::ManifestEntry*> byName;
    // Slashed paths are needed to match the names filesUnder builds. If two entries share a path,
    // the first is kept.
    for (const documents::ManifestEntry* entry : planned) byName.emplace(platform::slashedPath(entry->Path), entry);
    auto files = filesUnder(stagingPath);
    if (!files) return files.error();
    std::vector<StagedFile> checked;
    FileHasher hasher;
    for (auto& [name, path] : files.value()) {
        const auto found = byName.find(name);
        if (found == byName.end()) return Error{"not planned: " + name};
        const documents::ManifestEntry& entry = *found->second;
        // What is left in the map after the loop was planned but not found. `entry` refers to the
        // caller's object, not to the map's node, so it stays valid.
        byName.erase(found);
        const auto status = platform::fileStatus(path);
        if (!status || status->size != static_cast<std::uint64_t>(entry.Size)) return Error{"wrong size: " + name};
        const auto known = proven.find(name);
        // The recorded digest is reused only if all three fields match; a different change time
        // alone gets the file hashed again.
        const bool unchanged = known != proven.end() && known->second.status.identity == status->identity &&
                               known->second.status.changeTime == status->changeTime &&
                               known->second.status.size == status->size;
        const auto digest = unchanged ? Result<std::string>(known->second.digest) : hasher.hash(path);
        if (!digest || *digest != entry.Hash) return Error{"digest mismatch: " + name};
        // The result points at the caller's manifest entries, which must outlive it.
        checked.push_back({&entry, name, path, *status});
    }
    if (!byName.empty()) return Error{"not written: " + byName.begin()->first};
    return checked;
}

MaybeError placeStagedFiles(const std::vector<StagedFile>& files, const std::string& installPath,
                            std::vector<StagedFile>& moved) {
    for (const StagedFile& file : files) {
        const auto target = manifestTarget(file.name, installPath);
        if (!target) return Error{"unplaceable: " + file.name};
        if (isKeptByName(*target)) continue;
        if (auto error = platform::createDirectories(platform::parentPath(*target))) return error;
        // A failure ends the loop here, and files renamed before it stay in place.
        if (auto error = platform::renameReplacing(file.staged, *target)) return error;
        StagedFile placed = file;
        const auto status = platform::fileStatus(*target);
        // The move changes the change time, not the file; anything else means another file.
        if (!status || status->identity != file.status.identity || status->size != file.status.size) continue;
        placed.status = *status;
        // A file whose new status could not be read or did not match is not listed, yet the loop
        // goes on without an error.
        moved.push_back(std::move(placed));
    }
    return std::nullopt;
}

}  // namespace quivex::store
