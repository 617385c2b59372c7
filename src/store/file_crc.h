#pragma once
// The CRC-32 of a file, as a ZIP archive records it for an entry.

#include <cstdint>
#include <string>

#include "util/result.h"

namespace quivex::store {

Result<std::uint32_t> fileCrc32(const std::string& path);

}  // namespace quivex::store
