/*
 * Parses and writes the binary chunk index: a table of files, then each file's chunk records and
 * part records. Reading goes in steps: chunkTableLength takes the fixed prefix and tells how long
 * the table is, parseChunkTable yields the files, and parseChunkSection and parseChunkParts check
 * their records against the totals declared one level up. Each parser returns an Error rather than
 * a partial result. No digest is compared here; that is left to the caller. encodeChunkIndex is
 * the inverse and must keep the field order and widths the parsers expect.
 */
#include "archive/chunk_index.h"

#include <cstring>

#include "archive/little_endian.h"

namespace quivex::archive {
namespace {

constexpr std::string_view kMagic = "QVXCHNK2";
// What a file takes in the table besides its name, 66 bytes. As no record can be smaller, it also
// serves as a bound on the file count.
constexpr std::size_t kFixedFileRecord = 2 + 8 + 8 + 8 + 4 + 4 + 32;

// Appends the low `width` bytes of `value`, least significant first: 0x0102 with width 2 adds 02,
// then 01.
void put(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Each field but the name has a fixed width, so the table's length depends on the names and number
// of files, not on offsets or counts. encodeChunkIndex relies on this when it encodes the table
// twice.
std::string encodeTable(const std::vector<IndexedFile>& files) {
    std::string table(kMagic);
    put(table, 0, 4);  // the length, once known
    put(table, files.size(), 4);
    for (const IndexedFile& file : files) {
        put(table, file.name.size(), 2);
        table += file.name;
        put(table, file.size, 8);
        put(table, file.dataOffset, 8);
        put(table, file.sectionOffset, 8);
        put(table, file.chunkCount, 4);
        put(table, file.partCount, 4);
        table.append(reinterpret_cast<const char*>(file.sectionDigest.data()), file.sectionDigest.size());
    }
    const std::uint64_t length = table.size();
    for (int i = 0; i < 4; ++i) table[kMagic.size() + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return table;
}

}  // namespace

Result<std::uint32_t> chunkTableLength(std::string_view prefix) {
    if (prefix.size() < kTablePrefixLength || prefix.substr(0, kMagic.size()) != kMagic)
        return Error{"not a chunk index"};
    // Offset 8 is just past the magic. The lower bound keeps parseChunkTable's subtraction of the
    // prefix from wrapping.
    const std::uint32_t length = store::u32(prefix, 8);
    if (length < kTablePrefixLength || length > kMaxTableLength)
        return Error{"chunk table of an impossible length"};
    return length;
}

Result<std::vector<IndexedFile>> parseChunkTable(std::string_view table) {
    auto length = chunkTableLength(table);
    if (!length) return length.error();
    if (*length != table.size()) return Error{"chunk table of another length"};
    const std::uint32_t count = store::u32(table, 12);
    // Bounds the count by the bytes present before reserve() allocates for it: a 148-byte table
    // leaves 132 after the prefix, room for at most two 66-byte records.
    if (count > (table.size() - kTablePrefixLength) / kFixedFileRecord) return Error{"chunk table too short"};
    std::vector<IndexedFile> files;
    files.reserve(count);
    std::size_t at = kTablePrefixLength;
    std::uint64_t sectionsEnd = table.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (table.size() - at < kFixedFileRecord) return Error{"chunk table too short"};
        const std::size_t nameLength = store::u16(table, at);
        // The checks keep `at` within the table, so the subtraction cannot wrap; the name must fit
        // along with the fixed fields before it is copied.
        if (table.size() - at < kFixedFileRecord + nameLength) return Error{"chunk table too short"};
        IndexedFile file;
        file.name = std::string(table.substr(at + 2, nameLength));
        at += 2 + nameLength;
        file.size = store::u64(table, at);
        file.dataOffset = store::u64(table, at + 8);
        file.sectionOffset = store::u64(table, at + 16);
        file.chunkCount = store::u32(table, at + 24);
        file.partCount = store::u32(table, at + 28);
        std::memcpy(file.sectionDigest.data(), table.data() + at + 32, file.sectionDigest.size());
        // The two bytes of the name length were already skipped with the name, which leaves 64.
        at += kFixedFileRecord - 2;
        // Each file's section and parts follow the table in the files' order: none can overlap another.
        if (file.sectionOffset != sectionsEnd) return Error{"chunk section out of place: " + file.name};
        // After a 200-byte table, a first file of 2 chunks and 5 parts ends at 200 + 2 * 20 + 5 *
        // 24 = 360, and the second file's section must start there.
        sectionsEnd = file.partOffset(file.partCount);
        // Each chunk holds at least one part, each part at least one byte.
        if (file.chunkCount > file.partCount || file.partCount > file.size ||
            (file.size > 0 && file.chunkCount == 0))
            return Error{"chunk count unlike the size: " + file.name};
        files.push_back(std::move(file));
    }
    if (at != table.size()) return Error{"chunk table longer than its files"};
    return files;
}

std::uint64_t IndexedFile::sectionLength() const { return std::uint64_t{chunkCount} * kChunkRecordLength; }

// Part records follow the chunk records directly. With `index` equal to partCount this is the end
// of the file's records, which parseChunkTable takes as the next section's start.
std::uint64_t IndexedFile::partOffset(std::uint64_t index) const {
    return sectionOffset + sectionLength() + index * kPartRecordLength;
}

Result<std::vector<ChunkRecord>> parseChunkSection(const IndexedFile& file, std::string_view section) {
    // Tying the size to the count first keeps the fixed-offset reads below in range and the
    // allocation in proportion to the bytes received.
    if (section.size() != file.sectionLength()) return Error{"chunk section of another length: " + file.name};
    std::vector<ChunkRecord> chunks(file.chunkCount);
    // 64-bit sums of 32-bit fields, so they cannot wrap round to a matching total.
    std::uint64_t total = 0;
    std::uint64_t parts = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::size_t at = i * kChunkRecordLength;
        chunks[i] = {store::u32(section, at), store::u32(section, at + 4), store::u64(section, at + 8),
                     store::u32(section, at + 16)};
        if (chunks[i].length == 0 || chunks[i].compressedLength == 0)
            return Error{"empty chunk: " + file.name};
        if (chunks[i].partCount == 0 || chunks[i].partCount > chunks[i].length)
            return Error{"part count unlike the chunk: " + file.name};
        total += chunks[i].length;
        parts += chunks[i].partCount;
    }
    if (total != file.size) return Error{"chunks unlike the size: " + file.name};
    if (parts != file.partCount) return Error{"parts unlike the table: " + file.name};
    return chunks;
}

Result<std::vector<PartRecord>> parseChunkParts(const ChunkRecord& chunk, std::string_view records) {
    if (records.size() != std::uint64_t{chunk.partCount} * kPartRecordLength)
        return Error{"parts of another length"};
    // Entry positions are in bits, and from 512 MiB of compressed data on the bit count no longer
    // fits in 32 bits.
    const std::uint64_t compressedBits = std::uint64_t{chunk.compressedLength} * 8;
    std::vector<PartRecord> parts(chunk.partCount);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t at = i * kPartRecordLength;
        PartRecord& part = parts[i];
        part.length = store::u32(records, at);
        part.identity = store::u64(records, at + 4);
        part.entry = {store::u32(records, at + 12), store::u32(records, at + 16),
                      store::u16(records, at + 20), store::u16(records, at + 22)};
        const EntryPoint& entry = part.entry;
        if (part.length == 0) return Error{"an empty part"};
        // The block's header must end at or before the entry bit, and the entry must lie inside
        // the compressed bytes. For 100 compressed bytes, entry bit 799 passes and 800 is refused;
        // a 60-bit header at block bit 100 needs an entry bit of at least 160.
        if (std::uint64_t{entry.blockBit} + entry.headerBits > entry.entryBit ||
            entry.entryBit >= compressedBits)
            return Error{"a part's entry outside its chunk"};
        total += part.length;
    }
    if (total != chunk.length) return Error{"parts unlike their chunk"};
    return parts;
}

