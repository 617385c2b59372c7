/*
 * Finds a ZIP archive's central directory from the end of the file and parses it into entries that
 * refer to the raw records by offset. readZipDirectory reaches the bytes through a reader
 * callback, first for the end records and then for the whole directory in one read;
 * readZipDirectoryOfFile supplies a callback over a local file. Sizes and offsets are checked
 * against the archive size before the directory is read, and a malformed record fails the whole
 * parse. entrySpans later uses the parsed offsets to work out how far each entry's bytes reach.
 */
#include "archive/zip_directory.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "archive/little_endian.h"
#include "platform/files.h"

namespace quivex::store {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
// These lengths are the fixed parts of each structure; names, extra fields and comments come on
// top.
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kZip64EndLength = 56;
constexpr std::size_t kRecordLength = 46;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kMax32 = 0xffffffff;
// Each entry points into its record, which takes at least kRecordLength bytes:
// the parsed directory stays under twice the size of the records.
static_assert(sizeof(ZipDirectoryEntry) <= kRecordLength);
// A directory larger than this is not a client package worth reading in memory.
constexpr std::uint64_t kMaxDirectorySize = 256u << 20;

Error corrupt(const char* what) { return Error{std::string("ZIP central directory: ") + what}; }

// Wide enough for both the classic end record and its ZIP64 form, so the caller need not know
// which one was found.
struct EndRecord {
    std::uint64_t entryCount = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
};

// The last end record whose comment reaches exactly to the end of the file.
std::optional<std::size_t> findEndRecord(std::string_view tail) {
    if (tail.size() < kEndLength) return std::nullopt;
    // Scans backwards with an unsigned index: the decrement happens in the test, so the loop ends
    // after 0 without wrapping. A 30-byte tail starts `at` at 9 and the body sees 8 down to 0.
    for (std::size_t at = tail.size() - kEndLength + 1; at-- > 0;) {
        // The length test rejects a signature that merely occurs inside other bytes. Without a
        // comment, a 1024-byte tail matches at 1002, since 1002 + 22 + 0 = 1024.
        if (u32(tail, at) == kEndSignature && at + kEndLength + u16(tail, at + 20) == tail.size()) return at;
    }
    return std::nullopt;
}

Result<EndRecord> readEndRecord(std::uint64_t archiveSize, const ArchiveReader& read) {
    Result<std::string> tail = std::string();
    std::optional<std::size_t> at;
    // A short tail first: a reader over the network need not fetch 64 KiB of possible comment.
    for (const std::size_t length : {kEndRecordProbe, kArchiveTailLength}) {
        // For an archive shorter than the probe the start clamps to 0. The whole file is then in
        // hand, so the loop stops after one read.
        const std::uint64_t tailStart = archiveSize - std::min<std::uint64_t>(archiveSize, length);
        tail = read(tailStart, static_cast<std::size_t>(archiveSize - tailStart));
        if (!tail) return tail.error();
        // The ZIP64 locator before the end record must be in the tail too.
        at = findEndRecord(*tail);
        // A record found too near the tail's start also leads to the longer read. With a 990-byte
        // comment it sits at 1024 - 22 - 990 = 12, leaving fewer than the 20 bytes a locator
        // takes.
        if ((at && *at >= kZip64LocatorLength) || tailStart == 0) break;
    }
    if (!at) return corrupt("no end record");
    const std::string_view bytes = *tail;
    EndRecord end{u16(bytes, *at + 10), u32(bytes, *at + 12), u32(bytes, *at + 16)};
    // A field filled with ones means that the real value did not fit and is in the ZIP64 end
    // record. One such field is enough to need that record.
    const bool needsZip64 =
        end.entryCount == 0xffff || end.directorySize == kMax32 || end.directoryOffset == kMax32;
    if (!needsZip64) return end;
    if (*at < kZip64LocatorLength || u32(bytes, *at - kZip64LocatorLength) != kZip64LocatorSignature) {
        return corrupt("no ZIP64 locator");
    }
    // The locator lies directly before the end record and holds the ZIP64 record's offset in the
    // archive at its byte 8.
    const std::uint64_t zip64EndOffset = u64(bytes, *at - kZip64LocatorLength + 8);
    auto zip64End = read(zip64EndOffset, kZip64EndLength);
    if (!zip64End) return zip64End.error();
    // The size is tested first because the reader may return fewer bytes when the offset points
    // near or past the end, and the signature read needs four of them.
    if (zip64End->size() != kZip64EndLength || u32(*zip64End, 0) != kZip64EndSignature) {
        return corrupt("bad ZIP64 end record");
    }
    return EndRecord{u64(*zip64End, 32), u64(*zip64End, 40), u64(*zip64End, 48)};
}

constexpr std::uint16_t kUnicodePathExtraId = 0x7075;

// The extra fields of one record, as (id, data) pairs; false when one runs past the end.
template <typename Visit>
bool forEachExtraField(std::string_view extra, Visit visit) {
    // Each field is a 2-byte id, a 2-byte length and the data. A 4-byte field at 0 puts the next
    // one at 8. A remainder of fewer than 4 bytes cannot hold a header and is ignored.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = u16(extra, at);
        const std::size_t length = u16(extra, at + 2);
        if (at + 4 + length > extra.size()) return false;
        // A visitor that returns false has what it needs. The walk still counts as well formed,
        // though the fields after this one are not checked.
        if (!visit(id, extra.substr(at + 4, length), at + 4)) return true;
        at += 4 + length;
    }
    return true;
}

