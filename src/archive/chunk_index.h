#pragma once
// The chunk index published beside a package: for each large file, the
// chunks its entry's deflate stream was flushed at, so a launcher that holds
// most of a file's bytes fetches only the compressed pieces it lacks.
//
//   table:   "QVXCHNK1", u32 table length, u32 file count, then per file:
//            u16 name length, name, u64 size, u64 data offset (where the
//            entry's compressed data starts in the package), u64 section
//            offset (in the index), u32 chunk count, the section's SHA-256
//   section: per chunk u32 length, u32 compressed length, u64 identity
//
// Everything little-endian. The release names the table's SHA-256 and the
// table names each section's, so a launcher fetches the table and only the
// sections of the files it rebuilds, and trusts each by its digest. Neither
// says whether a rebuilt file is right: the manifest's SHA-256 does.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quivex::archive {

struct ChunkRecord {
    std::uint32_t length = 0;
    std::uint32_t compressedLength = 0;
    std::uint64_t identity = 0;
    bool operator==(const ChunkRecord&) const = default;
};

using SectionDigest = std::array<unsigned char, 32>;

struct IndexedFile {
    std::string name;  // as in the package and the manifest
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t sectionOffset = 0;
    std::uint32_t chunkCount = 0;
    SectionDigest sectionDigest{};
};

inline constexpr std::size_t kChunkRecordLength = 16;
inline constexpr std::size_t kTablePrefixLength = 16;  // magic, table length, file count
// A table beyond this is refused unread: a few hundred thousand large files.
inline constexpr std::uint32_t kMaxTableLength = 32u << 20;

// The table's length from its first kTablePrefixLength bytes.
Result<std::uint32_t> chunkTableLength(std::string_view prefix);
// The table's files. Every section must lie after the table, without overlap.
Result<std::vector<IndexedFile>> parseChunkTable(std::string_view table);
// A section's chunks: they must add up to the file's size, none empty.
Result<std::vector<ChunkRecord>> parseChunkSection(const IndexedFile& file, std::string_view section);

// Writes a whole index; each file's sectionOffset and sectionDigest are
// filled in from `sections` (one list of chunks per file, in order), whose
// digests `digest` computes.
using DigestFunction = SectionDigest (*)(std::string_view bytes);
std::string encodeChunkIndex(std::vector<IndexedFile> files, const std::vector<std::vector<ChunkRecord>>& sections,
                             DigestFunction digest);

}  // namespace quivex::archive
