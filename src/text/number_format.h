#pragma once
#include <cstdint>
#include <string>

namespace quivex::text {

// Fixed-point text of `value` with `decimals` digits after a full stop, whatever
// the locale; exact halves round to even (printf on Windows does not).
std::string formatFixed(double value, int decimals);

// `value` in decimal with a full stop between groups of three digits, as
// Brazilian Portuguese writes thousands: 1432 -> "1.432".
std::string formatThousands(std::uint64_t value);

}  // namespace quivex::text
