/*
 * Computes a CRC-32 piece by piece, with fileCrc32() feeding a file's blocks through updateCrc32()
 * so that a large file is not held in memory whole.
 */
#include "store/file_crc.h"

#include <zlib.h>

#ifdef QUIVEX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <memory>

#include "platform/files.h"

namespace quivex::store {

std::uint32_t updateCrc32(std::uint32_t crc, const char* data, std::size_t size) {
#ifdef QUIVEX_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
#endif
}

Result<std::uint32_t> fileCrc32(const std::string& path) {
    auto file = platform::File::open(path, platform::OpenMode::read);
    if (!file) return file.error();
    const auto buffer = std::make_unique_for_overwrite<char[]>(platform::kCopyBufferSize);
    std::uint32_t crc = 0;
    for (;;) {
        auto n = file.value().read(buffer.get(), platform::kCopyBufferSize);
        if (!n) return n.error();
        // A read of zero bytes is the end of the file; an empty file thus gives 0, the value the
        // loop starts from.
        if (*n == 0) return crc;
        crc = updateCrc32(crc, buffer.get(), *n);
    }
}

}  // namespace quivex::store
