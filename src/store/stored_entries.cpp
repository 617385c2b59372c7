#include "store/stored_entries.h"

#include <cstring>

namespace quivex::store {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderLength = 30;
constexpr std::uint16_t kStored = 0;

std::uint32_t little(const char* bytes, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

bool readExactly(platform::File& file, std::uint64_t offset, char* buffer, std::size_t length) {
    std::size_t have = 0;
    while (have < length) {
        auto n = file.readAt(offset + have, buffer + have, length - have);
        if (!n || *n == 0) return false;
        have += *n;
    }
    return true;
}

// What our record says agrees with libzip's: name, method, sizes and CRC-32.
bool recordsAgree(const ZipDirectory& directory, const ZipDirectoryEntry& entry, std::string_view name,
                  const EntryFacts& facts) {
    const std::string_view record = directory.record(entry);
    return directory.name(entry) == name && little(record.data() + 10, 2) == kStored &&
           facts.method == kStored && facts.size && facts.crc && entry.size == *facts.size &&
           facts.compressedSize == *facts.size && little(record.data() + 16, 4) == *facts.crc;
}

}  // namespace

StoredEntries StoredEntries::ofArchive(const std::string& zipPath, std::uint64_t entryCount) {
    StoredEntries found;
    auto archive = platform::File::open(zipPath, platform::OpenMode::read);
    auto directory = readZipDirectoryOfFile(zipPath);
    if (!archive || !directory || directory->entries.size() != entryCount) return found;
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
    header_.resize(headerLength);
    const char* header = header_.data();
    if (!readExactly(archive_, entry.localHeaderOffset, header_.data(), headerLength)) return std::nullopt;
    if (little(header, 4) != kLocalHeaderSignature || little(header + 26, 2) != name.size() ||
        std::memcmp(header + kLocalHeaderLength, name.data(), name.size()) != 0) {
        return std::nullopt;
    }
    const std::uint64_t start = entry.localHeaderOffset + headerLength + little(header + 28, 2);
    if (start > directory_->directoryOffset || *facts.size > directory_->directoryOffset - start)
        return std::nullopt;
    return start;
}

}  // namespace quivex::store
