#pragma once
// Finds where the first JSON value of a byte stream ends, fed piece by piece,
// without validating it: a network reader can stop receiving as soon as the
// value is complete and leave the validation to the parser. Linear in the
// bytes fed.

#include <cstddef>
#include <string_view>

#include "documents/json_number.h"

namespace quivex::documents::json {

class ValueEndScanner {
public:
    // Scans the next bytes of the stream. Returns end() once it is known.
    std::size_t feed(std::string_view bytes);

    // Offset from the start of the stream just past the first value, or just
    // past the first byte that shows no value can follow (the parser then
    // fails on it); 0 while undecided.
    std::size_t end() const { return end_; }

private:
    enum class State { beforeValue, container, string, literal, number, done };

    // Whether the byte at stream offset `offset` ends the scan.
    bool step(char c, std::size_t offset);
    bool startValue(char c, std::size_t offset);
    bool finish(std::size_t end);

    State state_ = State::beforeValue;
    std::size_t consumed_ = 0;
    std::size_t end_ = 0;
    std::size_t depth_ = 0;         // open lists and objects
    bool inString_ = false;         // inside a string within a container
    bool escaped_ = false;          // the previous string byte was a backslash
    std::string_view literalRest_;  // what the literal still has to spell
    NumberGrammar number_{'0'};
};

}  // namespace quivex::documents::json