// Fills the fields that the ZIP64 extra field carries for this record.
bool applyZip64Extra(ZipDirectoryEntry& entry, std::uint64_t& compressedSize, std::string_view extra,
                     std::size_t extraAt) {
    const bool wantsSize = entry.size == kMax32;
    const bool wantsCompressed = compressedSize == kMax32;
    const bool wantsOffset = entry.localHeaderOffset == kMax32;
    // Without a saturated value the record's own 32-bit fields stand, and the extra field is not
    // even walked.
    if (!wantsSize && !wantsCompressed && !wantsOffset) return true;
    bool applied = false;
    const bool wellFormed = forEachExtraField(extra, [&](std::uint16_t id, std::string_view data, std::size_t at) {
        if (id != kZip64ExtraId) return true;
        std::size_t field = 0;
        // The ZIP64 field holds only the values that were saturated, packed in a fixed order, so
        // `field` advances just for those. If size and offset are wanted but the compressed size
        // is not, size is at 0 and offset at 8.
        const auto take = [&](std::uint64_t& value, bool wanted) {
            if (!wanted) return true;
            if (field + 8 > data.size()) return false;
            value = u64(data, field);
            field += 8;
            return true;
        };
        if (!take(entry.size, wantsSize) || !take(compressedSize, wantsCompressed)) return false;
        if (wantsOffset) {
            // Remembers where the 8-byte offset lies, counted from the start of the record. With a
            // 10-byte name, the ZIP64 field first and a size before the offset, that is 56 + 4 + 8
            // = 68.
            entry.offsetFieldAt = static_cast<std::uint32_t>(extraAt + at + field);
            entry.offsetIsZip64 = true;
        }
        // Also true when the offset was not wanted, so `applied` means that each wanted value was
        // present. It stays false when there is no ZIP64 field at all, which makes the caller
        // reject the record.
        applied = take(entry.localHeaderOffset, wantsOffset);
        return false;
    });
    return wellFormed && applied;
}

// Whether a Unicode Path field (version, CRC-32 of the stored name, name)
// gives another name than the stored one. Its CRC is not checked here: a
// field that differs counts whether or not a reader would apply it.
bool renamedByExtraField(std::string_view extra, std::string_view storedName) {
    bool renamed = false;
    forEachExtraField(extra, [&](std::uint16_t id, std::string_view data, std::size_t) {
        // A field too short to hold the version and CRC before the name counts as a renaming too.
        // The walk stops at the first field that differs.
        if (id == kUnicodePathExtraId && (data.size() < 5 || data.substr(5) != storedName)) renamed = true;
        return !renamed;
    });
    return renamed;
}

}  // namespace

