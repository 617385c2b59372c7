#pragma once
// ZIP's fields are little-endian; these read them from bytes as found in a file.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quivex::store {

inline std::uint64_t littleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
inline std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(littleEndian(b, at, 2));
}
inline std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(littleEndian(b, at, 4));
}
inline std::uint64_t u64(std::string_view b, std::size_t at) { return littleEndian(b, at, 8); }

}  // namespace quivex::store
