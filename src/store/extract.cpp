#include "store/extract.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "archive/zip_entry_mode.h"
#include "archive/zip_file_source.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/volume.h"
#include "store/entry_copy.h"
#include "store/entry_filter.h"
#include "store/extract_workers.h"
#include "store/free_space.h"
#include "store/owned_names.h"
#include "store/state_files.h"
#include "store/stored_entries.h"

namespace quivex::store {
namespace {

// A file held by the client, a bot or an anti-virus scan often frees up within a second or so.
constexpr int kOpenAttempts = 4;
constexpr std::chrono::milliseconds kOpenRetryPause{350};

constexpr unsigned kDirectoryPermissions = 0755;

EntryMode recordedMode(zip_t* archive, zip_uint64_t index, std::string_view name) {
    zip_uint8_t creatorSystem = 0;
    zip_uint32_t attributes = 0;
    EntryMode mode;
    if (zip_file_get_external_attributes(archive, index, 0, &creatorSystem, &attributes) == 0) {
        mode = entryMode(creatorSystem, attributes);
    }
    if (name.ends_with('/')) mode.isDirectory = true;
    return mode;
}

// Not truncated here: over an installation the copy rewrites the old bytes
// in place and cuts the file where the new data ends. A folder never turns
// into a file by waiting, and a full disk is not worth waiting for: both are
// reported at once; any other refusal may be a file held for a moment.
Result<platform::File> openOutput(const std::string& target, unsigned permissions) {
    for (int attempt = 1;; ++attempt) {
        auto file = platform::File::open(target, platform::OpenMode::writeCreate, permissions);
        if (file || file.error().isDiskFull()) return file;
        if (const auto status = platform::fileStatus(target); status && status->isDirectory) {
            return Error{"a folder stands where the file goes: " + target};
        }
        std::this_thread::sleep_for(kOpenRetryPause);
        if (attempt == kOpenAttempts) return file;
    }
}

// Whether the entry's data can be read (a method the reader knows, a sound
// local header), or the reader's error. Checked in archive order, before any
// later entry is touched.
MaybeError checkEntryData(zip_t* archive, zip_uint64_t index) {
    EntryData data(zip_fopen_index(archive, index, 0));
    if (!data) return Error{zip_error_strerror(zip_get_error(archive))};
    return std::nullopt;
}

// Two per core: a copy often waits, on the disk or on the file system's
// journal while a flush commits it, and another one then takes the core.
unsigned copyThreadCount() {
    return std::clamp(2 * std::thread::hardware_concurrency(), 4u, 8u);
}

using Locked = std::vector<std::pair<std::uint64_t, std::string>>;  // (entry index, name)

Error lockedFilesError(const Locked& locked) {
    std::string detail = locked.front().second;
    if (locked.size() > 1) detail += " (+" + std::to_string(locked.size() - 1) + ")";
    return Error{std::to_string(locked.size()) + " arquivo(s) travado(s) pelo antivirus ou pelo cliente/bot [" +
                 detail +
                 "]. Feche o client/Zero Bot e adicione a pasta do Quivex as exclusoes do Windows Defender, "
                 "depois clique em Reparar"};
}

}  // namespace

MaybeError extractZip(const std::string& zipPath, const std::string& dest, const ExtractOptions& options) {
    auto archive = openArchive(zipPath);
    if (!archive) return archive.error();
    zip_t* zip = archive.value().get();
    const zip_int64_t entryCount = zip_get_num_entries(zip, 0);
    if (entryCount <= 0) return Error{"ZIP vazio ou corrompido"};

    auto stored = StoredEntries::ofArchive(zipPath, static_cast<std::uint64_t>(entryCount));
    Locked locked;
    bool metFullDisk = false;
    std::string madeFolder;  // the last file's folder: the next is mostly the same
    platform::FlushBatch flushes(dest);
    // On an early return its destructor still finishes the entries queued before.
    ExtractWorkers workers(zipPath, flushes, copyThreadCount());
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(entryCount); ++index) {
        const char* rawName = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
        if (!rawName) continue;
        const std::string name = rawName;
        const EntryMode mode = recordedMode(zip, index, name);
        // The launcher's own top-level names are never a client file (the
        // package itself among them).
        if (isUnsafeEntryName(name) || mode.isSymlink || isLauncherOwnedName(name)) continue;
        if (options.writeEntry && !options.writeEntry(name)) continue;
        const auto target = containedTarget(dest, name);
        if (!target) continue;

        if (mode.isDirectory) {
            (void)platform::createDirectories(*target, kDirectoryPermissions);
            continue;
        }
        if (std::string folder = platform::parentPath(*target); folder != madeFolder) {
            if (auto error = platform::createDirectories(folder, kDirectoryPermissions)) {
                if (!error->isDiskFull()) return error;
                metFullDisk = true;
                break;
            }
            madeFolder = std::move(folder);
        }
        if (isKeptByName(*target)) continue;

        auto output = openOutput(*target, mode.permissions);
        if (!output) {
            if (output.error().isDiskFull()) {
                metFullDisk = true;
                break;
            }
            locked.emplace_back(index, name);
            continue;
        }
        if (auto error = checkEntryData(zip, index)) {
            (void)output.value().setLength(0);
            return error;
        }
        EntryFacts facts = entryFacts(zip, index);
        facts.storedDataAt = stored.dataOffset(index, name, facts);
        if (options.expectedSize) facts.size = options.expectedSize(name);
        workers.add({facts, name, std::move(output.value()), options.written != nullptr, {}});
    }
    for (auto& failed : workers.finish()) locked.push_back(std::move(failed));
    if (options.written) *options.written = workers.written();
    // Files that did not fit are no locked files: the player frees space, not a file.
    if (metFullDisk || workers.metFullDisk()) {
        return diskFullError(dest, extractionGrowthOfFile(zipPath, dest));
    }
    if (locked.empty()) {
        // What the job records next (the installed version) must not reach the disk before the files.
        if (auto error = flushes.finish()) {
            return error->isDiskFull() ? diskFullError(dest, extractionGrowthOfFile(zipPath, dest)) : *error;
        }
        return std::nullopt;
    }
    std::sort(locked.begin(), locked.end());
    return lockedFilesError(locked);
}

}  // namespace quivex::store
