/*
 * Works on path text alone and never asks the file system, so links are not followed and nothing
 * needs to exist. A path is split into a root, which ".." cannot climb above, and the elements
 * after it. Joining and taking a parent both go through cleanPath, so their results share one
 * spelling. The remaining helpers cut out the last element or change case and slashes without
 * cleaning.
 */
#include "platform/paths.h"

#include <vector>

namespace quivex::platform {
namespace {

// A backslash is an ordinary file name character on POSIX, so only Windows splits at it here.
bool isNativeSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// Length of the part of `path` that cleaning never touches: "/" on POSIX;
// "C:\", "C:" or "\\server\share\" on Windows.
std::size_t rootLength(std::string_view path) {
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') {
        return path.size() >= 3 && isNativeSeparator(path[2]) ? 3 : 2;
    }
    if (path.size() >= 2 && isNativeSeparator(path[0]) && isNativeSeparator(path[1])) {
        // Takes the server and the share, each with the separator after it: "\\srv\share\x" gives
        // 12, which leaves "x" to be cleaned.
        std::size_t pos = 2;
        for (int element = 0; element < 2 && pos < path.size(); ++element) {
            while (pos < path.size() && !isNativeSeparator(path[pos])) ++pos;
            if (pos < path.size()) ++pos;
        }
        return pos;
    }
#endif
    return !path.empty() && isNativeSeparator(path[0]) ? 1 : 0;
}

// Whether cleaning would give `path` back as it is, as most paths the
// launcher joins already are: no separator to convert, no empty, "." or
// ".." element and no separator at the end.
bool isClean(std::string_view path, std::size_t rootSize) {
    // An empty path must go the long way, since cleaning turns it into ".".
    if (path.empty()) return false;
    for (std::size_t i = 0; i < rootSize; ++i) {
        if (isNativeSeparator(path[i]) && path[i] != kSeparator) return false;
    }
    std::size_t pos = rootSize;
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !isNativeSeparator(path[end])) ++end;
        const std::string_view element = path.substr(pos, end - pos);
        if (element.empty() || element == "." || element == "..") return false;
        if (end < path.size() && (path[end] != kSeparator || end + 1 == path.size())) return false;
        pos = end + 1;
    }
    return true;
}

}  // namespace

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string cleanPath(std::string_view path) {
    const std::size_t rootSize = rootLength(path);
    if (isClean(path, rootSize)) return std::string(path);
    std::string root(path.substr(0, rootSize));
    for (char& c : root) {
        if (isNativeSeparator(c)) c = kSeparator;
    }
    // "C:" alone is not rooted: "C:..\x" keeps its "..", while "C:\..\x" becomes "C:\x".
    const bool rooted = !root.empty() && root.back() == kSeparator;

    std::vector<std::string_view> elements;
    std::size_t pos = rootSize;
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !isNativeSeparator(path[end])) ++end;
        const std::string_view element = path.substr(pos, end - pos);
        pos = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            // A kept ".." cannot be cancelled by the next one: "a/../../b" becomes "../b", and
            // "../../b" stays as it is.
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
                continue;
            }
            if (rooted) continue;  // nothing above a root
        }
        elements.push_back(element);
    }

    std::string out = root;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += kSeparator;
        out += elements[i];
    }
    return out.empty() ? "." : out;
}

std::string joinPath(std::string_view base, std::string_view relative) {
    std::string joined;
    joined.reserve(base.size() + 1 + relative.size());
    joined = base;
    if (!relative.empty()) {
        if (!joined.empty()) joined += kSeparator;
        // Only `relative` has both slashes converted; on POSIX a backslash in `base` stays part of
        // a name.
        for (char c : relative) joined += isSeparator(c) ? kSeparator : c;
    }
    // Two empty parts give an empty path, not the "." that cleanPath would return.
    if (joined.empty()) return "";
    return cleanPath(joined);
}

std::string parentPath(std::string_view path) {
    const std::string cleaned = cleanPath(path);
    const std::size_t rootSize = rootLength(cleaned);
    const std::size_t last = cleaned.find_last_of(kSeparator);
    // No separator follows the root here. "a" gives ".", and a bare "\\srv\share" gives itself,
    // because its last separator lies inside the root.
    if (last == std::string::npos || last + 1 < rootSize) {
        return rootSize > 0 ? cleaned.substr(0, rootSize) : ".";
    }
    // The last separator ends the root, so it is kept: "/a" gives "/", while "/a/b" gives "/a".
    if (last < rootSize) return cleaned.substr(0, rootSize);
    return cleaned.substr(0, last);
}

std::string_view lastElement(std::string_view path) {
    const std::size_t last = path.find_last_of("/\\");
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string fileNameKey(std::string_view path) { return toLowerAscii(lastElement(path)); }

std::string slashedPath(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

}  // namespace quivex::platform
