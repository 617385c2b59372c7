#pragma once
// Sample file contents for the chunking tests: text-like bytes that deflate
// about 2:1 (as game assets do) and noise that does not.

#include <cstdint>
#include <string>

namespace quivex::testing {

inline std::uint32_t nextRandom(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

inline std::string noiseBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(nextRandom(seed) >> 24);
    return bytes;
}

// Words from a small vocabulary with a little noise between them.
inline std::string assetBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        const std::uint32_t r = nextRandom(seed) >> 8;
        if (r % 50 == 0) {
            bytes += noiseBytes(12, r);
        } else {
            const std::uint32_t word = r % 4096;
            for (std::uint32_t n = 0; n < 2 + word % 7; ++n) bytes.push_back(static_cast<char>('a' + (word * 7 + n * 13) % 26));
            bytes.push_back(' ');
        }
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace quivex::testing
