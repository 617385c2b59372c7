// The chunk index: what is written reads back, and a table or section that
// does not hold together is refused before anything trusts it.

#include "archive/chunk_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quivex::testing {
namespace {

using archive::ChunkRecord;
using archive::IndexedFile;
using archive::PartRecord;

// A stand-in digest: the test needs only that sections get theirs.
archive::SectionDigest fakeDigest(std::string_view bytes) {
    // Mixing in the index makes a byte's position count as well as its value.
    archive::SectionDigest digest{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        digest[i % digest.size()] ^= static_cast<unsigned char>(bytes[i] + i);
    return digest;
}

// The inputs are kept beside the encoded index, so a test can compare what it reads with what went
// in.
struct Sample {
    std::vector<IndexedFile> files;
    std::vector<archive::IndexedSection> sections;
    std::string index;
};

// The numbers have to agree with each other, or the bent copies below would be refused for the
// wrong reason. The first file's chunks of 100, 200 and 300 bytes make up its 600, and their part
// counts 1, 2 and 1 match its four parts; the middle chunk's 200 is split into 120 and 80. The
// second file is a single chunk with a single part.
Sample sample() {
    Sample s;
    IndexedFile a;
    a.name = "data/things.pak";
    a.size = 100 + 200 + 300;
    a.dataOffset = 77;
    IndexedFile b;
    b.name = "data/mapas/região.otbm";
    b.size = 5;
    b.dataOffset = 9000;
    s.files = {a, b};
    s.sections = {{{{100, 60, 0x1111, 1}, {200, 90, 0x2222, 2}, {300, 10, 0x3333, 1}},
                   {{100, 0xa1, {0, 0, 0, 0}},
                    {120, 0xa2, {0, 0, 0, 0}},
                    {80, 0xa3, {400, 300, 70, 2}},
                    {300, 0xa4, {0, 0, 0, 0}}}},
                  {{{5, 7, 0x4444, 1}}, {{5, 0xb1, {0, 0, 0, 0}}}}};
    s.index = archive::encodeChunkIndex(s.files, s.sections, fakeDigest);
    return s;
}

// Writes the low byte first, in place: 601 (0x259) becomes 59 02 00 00. The four bytes must
// already exist.
void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST(ChunkIndex, ReadsBackWhatWasWritten) {
    const Sample s = sample();
    const auto length = archive::chunkTableLength(s.index);
    ASSERT_TRUE(length.ok());
    const auto files = archive::parseChunkTable(std::string_view(s.index).substr(0, *length));
    ASSERT_TRUE(files.ok()) << files.error().message;
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ(files->at(1).name, "data/mapas/região.otbm");
    EXPECT_EQ(files->at(0).dataOffset, 77u);
    // Sections follow the table without a gap. Four chunks of 20 bytes and five parts of 24 add
    // 200 bytes after it.
    EXPECT_EQ(files->at(0).sectionOffset, *length);
    // Twenty bytes a chunk, twenty-four a part.
    EXPECT_EQ(s.index.size(), *length + 4 * archive::kChunkRecordLength + 5 * archive::kPartRecordLength);
    for (std::size_t i = 0; i < files->size(); ++i) {
        const IndexedFile& file = files->at(i);
        // A section holds its file's chunk records and then its part records: 3 x 20 + 4 x 24 =
        // 156 bytes for the first file, 44 for the second.
        const auto section = std::string_view(s.index).substr(file.sectionOffset, file.sectionLength());
        EXPECT_EQ(file.sectionDigest, fakeDigest(section));
        const auto chunks = archive::parseChunkSection(file, section);
        ASSERT_TRUE(chunks.ok());
        EXPECT_EQ(*chunks, s.sections[i].chunks);
        // Each chunk's parts read alone, from where the table says they lie.
        std::uint64_t part = 0;
        for (const ChunkRecord& chunk : *chunks) {
            const auto records = std::string_view(s.index).substr(
                file.partOffset(part), chunk.partCount * archive::kPartRecordLength);
            const auto parts = archive::parseChunkParts(chunk, records);
            ASSERT_TRUE(parts.ok()) << parts.error().message;
            EXPECT_EQ(*parts, std::vector<PartRecord>(s.sections[i].parts.begin() + part,
                                                      s.sections[i].parts.begin() + part + chunk.partCount));
            // Counts parts through the whole file, not within a chunk: the first file's chunks
            // begin at parts 0, 1 and 3.
            part += chunk.partCount;
        }
    }
}

TEST(ChunkIndex, TableThatDoesNotHoldTogetherIsRefused) {
    const Sample s = sample();
    const std::uint32_t length = *archive::chunkTableLength(s.index);
    const std::string table = s.index.substr(0, length);
    // Before the first record come eight bytes of magic, the table's length at 8 and the number of
    // files at 12.
    const std::size_t firstRecord = 16;
    // A record opens with a two-byte name length and the name, so this is 16 + 2 + 15 = 33.
    // Counted from here, the section's offset is at 16, the chunk count at 24 and the part count
    // at 28. The cases lean on the sample's figures: 601 chunks cannot share 600 bytes, 2 parts
    // cannot serve 3 chunks, and a fifth part would push the section 24 bytes into the next one.
    const std::size_t firstSizeAt = firstRecord + 2 + s.files[0].name.size();
    const struct {
        const char* name;
        std::function<void(std::string&)> bend;
    } cases[] = {
        {"other magic", [](std::string& t) { t[0] = 'X'; }},
        {"length past the cap", [](std::string& t) { putU32(t, 8, archive::kMaxTableLength + 1); }},
        {"length unlike the table's", [&](std::string& t) { putU32(t, 8, length - 1); }},
        {"more files than fit", [](std::string& t) { putU32(t, 12, 3); }},
        {"fewer files than written", [](std::string& t) { putU32(t, 12, 1); }},
        {"name running past the end", [&](std::string& t) { t[firstRecord] = static_cast<char>(0xff); }},
        {"section out of place", [&](std::string& t) { t[firstSizeAt + 16] ^= 1; }},
        {"more chunks than bytes", [&](std::string& t) { putU32(t, firstSizeAt + 24, 601); }},
        {"no chunks for a file with bytes", [&](std::string& t) { putU32(t, firstSizeAt + 24, 0); }},
        {"fewer parts than chunks", [&](std::string& t) { putU32(t, firstSizeAt + 28, 2); }},
        {"parts running into the next file's section",
         [&](std::string& t) { putU32(t, firstSizeAt + 28, 5); }},
        {"cut short", [](std::string& t) { t.resize(t.size() - 1); }},
        {"only the prefix", [](std::string& t) { t.resize(16); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case bends a fresh copy, so one change never hides behind another.
        std::string bent = table;
        c.bend(bent);
        EXPECT_FALSE(archive::parseChunkTable(bent).ok());
    }
    // These eight bytes are the magic alone and stop just where the length field would begin.
    EXPECT_FALSE(archive::chunkTableLength("QVXCHNK2").ok());  // too short to say
    // An index of the format before parts: its chunks were cut and described otherwise.
    std::string older = table;
    older[7] = '1';
    EXPECT_FALSE(archive::parseChunkTable(older).ok());
}

TEST(ChunkIndex, SectionThatDoesNotAddUpIsRefused) {
    const Sample s = sample();
    // The record comes from the intact table; it supplies the size and counts that the bent
    // section is held against.
    const IndexedFile file =
        archive::parseChunkTable(s.index.substr(0, *archive::chunkTableLength(s.index)))->at(0);
    const std::string section = s.index.substr(file.sectionOffset, file.sectionLength());
    const struct {
        const char* name;
        std::function<void(std::string&)> bend;
    } cases[] = {
        {"one record short", [](std::string& b) { b.resize(b.size() - 20); }},
        {"a byte too long", [](std::string& b) { b.push_back('\0'); }},
        {"lengths adding up to more", [](std::string& b) { putU32(b, 0, 101); }},
        {"an empty chunk",
         [](std::string& b) {
             // The next chunk takes over the lost 100 bytes, so 0 + 300 + 300 is still 600 and
             // only the empty chunk is wrong.
             putU32(b, 0, 0);
             putU32(b, 20, 300);
         }},
        {"no compressed bytes", [](std::string& b) { putU32(b, 4, 0); }},
        {"a chunk without parts",
         [](std::string& b) {
             // Part counts sit at byte 16 of each 20-byte record. Moving one part to the second
             // chunk gives 0 + 3 + 1, still the table's four.
             putU32(b, 16, 0);
             putU32(b, 36, 3);
         }},
        {"parts adding up to more than the table's", [](std::string& b) { putU32(b, 16, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bent = section;
        c.bend(bent);
        EXPECT_FALSE(archive::parseChunkSection(file, bent).ok());
    }
}

TEST(ChunkIndex, PartsThatDoNotFitTheirChunkAreRefused) {
    const ChunkRecord chunk{200, 90, 0x2222, 2};
    // The second part's entry is at bit 400 and its block starts at bit 300 with a 70-bit header,
    // ending at 370. A header of 101 bits would end at 401, past the entry. The chunk's 90
    // compressed bytes hold bits 0 to 719, so an entry at 720 is the first one outside.
    const std::vector<PartRecord> good{{120, 0xa2, {0, 0, 0, 0}}, {80, 0xa3, {400, 300, 70, 2}}};
    const struct {
        const char* name;
        std::function<void(std::vector<PartRecord>&)> bend;
    } cases[] = {
        {"lengths adding up to less", [](auto& p) { p[1].length = 79; }},
        {"an empty part",
         [](auto& p) {
             // The total stays 200, leaving the empty part as the only thing wrong.
             p[0].length = 0;
             p[1].length = 200;
         }},
        {"entry past the chunk's compressed bytes", [](auto& p) { p[1].entry.entryBit = 90 * 8; }},
        {"entry inside its block's header", [](auto& p) { p[1].entry.headerBits = 101; }},
        {"one part fewer", [](auto& p) { p.pop_back(); }},
    };
    // Encodes a file made of this one chunk and returns its part records. They run to the end of
    // the index, as no other section follows, so a dropped part leaves 24 bytes where the chunk
    // still claims two records.
    const auto encoded = [&](const std::vector<PartRecord>& parts) {
        IndexedFile file;
        file.name = "f";
        file.size = 200;
        const std::string index = archive::encodeChunkIndex({file}, {{{chunk}, parts}}, fakeDigest);
        const IndexedFile written =
            archive::parseChunkTable(index.substr(0, *archive::chunkTableLength(index)))->at(0);
        return index.substr(written.partOffset(0));
    };
    // The unbent parts must pass first; otherwise the refusals below could come from the helper
    // itself.
    ASSERT_TRUE(archive::parseChunkParts(chunk, encoded(good)).ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = good;
        c.bend(parts);
        EXPECT_FALSE(archive::parseChunkParts(chunk, encoded(parts)).ok());
    }
}

}  // namespace
}  // namespace quivex::testing
