/*
 * Follows one JSON number byte by byte as a state machine whose state is the part of the grammar
 * read last. The constructor takes the first byte and next() judges each later one. A byte that
 * ends or breaks the number leaves the state as it was, so complete() can still be asked
 * afterwards.
 */
#include "documents/json_number.h"

namespace quivex::documents::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isExponentMark(char c) { return c == 'e' || c == 'E'; }

}  // namespace

// Whatever is neither a minus nor a zero is taken as a digit from 1 to 9, hence the precondition
// on the first byte.
NumberGrammar::NumberGrammar(char first)
    : part_(first == '-' ? Part::sign : first == '0' ? Part::zero : Part::integer) {}

NumberGrammar::Step NumberGrammar::moveTo(Part part) {
    part_ = part;
    if (part == Part::fractionStart || part == Part::exponentStart) fractionOrExponent_ = true;
    return Step::continues;
}

NumberGrammar::Step NumberGrammar::next(char c) {
    switch (part_) {
        case Part::sign:
            if (c == '0') return moveTo(Part::zero);
            return isDigit(c) ? moveTo(Part::integer) : Step::malformed;
        case Part::integer:
            if (isDigit(c)) return Step::continues;
            [[fallthrough]];
        // No digit may follow a leading zero: in "01" the number ends before the 1.
        case Part::zero:
            if (c == '.') return moveTo(Part::fractionStart);
            return isExponentMark(c) ? moveTo(Part::exponentStart) : Step::ended;
        case Part::fractionStart:
            return isDigit(c) ? moveTo(Part::fraction) : Step::malformed;
        case Part::fraction:
            if (isDigit(c)) return Step::continues;
            return isExponentMark(c) ? moveTo(Part::exponentStart) : Step::ended;
        case Part::exponentStart:
            if (c == '+' || c == '-') return moveTo(Part::exponentSign);
            [[fallthrough]];
        case Part::exponentSign:
            return isDigit(c) ? moveTo(Part::exponent) : Step::malformed;
        case Part::exponent:
            return isDigit(c) ? Step::continues : Step::ended;
    }
    return Step::malformed;
}

bool NumberGrammar::complete() const {
    return part_ == Part::zero || part_ == Part::integer || part_ == Part::fraction || part_ == Part::exponent;
}

}  // namespace quivex::documents::json
