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

// What one entry's scan found: whether it differs, and the file's CRC-32
// when the scan knows it.
struct Finding {
    bool differs = true;
    std::optional<platform::FileInfo> status;
    std::optional<std::uint32_t> crc;
};

Finding examine(const ZipDirectoryEntry& entry, const std::string& target, const KnownCrcs& known) {
    Finding finding;
    const auto status = platform::fileStatus(target);
    if (isDirectoryEntry(entry)) {
        finding.differs = !status || !status->isDirectory;
        return finding;
    }
    if (!status || status->isDirectory || status->size != entry.size) return finding;
    finding.status = *status;
    finding.crc = known.find(entry.name, *status);
    if (!finding.crc) {
        const auto crc = fileCrc32(target);
        if (crc) finding.crc = *crc;
    }
    finding.differs = !finding.crc || *finding.crc != entry.crc32;
    return finding;
}

}  // namespace

std::optional<std::string> writableTarget(const ZipDirectoryEntry& entry, const std::string& installPath) {
    if (isUnsafeEntryName(entry.name) || entryMode(entry.creatorSystem, entry.externalAttributes).isSymlink) {
        return std::nullopt;
    }
    return containedTarget(installPath, entry.name);
}

std::vector<std::size_t> changedEntries(const ZipDirectory& directory, const std::string& installPath,
                                        const KnownCrcs& known, KnownCrcs& found) {
    const auto& entries = directory.entries;
    // Reading the installed files is most of the work: spread it over the cores.
    std::vector<Finding> findings(entries.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            const auto target = writableTarget(entries[i], installPath);
            findings[i] = target ? examine(entries[i], *target, known) : Finding{false, {}, {}};
        }
    };
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();

    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Finding& finding = findings[i];
        if (finding.differs) indices.push_back(i);
        if (finding.status && finding.crc) found.remember(entries[i].name, *finding.status, *finding.crc);
    }
    return indices;
}

}  // namespace quivex::store
