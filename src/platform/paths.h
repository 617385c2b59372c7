#pragma once
// Lexical path handling. Relative parts that come from the server (manifest
// paths, archive names) may use "/" or "\" on every platform; results always
// use the platform's own separator.

#include <string>
#include <string_view>

namespace quivex::platform {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

bool isSeparator(char c);

// `base` joined with `relative` ("/" and "\" both separate in `relative`), cleaned.
std::string joinPath(std::string_view base, std::string_view relative);

// Repeated separators collapsed, "." dropped, ".." resolved against the
// preceding element, no trailing separator (except on a root).
std::string cleanPath(std::string_view path);

// Everything before the last element ("." when there is none).
std::string parentPath(std::string_view path);

// The last element; "/" and "\" both separate.
std::string_view lastElement(std::string_view path);

// The lower-cased last element: how the fixed name sets are looked up.
std::string fileNameKey(std::string_view path);

std::string toLowerAscii(std::string_view text);

// A relative path from the server with "/" as its only separator, the one
// spelling that manifest paths, entry names and records are compared in.
std::string slashedPath(std::string path);

// Whether two absolute paths name the same file by the platform's spelling
// rules: case-insensitive on Windows, exact elsewhere.
bool samePathSpelling(std::string_view a, std::string_view b);

}  // namespace quivex::platform
