#include "store/extracted_crcs.h"

#include "platform/files.h"
#include "store/changed_entries.h"
#include "store/zip_directory.h"

namespace quivex::store {
namespace {

Result<ZipDirectory> readDirectoryOf(const std::string& zipPath) {
    auto file = platform::File::open(zipPath, platform::OpenMode::read);
    if (!file) return file.error();
    const auto status = platform::fileStatus(zipPath);
    if (!status) return status.error();
    return readZipDirectory(status->size, [&](std::uint64_t offset, std::size_t length) -> Result<std::string> {
        std::string bytes(length, '\0');
        std::size_t have = 0;
        while (have < length) {
            auto n = file.value().readAt(offset + have, bytes.data() + have, length - have);
            if (!n) return n.error();
            if (*n == 0) break;
            have += *n;
        }
        bytes.resize(have);
        return bytes;
    });
}

}  // namespace

void rememberExtractedFiles(const std::string& zipPath, const std::string& installPath,
                            const KnownCrcs& beforeExtraction) {
    const auto start = beforeExtraction.startTime();
    const auto directory = readDirectoryOf(zipPath);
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
