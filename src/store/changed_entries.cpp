#include "store/changed_entries.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/files.h"
#include "store/entry_filter.h"
#include "store/file_crc.h"
#include "store/zip_entry_mode.h"

namespace quivex::store {
namespace {

bool isDirectoryEntry(const ZipDirectoryEntry& entry) {
    return entry.name.ends_with('/') || entryMode(entry.creatorSystem, entry.externalAttributes).isDirectory;
}

bool differs(const ZipDirectoryEntry& entry, const std::string& target) {
    const auto status = platform::fileStatus(target);
    if (isDirectoryEntry(entry)) return !status || !status->isDirectory;
    if (!status || status->isDirectory || status->size != entry.size) return true;
    const auto crc = fileCrc32(target);
    return !crc || *crc != entry.crc32;
}

}  // namespace

std::optional<std::string> writableTarget(const ZipDirectoryEntry& entry, const std::string& installPath) {
    if (isUnsafeEntryName(entry.name) || entryMode(entry.creatorSystem, entry.externalAttributes).isSymlink) {
        return std::nullopt;
    }
    return containedTarget(installPath, entry.name);
}

std::vector<std::size_t> changedEntries(const ZipDirectory& directory, const std::string& installPath) {
    const auto& entries = directory.entries;
    // Reading the installed files is most of the work: spread it over the cores.
    std::vector<char> changed(entries.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            const auto target = writableTarget(entries[i], installPath);
            changed[i] = target && differs(entries[i], *target);
        }
    };
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();

    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (changed[i]) indices.push_back(i);
    }
    return indices;
}

}  // namespace quivex::store
