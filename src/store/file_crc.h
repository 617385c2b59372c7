#pragma once
// CRC-32 as a ZIP archive records it for an entry: of a file, or of bytes
// fed piece by piece (libdeflate's carry-less multiply version where the
// build has it, several times zlib's speed).

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/result.h"

namespace quivex::store {

// `crc` is 0 for the first piece, then the previous result.
std::uint32_t updateCrc32(std::uint32_t crc, const char* data, std::size_t size);

Result<std::uint32_t> fileCrc32(const std::string& path);

}  // namespace quivex::store
