/*
 * Orders two versions by cutting one piece at a time off the front of each and stopping at the
 * first pair that differs. A separate check limits which characters a version may hold; comparing
 * does not call it.
 */
#include "tool/version_order.h"

#include <algorithm>

namespace quivex::tool {
namespace {

bool isSeparator(char c) { return c == '.' || c == '-' || c == '+'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Cuts the piece and the separator after it from `rest`: "1.10" gives "1" and leaves "10". The min
// keeps the last piece, which has no separator, from running past the end.
std::string_view nextPiece(std::string_view& rest) {
    const auto end = std::find_if(rest.begin(), rest.end(), isSeparator);
    const std::string_view piece = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
    rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
    return piece;
}

int comparePieces(std::string_view a, std::string_view b) {
    const bool numeric = !a.empty() && !b.empty() && std::all_of(a.begin(), a.end(), isDigit) &&
                         std::all_of(b.begin(), b.end(), isDigit);
    if (numeric) {
        // Any length: without leading zeros the longer number is the larger.
        a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
        b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    }
    // Digits of equal length sort alike as text and as numbers, so one compare ends both cases.
    // "007" and "7" both arrive as "7", "00" and "0" both as empty.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        if (const int order = comparePieces(nextPiece(a), nextPiece(b)); order != 0) return order;
    }
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? -1 : 1;
}

bool isPublishableVersion(std::string_view version) {
    constexpr std::size_t kMaxLength = 64;
    return !version.empty() && version.size() <= kMaxLength &&
           std::all_of(version.begin(), version.end(), [](char c) {
               return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
                      c == '+' || c == '_';
           });
}

}  // namespace quivex::tool