Result<ZipDirectory> readZipDirectory(std::uint64_t archiveSize, const ArchiveReader& read) {
    auto end = readEndRecord(archiveSize, read);
    if (!end) return end.error();
    // The order matters: the offset is known to be within the archive before it is subtracted, so
    // the subtraction cannot wrap, and no sum of two 64-bit values can overflow.
    if (end->directorySize > kMaxDirectorySize || end->directoryOffset > archiveSize ||
        end->directorySize > archiveSize - end->directoryOffset) {
        return corrupt("directory outside the file");
    }
    // Every record takes at least its fixed part: a larger count cannot be true.
    if (end->entryCount > end->directorySize / kRecordLength) return corrupt("more entries than the directory holds");
    auto records = read(end->directoryOffset, static_cast<std::size_t>(end->directorySize));
    if (!records) return records.error();
    if (records->size() != end->directorySize) return corrupt("directory cut short");

    ZipDirectory directory;
    directory.directoryOffset = end->directoryOffset;
    directory.records = std::move(records.value());
    directory.entries.reserve(static_cast<std::size_t>(end->entryCount));
    // The view must be taken after the move into `directory`. The entries store offsets and not
    // pointers, so the result can be moved or copied without breaking them.
    const std::string_view bytes = directory.records;
    std::size_t at = 0;
    for (std::uint64_t n = 0; n < end->entryCount; ++n) {
        if (at + kRecordLength > bytes.size() || u32(bytes, at) != kRecordSignature)
            return corrupt("bad record");
        const std::size_t nameLength = u16(bytes, at + 28);
        const std::size_t extraLength = u16(bytes, at + 30);
        const std::size_t commentLength = u16(bytes, at + 32);
        const std::size_t recordLength = kRecordLength + nameLength + extraLength + commentLength;
        if (at + recordLength > bytes.size()) return corrupt("record cut short");
        ZipDirectoryEntry entry;
        // The narrowing is lossless: `at` stays below the 256 MiB limit, and a record is at most
        // 46 + 3 * 65535 = 196651 bytes.
        entry.recordAt = static_cast<std::uint32_t>(at);
        entry.recordLength = static_cast<std::uint32_t>(recordLength);
        entry.nameLength = static_cast<std::uint16_t>(nameLength);
        entry.creatorSystem = static_cast<std::uint8_t>(u16(bytes, at + 4) >> 8);
        // Not stored in the entry. It is needed because a saturated compressed size takes 8 bytes
        // in the ZIP64 field and so shifts the place of the offset after it.
        std::uint64_t compressedSize = u32(bytes, at + 20);
        entry.size = u32(bytes, at + 24);
        entry.externalAttributes = u32(bytes, at + 38);
        entry.localHeaderOffset = u32(bytes, at + 42);
        // The offset's place in the fixed part of the record; applyZip64Extra replaces it when the
        // real offset is in the extra field.
        entry.offsetFieldAt = 42;
        const std::size_t extraAt = kRecordLength + nameLength;
        const std::string_view extra = bytes.substr(at + extraAt, extraLength);
        if (!applyZip64Extra(entry, compressedSize, extra, extraAt)) return corrupt("bad ZIP64 field");
        entry.renamedByExtraField = renamedByExtraField(extra, bytes.substr(at + kRecordLength, nameLength));
        // entrySpans depends on this: with each local header before the directory, there is a
        // larger start to find for any entry.
        if (entry.localHeaderOffset >= directory.directoryOffset) return corrupt("entry outside the file");
        directory.entries.push_back(entry);
        at += recordLength;
    }
    return directory;
}

// Each index must be below the number of entries. The starts come from the whole directory and not
// just from `indices`, since an entry's span may end at one that was not asked for.
std::vector<EntrySpan> entrySpans(const ZipDirectory& directory, const std::vector<std::size_t>& indices) {
    std::vector<std::uint64_t> starts;
    starts.reserve(directory.entries.size() + 1);
    for (const ZipDirectoryEntry& entry : directory.entries) starts.push_back(entry.localHeaderOffset);
    starts.push_back(directory.directoryOffset);
    // Directory order need not be file order. With headers at 300, 0 and 100 and the directory at
    // 500, the spans are 200, 100 and 200 bytes long.
    std::sort(starts.begin(), starts.end());
    std::vector<EntrySpan> spans;
    spans.reserve(indices.size());
    for (const std::size_t index : indices) {
        const std::uint64_t start = directory.entries[index].localHeaderOffset;
        // Entries sharing a local header share its span; the next start is the first larger one.
        const std::uint64_t next = *std::upper_bound(starts.begin(), starts.end(), start);
        spans.push_back({start, next - start});
    }
    return spans;
}

Result<ZipDirectory> readZipDirectoryOfFile(const std::string& zipPath) {
    auto file = platform::File::open(zipPath, platform::OpenMode::read);
    if (!file) return file.error();
    const auto status = platform::fileStatus(zipPath);
    if (!status) return status.error();
    // The callback borrows `file`, which is fine because readZipDirectory calls it only before
    // returning.
    return readZipDirectory(status->size, [&](std::uint64_t offset, std::size_t length) {
        return readArchiveBytes(file.value(), offset, length);
    });
}

Result<std::string> readArchiveBytes(platform::File& archive, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t have = 0;
    while (have < length) {
        auto n = archive.readAt(offset + have, bytes.data() + have, length - have);
        if (!n) return n.error();
        // A read may return less than asked, so the loop goes on until it gets nothing, which
        // marks the end of the file. The string is then cut to what arrived.
        if (*n == 0) break;
        have += *n;
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace quivex::store
