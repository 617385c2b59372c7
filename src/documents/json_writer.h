#pragma once
// Compact JSON as the launcher writes it: no white space, no final line break.
// Texts use the standard escapes, and additionally "<", ">", "&", U+2028 and
// U+2029 as \u escapes so the output is safe to embed anywhere; ill-formed
// UTF-8 is written as U+FFFD.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "documents/json_fields.h"

namespace quivex::documents::json {

class Writer {
public:
    void beginObject();
    void endObject();
    void beginList();
    void endList();
    void key(std::string_view name);
    void text(std::string_view value);
    void integer(std::int64_t value);
    void null();
    void textList(const std::vector<std::string>& list);

    // An object with every field of `record` under its key, in table order.
    template <class Record>
    void record(const Record& record, std::span<const Field<Record>> fields) {
        beginObject();
        for (const Field<Record>& field : fields) {
            key(field.key);
            std::visit([&](auto member) { write(record.*member); }, field.member);
        }
        endObject();
    }

    const std::string& output() const { return out_; }

private:
    void write(const std::string& value) { text(value); }
    void write(std::int64_t value) { integer(value); }
    void write(const TextList& value) { value ? textList(*value) : null(); }
    void beforeValue();

    std::string out_;
    bool needsComma_ = false;
};

}  // namespace quivex::documents::json
