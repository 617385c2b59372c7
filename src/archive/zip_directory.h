#pragma once
// Reads an archive's central directory by itself, for callers that need
// what libzip keeps private: where each entry's local header lies and the raw
// directory record, so that a subset of entries can be copied into a new
// archive without decompressing anything. The records are kept once, as
// read; the entries point into them, so the whole takes less than twice the
// directory's size.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "util/result.h"

namespace quivex::store {

struct ZipDirectoryEntry {
    std::uint64_t size = 0;  // uncompressed
    std::uint64_t localHeaderOffset = 0;
    // The record's place in ZipDirectory::records, and where its local
    // header offset sits in it (4 bytes, or 8 inside the ZIP64 extra field).
    std::uint32_t recordAt = 0;
    std::uint32_t recordLength = 0;
    std::uint32_t offsetFieldAt = 0;
    std::uint32_t externalAttributes = 0;
    std::uint16_t nameLength = 0;
    std::uint8_t creatorSystem = 0;
    bool offsetIsZip64 = false;
    // An Info-ZIP Unicode Path field (0x7075) names the entry otherwise than
    // its stored name: libzip would extract it under that other name.
    bool renamedByExtraField = false;
};

struct ZipDirectory {
    std::string records;                     // the central directory as read
    std::vector<ZipDirectoryEntry> entries;  // central directory order
    std::uint64_t directoryOffset = 0;       // where the first record starts

    // The entry's name as stored in its record.
    std::string_view name(const ZipDirectoryEntry& entry) const {
        return std::string_view(records).substr(entry.recordAt + 46, entry.nameLength);
    }
    std::string_view record(const ZipDirectoryEntry& entry) const {
        return std::string_view(records).substr(entry.recordAt, entry.recordLength);
    }
};

// Bytes [offset, offset + length) of the archive; fewer only past its end.
using ArchiveReader = std::function<Result<std::string>(std::uint64_t offset, std::size_t length)>;

// Room the end records can take: the end record with the longest comment,
// the ZIP64 locator and the ZIP64 end record.
inline constexpr std::size_t kArchiveTailLength = 22 + 0xffff + 20 + 56;
// The end records of an archive with a short comment (or none) lie in its
// last kEndRecordProbe bytes; the reader looks there first and reads
// kArchiveTailLength only when the end record is not found there.
inline constexpr std::size_t kEndRecordProbe = 1024;

// Locates and parses the central directory of an archive of `archiveSize`
// bytes. An entry count that the directory's size cannot hold is refused
// before anything is read.
Result<ZipDirectory> readZipDirectory(std::uint64_t archiveSize, const ArchiveReader& read);
// The same for an archive on disk.
Result<ZipDirectory> readZipDirectoryOfFile(const std::string& zipPath);
// Bytes [offset, offset + length) of an open archive file; fewer only past its end.
Result<std::string> readArchiveBytes(platform::File& archive, std::uint64_t offset, std::size_t length);

// The byte span of an entry's local header, data and descriptor: from its
// local header to the next local header in the file (or the central directory).
struct EntrySpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
// The spans of the entries `indices`, in that order.
std::vector<EntrySpan> entrySpans(const ZipDirectory& directory, const std::vector<std::size_t>& indices);

}  // namespace quivex::store
