#pragma once
// The chunk index published beside a package: for each large file, the
// chunks its entry's deflate stream was flushed at, so a launcher that holds
// most of a file's bytes fetches only the compressed pieces it lacks, and
// the parts of each chunk with where inflating can start inside it
// (archive/deflate_entries.h), so that it fetches only the parts it lacks
// of a chunk that changed.
//
//   table:   "QVXCHNK2", u32 table length, u32 file count, then per file:
//            u16 name length, name, u64 size, u64 data offset (where the
//            entry's compressed data starts in the package), u64 section
//            offset (in the index), u32 chunk count, u32 part count, the
//            section's SHA-256
//   section: per chunk u32 length, u32 compressed length, u64 identity,
//            u32 part count
//   parts:   right after the file's section, per part in file order:
//            u32 length, u64 identity, u32 entry bit, u32 block bit,
//            u16 header bits, u16 skip (the bits counted from the start of
//            the chunk's compressed bytes)
//
// Everything little-endian. The release names the table's SHA-256 and the
// table names each section's, so a launcher fetches the table and only the
// sections of the files it rebuilds, and trusts each by its digest. Parts
// are fetched only for the chunks a launcher lacks and are not trusted at
// all: they only say where to look, and every chunk rebuilt with them must
// still have its section's identity. Nothing says whether a rebuilt file is
// right but the manifest's SHA-256.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/deflate_entries.h"
#include "util/result.h"

namespace quivex::archive {

struct ChunkRecord {
    std::uint32_t length = 0;
    std::uint32_t compressedLength = 0;
    std::uint64_t identity = 0;
    std::uint32_t partCount = 0;
    bool operator==(const ChunkRecord&) const = default;
};

struct PartRecord {
    std::uint32_t length = 0;
    std::uint64_t identity = 0;
    EntryPoint entry;
    bool operator==(const PartRecord&) const = default;
};

using SectionDigest = std::array<unsigned char, 32>;

struct IndexedFile {
    std::string name;  // as in the package and the manifest
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t sectionOffset = 0;
    std::uint32_t chunkCount = 0;
    std::uint32_t partCount = 0;
    SectionDigest sectionDigest{};

    std::uint64_t sectionLength() const;
    // Where part `index` of the file lies in the index.
    std::uint64_t partOffset(std::uint64_t index) const;
};

inline constexpr std::size_t kChunkRecordLength = 20;
inline constexpr std::size_t kPartRecordLength = 24;
inline constexpr std::size_t kTablePrefixLength = 16;  // magic, table length, file count
// A table beyond this is refused unread: a few hundred thousand large files.
inline constexpr std::uint32_t kMaxTableLength = 32u << 20;

// The table's length from its first kTablePrefixLength bytes.
Result<std::uint32_t> chunkTableLength(std::string_view prefix);
// The table's files. Every section must lie after the table, without overlap.
Result<std::vector<IndexedFile>> parseChunkTable(std::string_view table);
// A section's chunks: they must add up to the file's size, none empty, each
// with at least one part, their parts adding up to the file's.
Result<std::vector<ChunkRecord>> parseChunkSection(const IndexedFile& file, std::string_view section);
// A chunk's parts (`records`, kPartRecordLength each): they must add up to
// the chunk's length, none empty, each entry inside the chunk's compressed
// bytes.
Result<std::vector<PartRecord>> parseChunkParts(const ChunkRecord& chunk, std::string_view records);

struct IndexedSection {
    std::vector<ChunkRecord> chunks;
    std::vector<PartRecord> parts;  // all the chunks' parts, in order
};

// Writes a whole index; each file's offsets, counts and sectionDigest are
// filled in from `sections` (one per file, in order), whose digests
// `digest` computes.
using DigestFunction = SectionDigest (*)(std::string_view bytes);
std::string encodeChunkIndex(std::vector<IndexedFile> files, const std::vector<IndexedSection>& sections,
                             DigestFunction digest);

}  // namespace quivex::archive
