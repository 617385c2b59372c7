#include "store/entry_filter.h"

#include "platform/files.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "store/name_set.h"

namespace quivex::store {
namespace {

// The launcher's own files: a package never overwrites them.
constexpr NameSet<3> kNeverWritten = {
    "quivex-launcher.exe", "quivex-launcher.bat", "quivex-launcher.exe.old"};
// The player's settings and a library players swap: kept once present.
constexpr NameSet<2> kPreservedWhenPresent = {"clientoptions.json", "lua51.dll"};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAbsoluteName(std::string_view name) {
    using platform::isSeparator;
    if (name.size() >= 3 && isAsciiLetter(name[0]) && name[1] == ':' && isSeparator(name[2])) return true;
    return name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1]);
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, whatever follows a dot and whatever the case.
bool isDeviceName(std::string_view component) {
    std::string base;
    for (const char c : component.substr(0, component.find('.'))) base += lower(c);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' &&
           base[3] <= '9';
}

// What Win32 would rewrite or read otherwise: trailing dots and spaces are
// dropped, ":" opens a stream, device names reach devices; and the letters
// no Windows name may hold.
bool isUnsafeComponent(std::string_view component) {
    if (component.empty() || component == ".") return false;
    if (component.back() == '.' || component.back() == ' ') return true;
    for (const char c : component) {
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view(":*?\"<>|").find(c) != std::string_view::npos)
            return true;
    }
    return isDeviceName(component) || looksLikeShortAlias(component);
}

}  // namespace

bool looksLikeShortAlias(std::string_view component) {
    const std::size_t tilde = component.find('~');
    if (tilde == std::string_view::npos || tilde == 0 || tilde > 6) return false;
    std::size_t at = tilde + 1;
    while (at < component.size() && isAsciiDigit(component[at])) ++at;
    return at > tilde + 1 && (at == component.size() || component[at] == '.');
}

bool isUnsafeEntryName(std::string_view name) {
    if (isAbsoluteName(name)) return true;
    // Both separators count the same, so ".." needs no normalising first.
    if (name.find("..") != std::string_view::npos) return true;
    return platform::kIsWindows && isUnsafeWindowsName(name);
}

bool isUnsafeWindowsName(std::string_view name) {
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = start;
        while (end < name.size() && !platform::isSeparator(name[end])) ++end;
        if (isUnsafeComponent(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

bool isKeptByName(const std::string& target) {
    const std::string key = platform::fileNameKey(target);
    if (contains(kNeverWritten, key)) return true;
    return contains(kPreservedWhenPresent, key) && platform::fileStatus(target).ok();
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
