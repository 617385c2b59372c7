/*
 * Reads a JSON document into records in one pass, without building a tree. readRecords checks the
 * raw bytes, cuts them to the first value where asked, prepares them and runs the parser, whose
 * events the handler turns into calls on the builder. For each value, slot() tells from the open
 * frames and the skip state where it belongs. A value of a type that does not fit there stores a
 * message and returns false, which stops the parser. The builder may hold records by then, so its
 * contents count only on success.
 */
#include "documents/json_reader.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "documents/json_input.h"
#include "documents/value_end_scanner.h"

namespace quivex::documents::json {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Error readError(std::string message) { return Error{"json: " + std::move(message)}; }

// Letter case as Unicode folds it: ASCII letters, plus the two non-ASCII
// letters that fold onto ASCII ones (long s and the Kelvin sign).
bool keyMatches(std::string_view key, std::string_view lowerName) {
    // Counts bytes of the key while the loop counts letters of the name, since a folded letter can
    // take two or three bytes: "size" spelled with a long s has five bytes and still matches.
    std::size_t pos = 0;
    for (const char expected : lowerName) {
        if (pos >= key.size()) return false;
        char folded;
        if (key.substr(pos, 2) == "\xC5\xBF") {
            folded = 's', pos += 2;
        } else if (key.substr(pos, 3) == "\xE2\x84\xAA") {
            folded = 'k', pos += 3;
        } else {
            folded = key[pos] >= 'A' && key[pos] <= 'Z' ? static_cast<char>(key[pos] - 'A' + 'a') : key[pos];
            ++pos;
        }
        if (folded != expected) return false;
    }
    // Bytes left over mean a longer key: "sizes" stops at 4 of 5 and does not match "size".
    return pos == key.size();
}

// The alternative must be the one that belongs to the field's type, because RecordCollector takes
// it out with std::get, which throws on a different one.
FieldValue emptyValue(FieldType type) {
    switch (type) {
        case FieldType::text:
            return std::string();
        case FieldType::integer:
            return std::int64_t{0};
        case FieldType::textList:
            return TextList();
    }
    return std::string();
}

std::string_view typeName(FieldType type) {
    switch (type) {
        case FieldType::text:
            return "text";
        case FieldType::integer:
            return "an integer";
        case FieldType::textList:
            return "a list of texts";
    }
    return "?";
}

// Turns SAX events into field assignments. Containers under keys that match
// no field are skipped by counting depth, so nesting costs no stack.
class Handler {
public:
    Handler(Shape shape, std::span<const FieldSpec> fields, RecordBuilder& builder)
        : shape_(shape), fields_(fields), builder_(builder) {}

    const std::string& error() const { return error_; }

    // Null is accepted in every slot. As the root of an object document it still starts a record,
    // which readObject relies on when it takes the first one; as the root of a list it starts
    // none. For a field it assigns the empty value rather than doing nothing, so
    // {"size":5,"SIZE":null} ends with 0.
    bool null() {
        switch (slot()) {
            case Slot::skipped:
                return skipScalar();
            case Slot::root:
                if (shape_ == Shape::object) builder_.startRecord();
                return true;
            case Slot::field:
                return assign(emptyValue(fields_[field_].type));
            case Slot::listRecord:
                builder_.startRecord();
                return true;
            case Slot::listText:
                list_.emplace_back();
                return true;
        }
        return true;
    }

    bool boolean(bool) { return scalar("a boolean"); }

    bool number_integer(Json::number_integer_t value) { return integer(value); }

    // The parser reports integers without a minus here and negative ones through number_integer.
    // Integers below the signed range also arrive here, as parserInput has replaced them with
    // 9223372036854775808, one above the limit.
    bool number_unsigned(Json::number_unsigned_t value) {
        if (value > static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return scalar("an integer outside the signed 64-bit range");
        }
        return integer(static_cast<std::int64_t>(value));
    }

    bool number_float(Json::number_float_t, const Json::string_t&) {
        return scalar("a number with a fraction or an exponent");
    }

    bool string(Json::string_t& value) {
        switch (slot()) {
            case Slot::skipped:
                return skipScalar();
            case Slot::field:
                if (fields_[field_].type != FieldType::text) break;
                return assign(std::move(value));
            case Slot::listText:
                list_.push_back(std::move(value));
                return true;
            default:
                break;
        }
        return wrongType("text");
    }

    bool binary(Json::binary_t&) { return wrongType("binary data"); }

    bool start_object(std::size_t) {
        switch (slot()) {
            case Slot::skipped:
                return skipContainer();
            case Slot::root:
                // An object document accepts an object only at its root; a list document accepts
                // objects only as items, which share the code below.
                if (shape_ != Shape::object) break;
                [[fallthrough]];
            case Slot::listRecord:
                frames_.push_back(Frame::record);
                builder_.startRecord();
                return true;
            default:
                break;
        }
        return wrongType("an object");
    }

    // Chooses the field for the value that follows. Keys inside a skipped container are ignored,
    // so they cannot redirect field_ or set the skip flag.
    bool key(Json::string_t& key) {
        if (skipDepth_ > 0) return true;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (keyMatches(key, fields_[i].key)) {
                field_ = i;
                return true;
            }
        }
        skipNextValue_ = true;
        return true;
    }

    bool end_object() { return endContainer(); }

