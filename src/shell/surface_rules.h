#pragma once
// The rules behind what the window shows, kept free of GUI code.

#include <string>
#include <string_view>

namespace quivex::shell {

inline constexpr std::size_t kStatusLineLimit = 80;  // code points

// The status line's text for `msg`: whole up to the limit, otherwise cut and
// ended with "…". Invalid UTF-8 bytes show as U+FFFD.
std::string statusLineText(std::string_view msg);

// The caption under the progress bar; a total that is not above 0 (unknown,
// -1, NaN) gives the bytes-so-far form.
std::string progressCaption(double pct, double downloaded, double total);

// The bar's value: `pct` held within 0..1, NaN as 0.
double progressBarValue(double pct);

}  // namespace quivex::shell
