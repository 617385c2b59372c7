/*
 * Writes chosen ZIP entries to a new file, remembering where each lands, and ends it with a
 * matching central directory. beginEntry stores the write position under the entry's index, and
 * append advances that position, so beginEntry must come before the entry's first bytes. finish
 * comes last: it puts the stored offsets into copies of the directory records, adds the end
 * records and closes the file.
 */
#include "archive/partial_archive.h"

namespace quivex::store {
namespace {

// Both the limit of a 32-bit field and the value that sends a reader to the ZIP64 record.
constexpr std::uint32_t kMax32 = 0xffffffff;

void putLittle(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Overwrites in place, so `at + width` must lie within `bytes`.
void patchLittle(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// ZIP64 end record and locator, then the classic end record pointing at them.
std::string endRecords(std::uint64_t count, std::uint64_t directoryOffset, std::uint64_t directorySize) {
    std::string out;
    // The limits themselves also need ZIP64, since all ones in a classic field is the marker.
    const bool zip64 = count >= 0xffff || directoryOffset >= kMax32 || directorySize >= kMax32;
    if (zip64) {
        // The ZIP64 record directly follows the directory.
        const std::uint64_t zip64EndOffset = directoryOffset + directorySize;
        putLittle(out, 0x06064b50, 4);
        putLittle(out, 44, 8);  // size of the rest of this record
        putLittle(out, 45, 2);  // made by
        putLittle(out, 45, 2);  // needed
        putLittle(out, 0, 4);
        putLittle(out, 0, 4);
        putLittle(out, count, 8);
        putLittle(out, count, 8);
        putLittle(out, directorySize, 8);
        putLittle(out, directoryOffset, 8);
        putLittle(out, 0x07064b50, 4);
        putLittle(out, 0, 4);
        putLittle(out, zip64EndOffset, 8);
        putLittle(out, 1, 4);
    }
    putLittle(out, 0x06054b50, 4);
    putLittle(out, 0, 4);
    const std::uint64_t shortCount = zip64 ? 0xffff : count;
    putLittle(out, shortCount, 2);
    putLittle(out, shortCount, 2);
    putLittle(out, zip64 ? kMax32 : directorySize, 4);
    putLittle(out, zip64 ? kMax32 : directoryOffset, 4);
    putLittle(out, 0, 2);
    return out;
}

}  // namespace

Result<PartialArchive> PartialArchive::create(const std::string& path) {
    auto file = platform::File::open(path, platform::OpenMode::writeCreateTruncate, 0666);
    if (!file) return file.error();
    return PartialArchive(std::move(file.value()));
}

void PartialArchive::beginEntry(std::size_t index) { offsets_[index] = written_; }

MaybeError PartialArchive::append(std::string_view bytes) {
    if (auto error = file_.writeAll(bytes.data(), bytes.size())) return error;
    // Counted only after a successful write, since later offsets depend on it.
    written_ += bytes.size();
    return std::nullopt;
}

MaybeError PartialArchive::finish(const ZipDirectory& directory, const std::vector<std::size_t>& indices) {
    // Read before the records are appended, which moves written_.
    const std::uint64_t directoryOffset = written_;
    std::string records;
    for (const std::size_t index : indices) {
        const ZipDirectoryEntry& entry = directory.entries[index];
        const auto found = offsets_.find(index);
        if (found == offsets_.end()) return Error{"entry " + std::string(directory.name(entry)) + " was not copied"};
        std::string record(directory.record(entry));
        // Entries only move towards the start, so the new offset fits where the old one did.
        patchLittle(record, entry.offsetFieldAt, found->second, entry.offsetIsZip64 ? 8 : 4);
        records += record;
    }
    // The size is taken before the end records are added, so it covers the directory alone.
    records += endRecords(indices.size(), directoryOffset, records.size());
    if (auto error = append(records)) return error;
    return file_.close();
}

}  // namespace quivex::store
