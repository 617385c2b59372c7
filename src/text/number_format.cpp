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
    if (error != std::errc{}) return "?";
    return std::string(buffer.data(), end);
}

}  // namespace quivex::text
