// Where the first JSON value of a stream ends. The scanner fed in random
// pieces must give what firstValueEnd gives on the whole, and both must agree
// with the JSON parser: the bytes up to the end are exactly one value when,
// and only when, the stream starts with a value.

#include <nlohmann/json.hpp>

#include <string>

#include "check.h"
#include "documents/documents.h"
#include "documents/value_end_scanner.h"

using namespace quivex::documents;
using quivex::fuzz::require;
using Json = nlohmann::json;

namespace {

// Accepts every value; only a syntax error stops it.
struct AnyValue {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Whether `bytes` starts with a JSON value (strict: nothing may follow it).
bool parses(std::string_view bytes, bool strict) {
    AnyValue sax;
    return Json::sax_parse(bytes.begin(), bytes.end(), &sax, Json::input_format_t::json, strict);
}

bool isNumberByte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Feeds `bytes` in pieces whose lengths come from `seed`.
std::size_t scanInPieces(std::string_view bytes, unsigned seed) {
    json::ValueEndScanner scanner;
    std::size_t end = 0;
    while (!bytes.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(bytes.size(), (seed >> 16) % 9);
        end = scanner.feed(bytes.substr(0, piece));
        bytes.remove_prefix(piece);
    }
    return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned seed = data[0];
    const std::string_view stream = quivex::fuzz::bytesOf(data + 1, size - 1);

    const std::size_t end = firstValueEnd(stream);
    require(end <= stream.size(), "the end lies within the stream");
    require(scanInPieces(stream, seed) == end, "pieces give the same end as the whole");

    // The parser skips a leading byte-order mark, which the reading rules
    // refuse before it gets there.
    const bool startsWithValue = !stream.starts_with("\xEF\xBB\xBF") && parses(stream, false);
    // The parser reads a number to the end of the input; the scanner waits
    // for the byte after it. That is the one value it may leave undecided.
    if (end == 0) {
        require(!startsWithValue || (isNumberByte(stream.back()) && parses(stream, true)),
                "a value the parser reads is left undecided");
        return 0;
    }
    require(parses(stream.substr(0, end), true) == startsWithValue,
            "the scanner's end is not where the parser's value ends");
    return 0;
}
