// Reading the central directory ourselves and copying some entries into a
// smaller archive must extract exactly as those entries of the original do.

#include "archive/partial_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "archive/zip_directory.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/extract.h"
#include "store/support.h"
#include "store/zip_builder.h"
#include "support/temp_dir.h"

namespace quivex::testing {

namespace {

// Reads a little-endian number by starting at its last byte: the bytes 50 4B give 0x4B, then
// 0x4B50. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the
// higher bits. The caller must keep at + width within the string.
std::uint64_t little(const std::string& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Appends the lowest byte first, so 45 in two bytes becomes 2D 00. Higher bits that do not fit the
// width are dropped.
void putLittle(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The archive with a comment after its end record.
std::string withComment(std::string zip, const std::string& comment) {
    // The last two bytes of an end record without a comment are the comment length. The input must
    // therefore have no comment yet, and the new one must stay below 65,536 bytes.
    zip[zip.size() - 2] = static_cast<char>(comment.size() & 0xff);
    zip[zip.size() - 1] = static_cast<char>(comment.size() >> 8);
    return zip + comment;
}

// The archive rewritten the ZIP64 way: every record keeps its local header
// offset in a ZIP64 extra field, and the end records are ZIP64 ones.
std::string asZip64(const std::string& zip) {
    // An end record without a comment is 22 bytes long. The entry count is at offset 10 in it and
    // the directory offset at 16.
    const std::size_t end = zip.size() - 22;
    const std::uint64_t count = little(zip, end + 10, 2);
    const std::uint64_t directoryOffset = little(zip, end + 16, 4);
    // Local headers and data are copied unchanged, so the offsets taken from the old records stay
    // right.
    std::string out = zip.substr(0, directoryOffset);
    std::size_t at = directoryOffset;
    for (std::uint64_t n = 0; n < count; ++n) {
        const std::size_t nameLength = little(zip, at + 28, 2);
        // A directory record has 46 fixed bytes before its name. Stepping by 46 plus the name
        // length works only while the source records have no extra field or comment of their own.
        std::string record = zip.substr(at, 46 + nameLength);
        const std::uint64_t offset = little(record, 42, 4);
        // Twelve bytes are added: two for the field id, two for its length and eight for the
        // offset. Only the low byte of the length is set, as the high one is already zero.
        record[30] = 12;  // extra field length
        // An offset of 0xffffffff tells a reader to take the real one from the ZIP64 field.
        for (std::size_t i = 42; i < 46; ++i) record[i] = '\xff';
        putLittle(record, 0x0001, 2);
        putLittle(record, 8, 2);
        putLittle(record, offset, 8);
        out += record;
        at += 46 + nameLength;
    }
    // Both values must be taken before the end records are appended, because out keeps growing.
    const std::uint64_t directorySize = out.size() - directoryOffset;
    const std::uint64_t zip64End = out.size();
    putLittle(out, 0x06064b50, 4);
    // The length leaves out the 4-byte signature and these 8 bytes themselves: 56 - 12 = 44.
    putLittle(out, 44, 8);
    putLittle(out, 45, 2);
    putLittle(out, 45, 2);
    // Eight zero bytes fill two 4-byte disk numbers at once.
    putLittle(out, 0, 8);
    putLittle(out, count, 8);
    putLittle(out, count, 8);
    putLittle(out, directorySize, 8);
    putLittle(out, directoryOffset, 8);
    putLittle(out, 0x07064b50, 4);
    putLittle(out, 0, 4);
    // The locator tells where the ZIP64 end record starts, which is why that position was saved
    // above.
    putLittle(out, zip64End, 8);
    putLittle(out, 1, 4);
    putLittle(out, 0x06054b50, 4);
    putLittle(out, 0, 4);
    // The filled-up counts, size and offset in the ordinary end record send a reader to the ZIP64
    // one for the real values.
    putLittle(out, 0xffff, 2);
    putLittle(out, 0xffff, 2);
    putLittle(out, 0xffffffff, 4);
    putLittle(out, 0xffffffff, 4);
    putLittle(out, 0, 2);
    return out;
}

// The returned reader refers to the string and does not copy it, so the archive must outlive it. A
// start beyond the end gives an empty string, where substr would throw, and a read across the end
// comes back short.
store::ArchiveReader readerOf(const std::string& zip) {
    return [&zip](std::uint64_t offset, std::size_t length) -> Result<std::string> {
        if (offset > zip.size()) return std::string();
        return zip.substr(static_cast<std::size_t>(offset), length);
    };
}

// Copies the chosen entries' spans out of `zip`, as the delta update does.
void writePartial(const std::string& zip, const std::string& path, const std::vector<bool>& chosen) {
    auto directory = store::readZipDirectory(zip.size(), readerOf(zip));
    ASSERT_TRUE(directory.ok()) << directory.error().message;
    std::vector<std::size_t> inOrder;
    for (std::size_t i = 0; i < directory->entries.size(); ++i) {
        if (chosen[i]) inOrder.push_back(i);
    }
    const auto spans = store::entrySpans(*directory, inOrder);
    // Holds positions in inOrder and spans, not directory indexes. Sorting these positions lets
    // the data be copied front to back while inOrder keeps the directory's order for finish.
    std::vector<std::size_t> byOffset(inOrder.size());
    for (std::size_t i = 0; i < byOffset.size(); ++i) byOffset[i] = i;
    std::sort(byOffset.begin(), byOffset.end(),
              [&](auto a, auto b) { return spans[a].offset < spans[b].offset; });
    auto archive = store::PartialArchive::create(path);
    ASSERT_TRUE(archive.ok());
    for (const std::size_t i : byOffset) {
        // The archive wants the index in the original directory, hence the step back through
        // inOrder. If entries 2, 4 and 6 are chosen, position 1 stands for entry 4.
        archive.value().beginEntry(inOrder[i]);
        ASSERT_FALSE(archive.value().append(zip.substr(spans[i].offset, spans[i].length)));
    }
    ASSERT_FALSE(archive.value().finish(*directory, inOrder));
}

// Uses EXPECT because ASSERT cannot return from a function with a result. A failed extraction
// therefore still yields a tree, which the caller goes on to compare.
std::vector<std::string> extracted(const std::string& zipPath, const std::string& dest) {
    EXPECT_FALSE(platform::createDirectories(dest));
    EXPECT_FALSE(store::extractZip(zipPath, dest));
    return quivex::testing::tree(dest);
}

// Mixes compressed, stored and empty files with a folder and a link, since each can go wrong in
// its own way when copied. Tests choose entries by their position here, so a new one needs a new
// flag in each list of choices.
const std::vector<ZipEntry> kEntries = {
    zipFile("bin/client.exe", std::string(5000, 'c')),
    zipDirectory("data/"),
    zipFile("data/stored.txt", "stored bytes", 0),
    zipFile("data/empty.txt", ""),
    zipFile("data/maps/a.otbm", std::string(20000, 'm') + "end"),
    zipSymlink("data/link", "../bin"),
    zipFile("notes.txt", "last"),
};

TEST(PartialArchive, ExtractsLikeTheChosenEntriesOfTheOriginal) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> shape;
    } cases[] = {
        {"plain", [](const std::string& zip) { return zip; }},
        {"with a comment",
         [](const std::string& zip) { return withComment(zip, "PK\x05\x06 inside a comment"); }},
        {"ZIP64", [](const std::string& zip) { return asZip64(zip); }},
    };
    // The second choice takes two files under data/ without the folder's own entry, so extraction
    // has to create that folder itself.
    const std::vector<std::vector<bool>> choices = {
        {true, true, true, true, true, true, true},
        {false, false, true, false, true, false, true},
        {true, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        for (const auto& chosen : choices) {
            SCOPED_TRACE(c.name);
            TempDir work;
            // Only the source archive gets the special shape. The reference is built straight from
            // the chosen entries, so all three shapes must lead to the same result.
            const std::string zip = c.shape(buildZip(kEntries));

            std::vector<ZipEntry> subset;
            for (std::size_t i = 0; i < kEntries.size(); ++i) {
                if (chosen[i]) subset.push_back(kEntries[i]);
            }
            const std::string referencePath = platform::joinPath(work.path(), "reference.zip");
            writeZip(referencePath, subset);
            const std::string partialPath = platform::joinPath(work.path(), "partial.zip");
            writePartial(zip, partialPath, chosen);

            // Compares the extracted trees and not the archives, whose bytes may differ.
            EXPECT_EQ(extracted(partialPath, platform::joinPath(work.path(), "partial")),
                      extracted(referencePath, platform::joinPath(work.path(), "reference")));
        }
    }
}

TEST(ZipDirectory, ReadsNamesSizesChecksumsAndSpans) {
    const std::string zip = asZip64(buildZip(kEntries));
    auto directory = store::readZipDirectory(zip.size(), readerOf(zip));
    ASSERT_TRUE(directory.ok()) << directory.error().message;
    ASSERT_EQ(directory->entries.size(), kEntries.size());
    std::vector<std::size_t> all(kEntries.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const auto spans = store::entrySpans(*directory, all);
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        SCOPED_TRACE(kEntries[i].name);
        const auto& entry = directory->entries[i];
        EXPECT_EQ(directory->name(entry), kEntries[i].name);
        EXPECT_FALSE(entry.renamedByExtraField);
        EXPECT_EQ(entry.size, kEntries[i].data.size());
        EXPECT_EQ(entry.creatorSystem, kEntries[i].creator);
        EXPECT_EQ(entry.externalAttributes, kEntries[i].attributes);
        EXPECT_TRUE(entry.offsetIsZip64);
        EXPECT_EQ(spans[i].offset, entry.localHeaderOffset);
        covered += spans[i].length;
    }
    EXPECT_EQ(covered, directory->directoryOffset);  // the spans tile everything before the directory
}

TEST(ZipDirectory, RejectsDamagedArchives) {
    const std::string zip = buildZip(kEntries);
    const std::size_t end = zip.size() - 22;
    std::string outside = zip;
    // With these two bytes the offset is at least 0x7f0000f0, about 2 GB.
    outside[end + 16] = '\xf0';  // directory offset beyond the file
    outside[end + 19] = '\x7f';
    std::string badRecord = zip;
    // Breaks the "PK" signature of the first directory record.
    badRecord[little(zip, end + 16, 4)] = 'X';
    std::string tooMany = zip;  // 65,535 entries claimed in a directory that holds a few
    // The two counts, for this disk and in total, sit side by side. The total ends up as 0xfffe,
    // because 0xffff would be the ZIP64 marker.
    tooMany[end + 8] = tooMany[end + 9] = tooMany[end + 10] = tooMany[end + 11] = '\xff';
    tooMany[end + 10] = '\xfe';
    // The last case removes 42 bytes, the end record and the 20-byte locator, and puts the
    // ordinary end record back. Its directory size lacks the 12 bytes added to each record, 84 for
    // the seven entries.
    const std::string cases[] = {
        "not a zip at all",
        "",
        zip.substr(0, zip.size() - 5),  // end record cut
        outside,
        badRecord,
        tooMany,
        asZip64(zip).substr(0, asZip64(zip).size() - 22 - 20) + zip.substr(end),  // locator missing
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(store::readZipDirectory(bytes.size(), readerOf(bytes)).ok());
    }
}

// libzip extracts an entry under the name in its Info-ZIP Unicode Path field:
// the reader tells which entries another name would be written under.
TEST(ZipDirectory, TellsEntriesThatAUnicodePathFieldRenames) {
    // Builds the field as id 0x7075, length, version 1, checksum of the stored name and the name
    // to show. The length counts 5 bytes besides the name, so "same.txt" gives 13. It is written
    // as one byte and a zero, which limits the shown name to 250 bytes.
    const auto unicodePath = [](const std::string& stored, const std::string& shown) {
        std::string field = std::string("\x75\x70", 2) + static_cast<char>(5 + shown.size()) + '\0' + '\1';
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())));
        for (int i = 0; i < 4; ++i) field += static_cast<char>((crc >> (8 * i)) & 0xff);
        return field + shown;
    };
    std::vector<ZipEntry> entries = {zipFile("plain.txt", "p"), zipFile("same.txt", "s"), zipFile("data/readme.txt", "r")};
    entries[1].extra = unicodePath("same.txt", "same.txt");
    entries[2].extra = unicodePath("data/readme.txt", "bin/client.exe");
    const std::string zip = buildZip(entries);
    auto directory = store::readZipDirectory(zip.size(), readerOf(zip));
    ASSERT_TRUE(directory.ok()) << directory.error().message;
    EXPECT_FALSE(directory->entries[0].renamedByExtraField);
    // The field alone is no renaming: here it repeats the stored name.
    EXPECT_FALSE(directory->entries[1].renamedByExtraField);
    EXPECT_TRUE(directory->entries[2].renamedByExtraField);
    // The reader keeps reporting the stored name and only flags that another would be used.
    EXPECT_EQ(directory->name(directory->entries[2]), "data/readme.txt");
}

}  // namespace
}  // namespace quivex::testing
