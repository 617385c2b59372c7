#include "documents/json_input.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "documents/json_number.h"
#include "text/utf8.h"

namespace quivex::documents::json {
namespace {

std::optional<unsigned> hexUnit(std::string_view digits) {
    unsigned unit = 0;
    for (const char c : digits) {
        unit <<= 4;
        if (c >= '0' && c <= '9') {
            unit |= static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            unit |= static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            unit |= static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

// The code unit of a "\uXXXX" escape starting at `pos`, if there is one.
std::optional<unsigned> escapedUnit(std::string_view content, std::size_t pos) {
    if (pos + 6 > content.size() || content[pos] != '\\' || content[pos + 1] != 'u') return std::nullopt;
    return hexUnit(content.substr(pos + 2, 4));
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Backslashes are only valid inside strings, so walking escape by escape
// finds every "\u" escape without tracking where strings begin.
void replaceUnpairedSurrogateEscapes(std::string& content) {
    for (std::size_t pos = content.find('\\'); pos != std::string::npos; pos = content.find('\\', pos)) {
        const auto unit = escapedUnit(content, pos);
        if (!unit) {
            pos += 2;  // another escape; a malformed one is the parser's to reject
            continue;
        }
        if (isHighSurrogate(*unit)) {
            const auto next = escapedUnit(content, pos + 6);
            if (next && isLowSurrogate(*next)) {
                pos += 12;
                continue;
            }
        }
        if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) content.replace(pos + 2, 4, "FFFD");
        pos += 6;
    }
}

// Replacements no longer than any number they replace: a number with a
// fraction or an exponent has at least three bytes, an integer outside the
// signed 64-bit range at least nineteen.
constexpr std::string_view kSomeFraction = "0.0";
constexpr std::string_view kSomeIntegerOutOfRange = "9223372036854775808";

bool fitsSigned64(std::string_view integer) {
    std::int64_t value;
    const auto result = std::from_chars(integer.data(), integer.data() + integer.size(), value);
    return result.ec == std::errc() && result.ptr == integer.data() + integer.size();
}

void replaceInPlace(std::string& content, std::size_t begin, std::size_t end, std::string_view replacement) {
    content.replace(begin, replacement.size(), replacement);
    std::fill(content.begin() + static_cast<std::ptrdiff_t>(begin + replacement.size()),
              content.begin() + static_cast<std::ptrdiff_t>(end), ' ');
}

struct NumberToken {
    std::size_t end;  // the byte after the number, or the byte that made it malformed
    bool wellFormed;
    bool fractionOrExponent;
};

NumberToken numberAt(std::string_view content, std::size_t begin) {
    NumberGrammar number(content[begin]);
    std::size_t pos = begin + 1;
    for (; pos < content.size(); ++pos) {
        const auto step = number.next(content[pos]);
        if (step == NumberGrammar::Step::malformed) return {pos, false, false};
        if (step == NumberGrammar::Step::ended) break;
    }
    return {pos, number.complete(), number.hasFractionOrExponent()};
}

// Walks the content as far as strings and numbers go, once: a number can
// only start outside a string, and a malformed one is left for the parser
// to refuse.
void replaceNumbersNoFieldHolds(std::string& content) {
    bool inString = false;
    for (std::size_t pos = 0; pos < content.size();) {
        const char c = content[pos];
        if (inString) {
            if (c == '\\') ++pos;
            if (c == '"') inString = false;
            ++pos;
            continue;
        }
        if (!NumberGrammar::startsNumber(c)) {
            if (c == '"') inString = true;
            ++pos;
            continue;
        }
        const NumberToken number = numberAt(content, pos);
        const std::string_view digits = std::string_view(content).substr(pos, number.end - pos);
        if (number.wellFormed && number.fractionOrExponent) {
            replaceInPlace(content, pos, number.end, kSomeFraction);
        } else if (number.wellFormed && !fitsSigned64(digits)) {
            replaceInPlace(content, pos, number.end, kSomeIntegerOutOfRange);
        }
        pos = number.end;
    }
}

}  // namespace

std::string parserInput(std::string_view content) {
    // nlohmann's lexer refuses ill-formed UTF-8 and unpaired surrogates in
    // strings; such texts are read with U+FFFD in their place instead.
    // Outside strings any such byte is a syntax error either way.
    std::string prepared = text::toValidUtf8(content);
    replaceUnpairedSurrogateEscapes(prepared);
    replaceNumbersNoFieldHolds(prepared);
    return prepared;
}

}  // namespace quivex::documents::json
