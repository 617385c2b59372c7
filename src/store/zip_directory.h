#pragma once
// Reads an archive's central directory by itself, for callers that need
// what libzip keeps private: where each entry's local header lies and the raw
// directory record, so that a subset of entries can be copied into a new
// archive without decompressing anything.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quivex::store {

struct ZipDirectoryEntry {
    std::string name;  // as stored
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;  // uncompressed
    std::uint64_t compressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint8_t creatorSystem = 0;
    std::uint32_t externalAttributes = 0;
    // The central directory record as stored, and where its local header
    // offset sits in it (4 bytes, or 8 inside the ZIP64 extra field).
    std::string record;
    std::size_t offsetFieldAt = 0;
    bool offsetIsZip64 = false;
};

struct ZipDirectory {
    std::vector<ZipDirectoryEntry> entries;  // central directory order
    std::uint64_t directoryOffset = 0;       // where the first record starts
};

// Bytes [offset, offset + length) of the archive; fewer only past its end.
using ArchiveReader = std::function<Result<std::string>(std::uint64_t offset, std::size_t length)>;

// Room the end records can take: the end record with the longest comment,
// the ZIP64 locator and the ZIP64 end record. Readers that fetch the tail
// first take this much.
inline constexpr std::size_t kArchiveTailLength = 22 + 0xffff + 20 + 56;

// Locates and parses the central directory of an archive of `archiveSize` bytes.
Result<ZipDirectory> readZipDirectory(std::uint64_t archiveSize, const ArchiveReader& read);
// The same for an archive on disk.
Result<ZipDirectory> readZipDirectoryOfFile(const std::string& zipPath);

// The byte span of each entry's local header, data and descriptor, in
// directory order: from its local header to the next local header in the
// file (or the central directory).
struct EntrySpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
std::vector<EntrySpan> entrySpans(const ZipDirectory& directory);

}  // namespace quivex::store
