/*
 * Matches the package's directory against the files on disk and saves the CRC-32 of those that
 * have the entry's size and a change time no earlier than the extraction's start.
 */
#include "store/extracted_crcs.h"

#include "platform/files.h"
#include "store/changed_entries.h"
#include "store/zip_directory.h"

namespace quivex::store {

void rememberExtractedFiles(const std::string& zipPath, const std::string& installPath,
                            const KnownCrcs& beforeExtraction) {
    const auto start = beforeExtraction.startTime();
    const auto directory = readZipDirectoryOfFile(zipPath);
    // Without a start time, a file just written cannot be told from an older one, so nothing is
    // recorded.
    if (!start || !directory) return;
    KnownCrcs found = KnownCrcs::startNow(installPath);
    for (const ZipDirectoryEntry& entry : directory->entries) {
        const auto target = writableTarget(entry, installPath);
        if (!target) continue;
        const auto status = platform::fileStatus(*target);
        // Files it kept (the player's settings) or skipped did not change.
        if (!status || status->isDirectory || status->size != entry.size || status->changeTime < *start) continue;
        found.remember(entry.name, *status, entry.crc32);
    }
    found.save(installPath);
}

}  // namespace quivex::store