std::string encodeChunkIndex(std::vector<IndexedFile> files, const std::vector<IndexedSection>& sections,
                             DigestFunction digest) {
    // The records are serialised first because the table needs their lengths and digests.
    std::vector<std::string> encoded(sections.size());
    std::vector<std::string> encodedParts(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        for (const ChunkRecord& chunk : sections[i].chunks) {
            put(encoded[i], chunk.length, 4);
            put(encoded[i], chunk.compressedLength, 4);
            put(encoded[i], chunk.identity, 8);
            put(encoded[i], chunk.partCount, 4);
        }
        for (const PartRecord& part : sections[i].parts) {
            put(encodedParts[i], part.length, 4);
            put(encodedParts[i], part.identity, 8);
            put(encodedParts[i], part.entry.entryBit, 4);
            put(encodedParts[i], part.entry.blockBit, 4);
            put(encodedParts[i], part.entry.headerBits, 2);
            put(encodedParts[i], part.entry.skip, 2);
        }
    }
    // Encoded here just for its length, which the fields still to be filled in do not change: the
    // first section starts there.
    std::uint64_t offset = encodeTable(files).size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].chunkCount = static_cast<std::uint32_t>(sections[i].chunks.size());
        files[i].partCount = static_cast<std::uint32_t>(sections[i].parts.size());
        files[i].sectionOffset = offset;
        // The digest covers the chunk records alone; the part records stay outside it.
        files[i].sectionDigest = digest(encoded[i]);
        offset += encoded[i].size() + encodedParts[i].size();
    }
    std::string index = encodeTable(files);
    // Must follow the order in which the offsets were handed out above.
    for (std::size_t i = 0; i < files.size(); ++i) index += encoded[i] + encodedParts[i];
    return index;
}

}  // namespace quivex::archive
