#pragma once
// An entry's data already deflated (by chunked_deflate.h) as a libzip
// source: libzip copies it into the archive as it is, without inflating or
// deflating it again, and records the size and CRC-32 given here.

#include <zip.h>

#include <cstdint>
#include <string>

namespace quivex::archive {

struct PrecompressedData {
    std::string path;  // the file holding the compressed stream
    std::uint64_t offset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// A new source for zip_file_add, or null with `archive`'s error set.
zip_source_t* precompressedSource(zip_t* archive, const PrecompressedData& data);

}  // namespace quivex::archive
