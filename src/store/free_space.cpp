/*
 * Estimates how many bytes an extraction will add to the volume and words the full-disk error.
 * extractionGrowth() leaves out folders and the names the entry filter refuses, then sums the
 * growth file by file in whole blocks. The error comes either from checkFreeSpace(), which
 * compares a need with the free space, or from diskFullError(), which builds it without comparing.
 */
#include "store/free_space.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/volume.h"
#include "store/entry_filter.h"
#include "text/number_format.h"

namespace quivex::store {
namespace {

constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
// A file takes whole blocks; 4 KiB is the common cluster of NTFS and ext4.
constexpr std::uint64_t kBlock = 4096;

// Rounds up: 1 byte takes 4096, 4096 stays 4096, 4097 takes 8192, and 0 stays 0.
std::uint64_t inBlocks(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

}  // namespace

std::string notEnoughSpaceMessage(std::uint64_t neededBytes, const std::string& where, std::uint64_t freeBytes) {
    // The two figures round apart: a need of 1048577 bytes shows as 2 MB, while the same amount
    // free shows as 1.
    const std::uint64_t neededMegabytes = (neededBytes + kMegabyte - 1) / kMegabyte;
    // The figures before the folder: the status line cuts a long message.
    return "Espaço insuficiente em disco: são necessários " + text::formatThousands(neededMegabytes) +
           " MB livres e há " + text::formatThousands(freeBytes / kMegabyte) + " MB em " + where + ".";
}

Error diskFullError(const std::string& installPath, std::uint64_t neededBytes) {
    const auto available = platform::freeSpace(installPath);
    return Error{notEnoughSpaceMessage(neededBytes, installPath, available ? *available : 0), ErrorKind::diskFull};
}

MaybeError checkFreeSpace(const std::string& installPath, std::uint64_t neededBytes) {
    const auto available = platform::freeSpace(installPath);
    if (!available || neededBytes <= *available) return std::nullopt;
    return Error{notEnoughSpaceMessage(neededBytes, installPath, *available), ErrorKind::diskFull};
}

std::uint64_t extractionGrowth(const ZipDirectory& directory, const std::string& dest) {
    std::uint64_t growth = 0;
    for (const ZipDirectoryEntry& entry : directory.entries) {
        const std::string name(directory.name(entry));
        if (name.empty() || name.back() == '/' || isUnsafeEntryName(name)) continue;
        const auto target = containedTarget(dest, name);
        if (!target) continue;
        const auto installed = platform::fileStatus(*target);
        const std::uint64_t replaced = installed && !installed->isDirectory ? inBlocks(installed->size) : 0;
        // min() keeps the unsigned difference from wrapping when a file shrinks: 5000 bytes over
        // 10000 give 8192 - min(8192, 12288) = 0, while 5000 over 3000 add 4096.
        growth += inBlocks(entry.size) - std::min(inBlocks(entry.size), replaced);
    }
    return growth;
}

std::uint64_t extractionGrowthOfFile(const std::string& zipPath, const std::string& dest) {
    const auto directory = readZipDirectoryOfFile(zipPath);
    return directory ? extractionGrowth(*directory, dest) : 0;
}

}  // namespace quivex::store
