#pragma once
// UTF-8 as the launcher counts it: every byte that is not part of a valid
// sequence counts as one code point and is shown as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace quivex::text {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

std::size_t countCodePoints(std::string_view text);

// The first `count` code points of `text`, invalid bytes replaced by U+FFFD.
std::string firstCodePoints(std::string_view text, std::size_t count);

// `text` with each invalid byte replaced by U+FFFD; valid text comes back unchanged.
std::string toValidUtf8(std::string_view text);

// `text` without leading and trailing Unicode white space. A byte-order mark is not white space.
std::string_view trimSpace(std::string_view text);

}  // namespace quivex::text
