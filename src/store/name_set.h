#pragma once
// Fixed sets of lower-case file names, looked up by file-name key.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace quivex::store {

template <std::size_t N>
using NameSet = std::array<std::string_view, N>;

template <std::size_t N>
bool contains(const NameSet<N>& names, std::string_view key) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace quivex::store
