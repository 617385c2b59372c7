#pragma once
// How a record's fields map onto JSON keys: one table per record, shared by
// the reader and the writer so both see the same keys in the same order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quivex::documents::json {

// A list of texts that may be absent: nullopt when the key was missing or null.
using TextList = std::optional<std::vector<std::string>>;

// The kinds of field a record can have; the order matches Field::member.
enum class FieldType { text, integer, textList };

template <class Record>
struct Field {
    std::string_view key;  // lower case, as written
    std::variant<std::string Record::*, std::int64_t Record::*, TextList Record::*> member;

    FieldType type() const { return static_cast<FieldType>(member.index()); }
};

}  // namespace quivex::documents::json
