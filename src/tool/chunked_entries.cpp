/*
 * Compresses large files into one scratch file ahead of packaging, hands them to libzip as
 * ready-made entries, and afterwards describes them in a chunk index. The order is compress, then
 * sourceFor for each name while the archive is built, then writeIndex once the package is on disk,
 * because the index needs the final data offsets. The object owns the scratch file and deletes it
 * when destroyed, so it must outlive the writing of the archive, whose sources refer to that file
 * by path.
 */
#include "tool/chunked_entries.h"

#include <zlib.h>

#include <thread>
#include <tuple>

#include "archive/chunk_index.h"
#include "archive/little_endian.h"
#include "archive/precompressed_source.h"
#include "archive/zip_directory.h"
#include "platform/files.h"
#include "store/chunk_identity.h"
#include "store/file_hash.h"

namespace quivex::tool {
namespace {

// The fixed part of a local header; the name and the extra field follow it.
constexpr std::size_t kLocalHeaderLength = 30;

// Where each entry's compressed data starts: after its local header, whose
// extra field may differ in length from the central directory's.
Result<std::map<std::string, std::uint64_t>> dataOffsets(const std::string& packagePath) {
    auto directory = store::readZipDirectoryOfFile(packagePath);
    if (!directory) return directory.error();
    auto package = platform::File::open(packagePath, platform::OpenMode::read);
    if (!package) return package.error();
    std::map<std::string, std::uint64_t> offsets;
    for (const store::ZipDirectoryEntry& entry : directory->entries) {
        auto header = store::readArchiveBytes(package.value(), entry.localHeaderOffset, kLocalHeaderLength);
        if (!header) return header.error();
        // A read past the end of the file comes back short instead of failing, and the length
        // fields below must not be read from a partial header.
        if (header->size() != kLocalHeaderLength) return Error{"package ends inside a local header"};
        // Bytes 26 and 28 hold the lengths of the name and the extra field. A header at 500 with a
        // 12-byte name and 4 extra bytes puts the data at 500 + 30 + 12 + 4 = 546.
        offsets.emplace(
            std::string(directory->name(entry)),
            entry.localHeaderOffset + kLocalHeaderLength + store::u16(*header, 26) + store::u16(*header, 28));
    }
    return offsets;
}

}  // namespace

Result<ChunkedEntries> ChunkedEntries::compress(const std::vector<std::pair<std::string, std::string>>& files,
                                                const std::string& packagePath,
                                                const std::function<void(double fraction)>& onProgress) {
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> large;  // full path, name, size
    std::uint64_t largeBytes = 0;
    for (const auto& [full, name] : files) {
        auto status = platform::fileStatus(full);
        if (!status) return status.error();
        // Smaller files get no entry here, so sourceFor later returns null for them without
        // setting failed.
        if (status->size < kChunkedFileSize) continue;
        large.emplace_back(full, name, status->size);
        largeBytes += status->size;
    }
    ChunkedEntries chunked;
    // Set before the file is opened, so that the destructor removes the scratch file on every
    // early return below. scratch is declared after chunked and is therefore destroyed before that
    // removal.
    chunked.scratchPath_ = packagePath + ".chunked-scratch";
    auto scratch = platform::File::open(chunked.scratchPath_, platform::OpenMode::writeCreateTruncate);
    if (!scratch) return scratch.error();
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::uint64_t offset = 0;
    std::uint64_t doneBytes = 0;
    for (const auto& [full, name, size] : large) {
        auto input = platform::File::open(full, platform::OpenMode::read);
        if (!input) return input.error();
        auto entry = archive::deflateChunked(input.value(), scratch.value(), store::chunkIdentity,
                                             Z_BEST_COMPRESSION, threads);
        if (!entry) return Error{full + ": " + entry.error().message};
        chunked.entries_.emplace(name, Entry{offset, std::move(entry.value())});
        // Entries lie back to back in the scratch file, so the sum of compressed sizes is the next
        // offset: after a first entry of 600000 bytes the second starts at 600000. The size is
        // read from the map because entry has been moved from.
        offset += chunked.entries_.at(name).chunks.compressedSize;
        doneBytes += size;
        // largeBytes cannot be zero here, since each file in large has at least kChunkedFileSize
        // bytes.
        if (onProgress) onProgress(static_cast<double>(doneBytes) / static_cast<double>(largeBytes));
    }
    // Closed explicitly so that an error from closing fails the whole step, before any source
    // reads the file.
    if (auto error = scratch.value().close()) return *error;
    return chunked;
}

ChunkedEntries::~ChunkedEntries() {
    // The move constructor empties the other object's path, so only the last owner deletes the
    // file.
    if (!scratchPath_.empty()) (void)platform::removeFile(scratchPath_);
}

zip_source_t* ChunkedEntries::sourceFor(zip_t* archive, const std::string& name, bool& failed) const {
    // Null has two meanings, told apart by failed: false for a file that was not chunked, true
    // when libzip could not make the source.
    failed = false;
    const auto found = entries_.find(name);
    if (found == entries_.end()) return nullptr;
    const archive::ChunkedEntry& chunks = found->second.chunks;
    zip_source_t* source = archive::precompressedSource(
        archive, {scratchPath_, found->second.offset, chunks.compressedSize, chunks.size, chunks.crc});
    failed = source == nullptr;
    return source;
}

Result<std::string> ChunkedEntries::writeIndex(const std::string& packagePath,
                                               const std::string& indexPath) const {
    auto offsets = dataOffsets(packagePath);
    if (!offsets) return offsets.error();
    std::vector<archive::IndexedFile> files;
    std::vector<archive::IndexedSection> sections;
    // files and sections are filled in the same pass, so equal positions in both describe the same
    // file; a skipped push in one would pair the wrong ones.
    for (const auto& [name, entry] : entries_) {
        const auto offset = offsets->find(name);
        // Every chunked file must be in the package, or the index would have no data offset for
        // it.
        if (offset == offsets->end()) return Error{"not in the package: " + name};
        archive::IndexedFile file;
        file.name = name;
        file.size = entry.chunks.size;
        file.dataOffset = offset->second;
        files.push_back(std::move(file));
        sections.push_back(entry.chunks.section);
    }
    const std::string index = archive::encodeChunkIndex(std::move(files), sections, store::sectionDigest);
    if (auto error = platform::writeWholeFile(indexPath, index, 0644)) return *error;
    auto tableLength = archive::chunkTableLength(index);
    if (!tableLength) return tableLength.error();
    // The digest covers only the table at the front of the index, not the whole file.
    return store::digestText(store::sectionDigest(std::string_view(index).substr(0, *tableLength)));
}

}  // namespace quivex::tool
