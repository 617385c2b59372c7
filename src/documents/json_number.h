#pragma once
// The JSON number grammar, one byte at a time:
//   -? (0 | [1-9][0-9]*) (.[0-9]+)? ([eE][+-]?[0-9]+)?
// Shared by the end-of-value scanner and the preparation of the parser's
// input, so both see a number end where the parser does.

namespace quivex::documents::json {

class NumberGrammar {
public:
    enum class Step {
        continues,  // the byte belongs to the number
        ended,      // the number was complete and the byte is not part of it
        malformed,  // the number is incomplete and the byte cannot continue it
    };

    static bool startsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }

    // `first` must start a number.
    explicit NumberGrammar(char first);

    Step next(char c);

    // Whether the bytes so far form a whole number (as when the input ends here).
    bool complete() const;
    bool hasFractionOrExponent() const { return fractionOrExponent_; }

private:
    enum class Part { sign, zero, integer, fractionStart, fraction, exponentStart, exponentSign, exponent };

    Step moveTo(Part part);

    Part part_;
    bool fractionOrExponent_ = false;
};

}  // namespace quivex::documents::json