    bool start_array(std::size_t) {
        switch (slot()) {
            case Slot::skipped:
                return skipContainer();
            case Slot::root:
                if (shape_ != Shape::objectList) break;
                frames_.push_back(Frame::recordList);
                return true;
            case Slot::field:
                if (fields_[field_].type != FieldType::textList) break;
                frames_.push_back(Frame::textList);
                // A repeated key starts over, so the later list replaces the earlier one instead
                // of extending it.
                list_.clear();
                return true;
            default:
                break;
        }
        return wrongType("a list");
    }

    bool end_array() {
        // The list is handed over only once complete. field_ still names its key, because a list
        // of texts admits no objects and so no key can have come in between.
        if (skipDepth_ == 0 && frames_.back() == Frame::textList) assign(TextList(std::move(list_)));
        return endContainer();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        const std::string_view what = error.what();
        const std::size_t tagEnd = what.find("] ");
        error_ = tagEnd == std::string_view::npos ? what : what.substr(tagEnd + 2);
        return false;
    }

private:
    enum class Frame { record, recordList, textList };
    // Where the next value goes.
    enum class Slot { skipped, root, field, listRecord, listText };

    // Skipping is tested first: while the value of an unknown key is read, the innermost frame is
    // still the enclosing record and would point to the field of an earlier key.
    Slot slot() const {
        if (skipDepth_ > 0 || skipNextValue_) return Slot::skipped;
        if (frames_.empty()) return Slot::root;
        switch (frames_.back()) {
            case Frame::record:
                return Slot::field;
            case Frame::recordList:
                return Slot::listRecord;
            case Frame::textList:
                return Slot::listText;
        }
        return Slot::root;
    }

    bool assign(FieldValue&& value) {
        builder_.assign(field_, std::move(value));
        return true;
    }

    bool integer(std::int64_t value) {
        const Slot target = slot();
        if (target == Slot::skipped) return skipScalar();
        if (target == Slot::field && fields_[field_].type == FieldType::integer) return assign(value);
        return wrongType("an integer");
    }

    // A boolean or a number that no field can hold.
    bool scalar(std::string_view found) { return slot() == Slot::skipped ? skipScalar() : wrongType(found); }

    bool skipScalar() {
        // At depth zero this scalar was the whole value of the unknown key, so the next key counts
        // again. Deeper down the flag is already clear.
        if (skipDepth_ == 0) skipNextValue_ = false;
        return true;
    }

    // From here the depth takes over from the flag. In {"x":[[1],2],"size":3} it goes 1, 2, 1, 0,
    // and "size" is matched again.
    bool skipContainer() {
        skipNextValue_ = false;
        ++skipDepth_;
        return true;
    }

    // One counter serves objects and lists alike, since the parser has already checked that the
    // brackets pair up. Only containers that were not skipped have a frame to remove.
    bool endContainer() {
        if (skipDepth_ > 0) {
            --skipDepth_;
        } else {
            frames_.pop_back();
        }
        return true;
    }

    // Must run before the state changes, as the expected half of the message comes from the
    // current slot. A text under an integer field "size" gives: expected an integer for "size",
    // found text.
    bool wrongType(std::string_view found) {
        std::string expected;
        switch (slot()) {
            case Slot::root:
                expected = shape_ == Shape::object ? "an object" : "a list";
                break;
            case Slot::field:
                expected = std::string(typeName(fields_[field_].type)) + " for \"" +
                           std::string(fields_[field_].key) + "\"";
                break;
            case Slot::listRecord:
                expected = "an object in the list";
                break;
            case Slot::listText:
                expected = "text in \"" + std::string(fields_[field_].key) + "\"";
                break;
            case Slot::skipped:
                break;
        }
        error_ = "expected " + expected + ", found " + std::string(found);
        return false;
    }

    Shape shape_;
    std::span<const FieldSpec> fields_;
    RecordBuilder& builder_;
    std::vector<Frame> frames_;  // at most three deep: list, record, list of texts
    std::size_t field_ = 0;      // the field named by the last key
    // Set by a key that matches no field and cleared by the value after it.
    bool skipNextValue_ = false;
    // Number of open containers that are being skipped; while it is above zero, no event reaches
    // the builder.
    std::size_t skipDepth_ = 0;
    std::vector<std::string> list_;
    std::string error_;
};

}  // namespace

MaybeError readRecords(std::string_view bytes, Extent extent, Shape shape, std::span<const FieldSpec> fields,
                       RecordBuilder& builder) {
    // The parser itself would skip a byte-order mark.
    if (bytes.starts_with(kByteOrderMark)) return readError("a byte-order mark precedes the value");
    std::string_view content = bytes;
    if (extent == Extent::firstValue) {
        // Zero means the value is still incomplete. Cutting at its end keeps later bytes away from
        // the NUL check and the parser: "{} x" is reduced to "{}".
        const std::size_t end = ValueEndScanner().feed(bytes);
        if (end == 0) return readError("unexpected end of input before the value is complete");
        content = bytes.substr(0, end);
    }
    // The parser takes a NUL byte for the end of the input.
    if (content.find('\0') != std::string_view::npos) return readError("unexpected NUL byte");

    const std::string prepared = parserInput(content);
    Handler handler(shape, fields, builder);
    // Strict parsing refuses anything but white space after the value.
    const bool strict = extent == Extent::wholeContent;
    if (!Json::sax_parse(prepared.begin(), prepared.end(), &handler, Json::input_format_t::json, strict)) {
        return readError(handler.error().empty() ? "unreadable document" : handler.error());
    }
    return std::nullopt;
}

}  // namespace quivex::documents::json
