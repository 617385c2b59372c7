/*
 * Decodes, counts, cuts, repairs and trims UTF-8 text that may hold invalid bytes. Everything
 * rests on decodeAt, which reports length 0 for a bad position; callers then step one byte ahead,
 * so the scan always advances and picks up again at the next valid sequence. Counting and cutting
 * share forEachCodePoint, while toValidUtf8 and trimSpace run their own loops in order to copy
 * whole runs or return a view.
 */
#include "text/utf8.h"

#include <cstdint>

namespace quivex::text {
namespace {

struct Decoded {
    char32_t codePoint;
    std::size_t length;  // 0 when the byte at the position starts no valid sequence
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded decodeAt(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};

    std::size_t length;
    char32_t codePoint;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        // minimum is the smallest code point that needs this length, and it exposes overlong
        // forms: C0 80 decodes to 0, below 0x80, and is refused.
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below within
    // bounds.
    if (pos + length > text.size()) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 0};
        // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 << 6 | 0x29 gives
        // U+00E9.
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF) return {0, 0};
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return {0, 0};
    return {codePoint, length};
}

// Calls visit(piece) for every code point: the valid sequence itself, or U+FFFD
// for an invalid byte. Stops early when visit returns false.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded decoded = decodeAt(text, pos);
        // Only the bad lead byte is skipped, so E2 41 yields U+FFFD and then the letter A.
        const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
        const std::string_view piece = decoded.length == 0 ? kReplacementCharacter : text.substr(pos, length);
        if (!visit(piece, decoded.codePoint, decoded.length != 0)) return;
        pos += length;
    }
}

bool isUnicodeSpace(char32_t c) {
    switch (c) {
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case U' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    forEachCodePoint(text, [&](std::string_view, char32_t, bool) { return ++count, true; });
    return count;
}

std::string firstCodePoints(std::string_view text, std::size_t count) {
    std::string out;
    forEachCodePoint(text, [&](std::string_view piece, char32_t, bool) {
        // Tested before appending, so a count of 0 gives empty text.
        if (count == 0) return false;
        --count;
        out += piece;
        return true;
    });
    return out;
}

std::string toValidUtf8(std::string_view text) {
    // Whole documents pass through here: valid runs are copied in one piece.
    std::string out;
    out.reserve(text.size());
    std::size_t runStart = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // ASCII bytes need no decoding and simply extend the current run.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t length = decodeAt(text, pos).length;
        if (length != 0) {
            pos += length;
            continue;
        }
        out.append(text.substr(runStart, pos - runStart));
        out.append(kReplacementCharacter);
        // The next run starts after the bad byte. For a, FF, b the run "a" is flushed at pos 1,
        // U+FFFD follows, and runStart = 2 leaves "b" for the final append.
        runStart = ++pos;
    }
    out.append(text.substr(runStart));
    return out;
}

std::string_view trimSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded decoded = decodeAt(text, begin);
        // An invalid byte is not white space, so it ends the trimming and is kept.
        if (decoded.length == 0 || !isUnicodeSpace(decoded.codePoint)) break;
        begin += decoded.length;
    }
    // Scan forward and remember where the last non-space code point ends.
    std::size_t end = begin;
    std::size_t pos = begin;
    while (pos < text.size()) {
        const Decoded decoded = decodeAt(text, pos);
        const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
        pos += length;
        // For " a b " begin is 1 and end moves to 2 and then 4, so the inner space stays and "a b"
        // is returned. Text of white space alone leaves end at begin, which gives an empty view.
        if (decoded.length == 0 || !isUnicodeSpace(decoded.codePoint)) end = pos;
    }
    return text.substr(begin, end - begin);
}

}  // namespace quivex::text
