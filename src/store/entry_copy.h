#pragma once
// Copies one archive entry's data into its output file, checking its size and
// CRC-32. Safe to run on several threads, each with its own archive handle
// and buffers.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/files.h"
#include "store/sha256.h"

namespace quivex::store {

// What the central directory records about an entry's data.
struct EntryFacts {
    zip_uint64_t index = 0;
    std::uint16_t method = ZIP_CM_STORE;
    std::uint64_t compressedSize = 0;
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> crc;
    // Where a stored entry's bytes begin in the archive file, when they are
    // read from it directly (see stored_entries.h); otherwise libzip reads them.
    std::optional<std::uint64_t> storedDataAt;
};

// The central directory's record of entry `index`.
EntryFacts entryFacts(zip_t* archive, zip_uint64_t index);

// Entries up to this size are inflated in one piece; larger ones stream.
inline constexpr std::size_t kWholeEntryLimit = 4 << 20;

struct DeflateDecoder;

// The working memory of one copying thread.
class EntryCopier {
public:
    EntryCopier();
    ~EntryCopier();
    EntryCopier(const EntryCopier&) = delete;
    EntryCopier& operator=(const EntryCopier&) = delete;

    // Writes the entry's data from the start of `output` and cuts the file
    // where the writing stopped. False on a read, decompression, size, CRC-32
    // or write failure; the file then holds what was written before it.
    // With `digest`, the SHA-256 of the bytes written is computed on the way.
    // `archiveFile` is the archive opened for reading, for stored data read directly.
    bool copy(zip_t* archive, platform::File& archiveFile, const EntryFacts& entry, platform::File& output,
              Sha256Digest* digest = nullptr);
    // Whether the last copy stopped because the disk was full.
    bool metFullDisk() const { return metFullDisk_; }
    // Bytes the last copy wrote.
    std::uint64_t written() const { return written_; }

private:
    std::unique_ptr<char[]> in_;
    std::unique_ptr<char[]> out_;
    std::unique_ptr<DeflateDecoder> decoder_;
    bool metFullDisk_ = false;
    std::uint64_t written_ = 0;
};

}  // namespace quivex::store
