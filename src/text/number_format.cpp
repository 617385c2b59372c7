/*
 * Turns numbers into text without consulting the locale, through std::to_chars and std::to_string.
 */
#include "text/number_format.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quivex::text {

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
    std::array<char, 400> buffer;  // fits the largest double in fixed notation
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    // Reached when the text does not fit the buffer, as with several hundred decimals.
    if (error != std::errc{}) return "?";
    return std::string(buffer.data(), end);
}

std::string formatThousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A stop goes in where the digits left are a multiple of three: 1234567 has seven digits,
        // so before i = 1 and i = 4, giving 1.234.567.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace quivex::text
