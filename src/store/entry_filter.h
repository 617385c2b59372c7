#pragma once
// Which archive entry names may be written, and where.

#include <optional>
#include <string>
#include <string_view>

namespace quivex::store {

// Absolute by Windows rules (drive, colon and separator; or two leading
// separators), holding ".." anywhere once "\" counts as "/", and on Windows
// any name isUnsafeWindowsName refuses.
bool isUnsafeEntryName(std::string_view name);

// A part that Win32 would not keep as written: a trailing dot or space (it
// drops them), a ":" (a stream), a device name (CON, NUL, COM1...), a
// short-name alias ("NAME~1.EXT", which may stand for any long name, the
// launcher's own included) or a letter Windows forbids.
bool isUnsafeWindowsName(std::string_view name);

// "QUIVEX~1.EXE": a short name may stand for any long one, the launcher's own included.
bool looksLikeShortAlias(std::string_view component);

// The launcher's own files, and the player's settings once present: a
// package never replaces them. `target` is the full path.
bool isKeptByName(const std::string& target);

// `dest` joined with `name`, cleaned; nothing when the result lies outside `dest`.
std::optional<std::string> containedTarget(std::string_view dest, std::string_view name);

}  // namespace quivex::store
