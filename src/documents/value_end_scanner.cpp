/*
 * Runs a state machine over a JSON stream, one byte at a time, to find where its first value ends.
 * feed() gives each byte to step(), which acts on the current state; startValue() picks that state
 * from the first byte that is not white space, and finish() records the result. All progress lives
 * in the members, so a value may be split between calls at any byte, even inside an escape.
 */
#include "documents/value_end_scanner.h"

namespace quivex::documents::json {
namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::size_t ValueEndScanner::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (state_ == State::done) break;
        // Counts across calls, so offsets refer to the whole stream and not to this piece.
        const std::size_t offset = consumed_++;
        if (step(c, offset)) break;
    }
    return end_;
}

bool ValueEndScanner::finish(std::size_t end) {
    // Once done, later feed() calls consume nothing and return the same end.
    state_ = State::done;
    end_ = end;
    return true;
}

bool ValueEndScanner::startValue(char c, std::size_t offset) {
    switch (c) {
        case '{':
        case '[':
            state_ = State::container;
            depth_ = 1;
            return false;
        case '"':
            state_ = State::string;
            return false;
        case 't':
            literalRest_ = "rue";
            break;
        case 'f':
            literalRest_ = "alse";
            break;
        case 'n':
            literalRest_ = "ull";
            break;
        default:
            // No value starts with this byte, so the end lies just past it: "  ]" gives 3.
            if (!NumberGrammar::startsNumber(c)) return finish(offset + 1);
            state_ = State::number;
            number_ = NumberGrammar(c);
            return false;
    }
    state_ = State::literal;
    return false;
}

bool ValueEndScanner::step(char c, std::size_t offset) {
    switch (state_) {
        case State::beforeValue:
            if (isJsonSpace(c)) return false;
            return startValue(c, offset);
        case State::container:
            if (inString_) {
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    inString_ = false;
                }
                return false;
            }
            // Brackets and braces share one depth, so "[}" counts as closed at 2. Those inside
            // strings never get here.
            if (c == '"') {
                inString_ = true;
            } else if (c == '{' || c == '[') {
                ++depth_;
            } else if ((c == '}' || c == ']') && --depth_ == 0) {
                return finish(offset + 1);
            }
            return false;
        case State::string:
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                return finish(offset + 1);
            }
            return false;
        case State::literal:
            // The rest is not empty here, because its last letter finishes the scan. "true" ends
            // at 4, and so does "nul,", just past the wrong byte.
            if (c != literalRest_.front()) return finish(offset + 1);
            literalRest_.remove_prefix(1);
            return literalRest_.empty() && finish(offset + 1);
        case State::number:
            // A number ends only at the first byte that cannot continue it,
            // as the parser reads it: "-12.5.3" is -12.5 followed by ".3".
            switch (number_.next(c)) {
                case NumberGrammar::Step::continues:
                    return false;
                case NumberGrammar::Step::ended:
                    // The ending byte is not part of the number: "12 " gives 2. A bare "12" stays
                    // undecided until another byte arrives.
                    return finish(offset);
                case NumberGrammar::Step::malformed:
                    return finish(offset + 1);
            }
            return true;
        case State::done:
            return true;
    }
    return true;
}

}  // namespace quivex::documents::json
