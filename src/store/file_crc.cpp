#include "store/file_crc.h"

#include <zlib.h>

#include <memory>

#include "platform/files.h"

namespace quivex::store {

Result<std::uint32_t> fileCrc32(const std::string& path) {
    auto file = platform::File::open(path, platform::OpenMode::read);
    if (!file) return file.error();
    const auto buffer = std::make_unique_for_overwrite<char[]>(platform::kCopyBufferSize);
    uLong crc = crc32_z(0, Z_NULL, 0);
    for (;;) {
        auto n = file.value().read(buffer.get(), platform::kCopyBufferSize);
        if (!n) return n.error();
        if (*n == 0) return static_cast<std::uint32_t>(crc);
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.get()), *n);
    }
}

}  // namespace quivex::store
