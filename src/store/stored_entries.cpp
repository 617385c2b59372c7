/*
 * Works out where a stored entry's bytes begin in a ZIP file, trusting nothing until three
 * descriptions of the entry agree: the caller's facts, the central directory record and the local
 * header. ofArchive opens the file and reads its directory once, and dataOffset then answers for
 * one entry at a time. Any disagreement gives nullopt, not an error.
 */
#include "store/stored_entries.h"

#include "archive/little_endian.h"

namespace quivex::store {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderLength = 30;
constexpr std::uint16_t kStored = 0;

// What our record says agrees with libzip's: name, method, sizes and CRC-32.
bool recordsAgree(const ZipDirectory& directory, const ZipDirectoryEntry& entry, std::string_view name,
                  const EntryFacts& facts) {
    const std::string_view record = directory.record(entry);
    // The order matters: size and crc are optional, so both are tested before they are
    // dereferenced. In a central directory record the method is at byte 10 and the CRC-32 at byte
    // 16.
    return directory.name(entry) == name && u16(record, 10) == kStored && facts.method == kStored &&
           facts.size && facts.crc && entry.size == *facts.size && facts.compressedSize == *facts.size &&
           u32(record, 16) == *facts.crc;
}

}  // namespace

StoredEntries StoredEntries::ofArchive(const std::string& zipPath, std::uint64_t entryCount) {
    StoredEntries found;
    auto archive = platform::File::open(zipPath, platform::OpenMode::read);
    auto directory = readZipDirectoryOfFile(zipPath);
    if (!archive || !directory || directory->entries.size() != entryCount) return found;
    // Both members are set only on full success. After a failure directory_ stays empty, which
    // dataOffset checks first.
    found.archive_ = std::move(archive.value());
    found.directory_ = std::move(directory.value());
    return found;
}

std::optional<std::uint64_t> StoredEntries::dataOffset(std::uint64_t index, std::string_view name,
                                                       const EntryFacts& facts) {
    if (!directory_ || index >= directory_->entries.size()) return std::nullopt;
    const ZipDirectoryEntry& entry = directory_->entries[static_cast<std::size_t>(index)];
    if (!recordsAgree(*directory_, entry, name, facts)) return std::nullopt;

    const std::size_t headerLength = kLocalHeaderLength + name.size();
    const auto header = readArchiveBytes(archive_, entry.localHeaderOffset, headerLength);
    if (!header || header->size() != headerLength || u32(*header, 0) != kLocalHeaderSignature ||
        u16(*header, 26) != name.size() || std::string_view(*header).substr(kLocalHeaderLength) != name) {
        return std::nullopt;
    }
    // The local header's own extra field length counts here, as it may differ from the
    // directory's. A header at 100 with an 8-byte name and 4 extra bytes puts the data at 100 + 38
    // + 4 = 142.
    const std::uint64_t start = entry.localHeaderOffset + headerLength + u16(*header, 28);
    // Testing start first keeps the subtraction from wrapping below zero, and subtracting avoids
    // an overflow in start + size.
    if (start > directory_->directoryOffset || *facts.size > directory_->directoryOffset - start)
        return std::nullopt;
    return start;
}

}  // namespace quivex::store
