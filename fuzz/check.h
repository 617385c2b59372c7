#pragma once
// A failed property stops the fuzzer with the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quivex::fuzz {

inline void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline std::string_view bytesOf(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quivex::fuzz
