#pragma once
#include <string>

namespace quivex::text {

// Fixed-point text of `value` with `decimals` digits after a full stop, whatever
// the locale; exact halves round to even (printf on Windows does not).
std::string formatFixed(double value, int decimals);

}  // namespace quivex::text
