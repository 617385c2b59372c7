#include "store/entry_filter.h"

#include "platform/paths.h"

namespace quivex::store {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAbsoluteName(std::string_view name) {
    using platform::isSeparator;
    if (name.size() >= 3 && isAsciiLetter(name[0]) && name[1] == ':' && isSeparator(name[2])) return true;
    return name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1]);
}

}  // namespace

bool isUnsafeEntryName(std::string_view name) {
    if (isAbsoluteName(name)) return true;
    // Both separators count the same, so ".." needs no normalising first.
    return name.find("..") != std::string_view::npos;
}

std::optional<std::string> containedTarget(std::string_view dest, std::string_view name) {
    const std::string cleanDest = platform::cleanPath(dest);
    std::string target = platform::joinPath(cleanDest, name);
    if (target == cleanDest) return target;
    std::string prefix = cleanDest;
    if (prefix.back() != platform::kSeparator) prefix += platform::kSeparator;
    if (target.starts_with(prefix)) return target;
    return std::nullopt;
}

}  // namespace quivex::store
