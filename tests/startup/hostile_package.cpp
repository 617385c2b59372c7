/*
 * Builds zip entries from a client folder and lets tests falsify them, through a second name in an
 * extra field, edits to a listed entry, or a recorded size that differs from the data.
 */
#include "hostile_package.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace quivex::testing {

std::vector<ZipEntry> honestEntries(const std::string& clientDir) {
    namespace fs = std::filesystem;
    std::vector<ZipEntry> entries;
    for (const auto& item : fs::recursive_directory_iterator(pathFromUtf8(clientDir))) {
        if (!item.is_regular_file()) continue;
        // Generic form keeps forward slashes on Windows too, as zip names require.
        const std::u8string relative = fs::relative(item.path(), pathFromUtf8(clientDir)).generic_u8string();
        entries.push_back(zipFile(std::string(relative.begin(), relative.end()),
                                  *platform::readWholeFile(utf8Path(item.path()))));
    }
    // Directory iteration has no fixed order; sorting by name makes the list repeatable.
    std::sort(entries.begin(), entries.end(), [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
    return entries;
}

std::string unicodePathField(const std::string& storedName, const std::string& shownName) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(storedName.data()), static_cast<uInt>(storedName.size())));
    // Counts the version byte, four CRC bytes and the name, but not the four-byte header: a 3-byte
    // name gives 8.
    const std::size_t length = 5 + shownName.size();
    std::string field;
    for (const std::uint32_t value : {0x7075u, static_cast<std::uint32_t>(length)}) {
        field += static_cast<char>(value & 0xff);
        field += static_cast<char>((value >> 8) & 0xff);
    }
    field += '\1';  // version
    for (int i = 0; i < 4; ++i) field += static_cast<char>((crc >> (8 * i)) & 0xff);
    return field + shownName;
}

// Returns the first match inside the caller's vector, so edits land there; growing the vector can
// invalidate the reference.
ZipEntry& entryNamed(std::vector<ZipEntry>& entries, const std::string& name) {
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& entry) { return entry.name == name; });
    if (found == entries.end()) throw std::runtime_error("no entry " + name);
    return *found;
}

ZipEntry inflatedEntry(const std::string& name, std::size_t size, std::uint32_t claimedSize) {
    ZipEntry entry = zipFile(name, std::string(size, 'A'));
    // Set after the data is built, so 1000 bytes can claim 10.
    entry.recordedSize = claimedSize;
    return entry;
}

}  // namespace quivex::testing
