#pragma once
// Which archive entry names may be written, and where.

#include <optional>
#include <string>
#include <string_view>

namespace quivex::store {

// Absolute by Windows rules (drive, colon and separator; or two leading
// separators), or holding ".." anywhere once "\" counts as "/".
bool isUnsafeEntryName(std::string_view name);

// `dest` joined with `name`, cleaned; nothing when the result lies outside `dest`.
std::optional<std::string> containedTarget(std::string_view dest, std::string_view name);

}  // namespace quivex::store
