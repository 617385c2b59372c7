#pragma once
// Reads the launcher's JSON documents into records. Keys match their field in
// any letter case, keys that match no field are skipped whatever they hold, a
// later value wins, null leaves a field empty, and a value of the wrong JSON
// type fails the whole document. Only JSON white space may precede the value
// (a byte-order mark fails). Ill-formed UTF-8 and unpaired surrogate escapes
// inside texts become U+FFFD rather than failing the document.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "documents/json_fields.h"
#include "util/result.h"

namespace quivex::documents::json {

enum class Extent {
    firstValue,    // the first value only; what follows is never examined
    wholeContent,  // exactly one value, optionally surrounded by white space
};

enum class Shape {
    object,      // an object (or null: a record with every field empty)
    objectList,  // a list of objects (or null: no records); a null item is an empty record
};

struct FieldSpec {
    std::string_view key;
    FieldType type;
};

using FieldValue = std::variant<std::string, std::int64_t, TextList>;

// Receives what the reader finds, in document order.
class RecordBuilder {
public:
    virtual void startRecord() = 0;
    virtual void assign(std::size_t field, FieldValue&& value) = 0;

protected:
    ~RecordBuilder() = default;
};

MaybeError readRecords(std::string_view bytes, Extent extent, Shape shape, std::span<const FieldSpec> fields,
                       RecordBuilder& builder);

// Collects records of one type through its field table.
template <class Record>
class RecordCollector final : public RecordBuilder {
public:
    explicit RecordCollector(std::span<const Field<Record>> fields) : fields_(fields) {}

    void startRecord() override { records.emplace_back(); }

    void assign(std::size_t field, FieldValue&& value) override {
        std::visit(
            [&](auto member) {
                using Stored = std::remove_reference_t<decltype(records.back().*member)>;
                records.back().*member = std::get<Stored>(std::move(value));
            },
            fields_[field].member);
    }

    std::vector<Record> records;

private:
    std::span<const Field<Record>> fields_;
};

template <class Record, std::size_t N>
MaybeError readInto(RecordCollector<Record>& collector, std::string_view bytes, Extent extent, Shape shape,
                    const Field<Record> (&fields)[N]) {
    std::array<FieldSpec, N> specs;
    for (std::size_t i = 0; i < N; ++i) specs[i] = {fields[i].key, fields[i].type()};
    return readRecords(bytes, extent, shape, specs, collector);
}

// The record held by an object (or null) value.
template <class Record, std::size_t N>
Result<Record> readObject(std::string_view bytes, Extent extent, const Field<Record> (&fields)[N]) {
    RecordCollector<Record> collector(fields);
    if (auto error = readInto(collector, bytes, extent, Shape::object, fields)) return *error;
    return std::move(collector.records.front());
}

// The records held by a list of objects (or null).
template <class Record, std::size_t N>
Result<std::vector<Record>> readObjectList(std::string_view bytes, Extent extent,
                                           const Field<Record> (&fields)[N]) {
    RecordCollector<Record> collector(fields);
    if (auto error = readInto(collector, bytes, extent, Shape::objectList, fields)) return *error;
    return std::move(collector.records);
}

}  // namespace quivex::documents::json
