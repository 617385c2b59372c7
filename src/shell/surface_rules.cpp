/*
 * Turns a message and download figures into the strings and bar value the window draws, as pure
 * functions with no shared state.
 */
#include "shell/surface_rules.h"

#include <cmath>

#include "text/number_format.h"
#include "text/utf8.h"

namespace quivex::shell {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

std::string megabytes(double bytes) { return text::formatFixed(bytes / 1024 / 1024, 1); }

}  // namespace

std::string statusLineText(std::string_view msg) {
    if (text::countCodePoints(msg) <= kStatusLineLimit) return text::toValidUtf8(msg);
    // One code point is held back for the ellipsis: 81 in, 79 kept, 80 shown.
    std::string cut = text::firstCodePoints(msg, kStatusLineLimit - 1);
    cut += kEllipsis;
    return cut;
}

std::string progressCaption(double pct, double downloaded, double total) {
    if (total > 0) {
        return megabytes(downloaded) + " MB / " + megabytes(total) + " MB  (" +
               text::formatFixed(pct * 100, 0) + "%)";
    }
    return megabytes(downloaded) + " MB baixados";
}

double progressBarValue(double pct) {
    // NaN fails both comparisons, so without its own test it would be returned unchanged.
    if (std::isnan(pct) || pct < 0) return 0;
    return pct > 1 ? 1 : pct;
}

}  // namespace quivex::shell
