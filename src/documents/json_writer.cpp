/*
 * Builds compact JSON by appending to one string. A single flag, shared by all the calls, decides
 * whether a comma is due, so no stack of open containers is kept. The caller must therefore pair
 * each begin with its end and follow each key with exactly one value, as record() does.
 */
#include "documents/json_writer.h"

#include <charconv>

#include "text/utf8.h"

namespace quivex::documents::json {
namespace {

// Repairs the text first, so the three-byte comparisons below see whole characters and the output
// is valid UTF-8.
void appendEscapedText(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
    static constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
    const std::string valid = text::toValidUtf8(value);
    const std::string_view rest = valid;  // cheap substrings
    out += '"';
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto c = static_cast<unsigned char>(rest[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else if (rest.substr(i, 3) == kLineSeparator) {
                    out += "\\u2028";
                    // The loop's own step adds the third byte of the separator.
                    i += 2;
                } else if (rest.substr(i, 3) == kParagraphSeparator) {
                    out += "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

}  // namespace

// Leaves the flag set for the next sibling; the opening of a container clears it again for the
// first item.
void Writer::beforeValue() {
    if (needsComma_) out_ += ',';
    needsComma_ = true;
}

void Writer::beginObject() {
    beforeValue();
    out_ += '{';
    needsComma_ = false;
}

void Writer::endObject() {
    out_ += '}';
    // Set even after an empty object, which is itself a value that a sibling may follow.
    needsComma_ = true;
}

void Writer::beginList() {
    beforeValue();
    out_ += '[';
    needsComma_ = false;
}

void Writer::endList() {
    out_ += ']';
    needsComma_ = true;
}

void Writer::key(std::string_view name) {
    beforeValue();
    appendEscapedText(out_, name);
    out_ += ':';
    // The comma went before the key, so the value must follow the colon directly.
    needsComma_ = false;
}

void Writer::text(std::string_view value) {
    beforeValue();
    appendEscapedText(out_, value);
}

void Writer::integer(std::int64_t value) {
    beforeValue();
    // The longest value, the signed 64-bit minimum, takes 20 characters with its minus.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
}

void Writer::null() {
    beforeValue();
    out_ += "null";
}

void Writer::textList(const std::vector<std::string>& list) {
    beginList();
    for (const std::string& item : list) text(item);
    endList();
}

}  // namespace quivex::documents::json
