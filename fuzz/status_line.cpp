// The status line's cut of any message: valid UTF-8, at most the limit in
// code points, never splitting a sequence, whole when it fits. UTF-8 is
// checked here by a decoder of its own, not the one under test.

#include <optional>
#include <string>

#include "check.h"
#include "shell/surface_rules.h"
#include "text/utf8.h"

using namespace quivex;
using quivex::fuzz::require;

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The code points of well-formed UTF-8 (the Unicode standard's table of
// well-formed byte sequences); nothing when ill-formed.
std::optional<std::size_t> wellFormedCodePoints(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const auto inRange = [&](std::size_t k, unsigned lo, unsigned hi) {
        return k < text.size() && at(k) >= lo && at(k) <= hi;
    };
    while (i < text.size()) {
        const unsigned lead = at(i);
        std::size_t length = 0;
        if (lead <= 0x7F) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = inRange(i + 1, 0x80, 0xBF) ? 2 : 0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
            length = inRange(i + 1, lo, hi) && inRange(i + 2, 0x80, 0xBF) ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
            length = inRange(i + 1, lo, hi) && inRange(i + 2, 0x80, 0xBF) && inRange(i + 3, 0x80, 0xBF) ? 4 : 0;
        }
        if (length == 0) return std::nullopt;
        i += length;
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view message = quivex::fuzz::bytesOf(data, size);

    const std::string valid = text::toValidUtf8(message);
    const auto validCount = wellFormedCodePoints(valid);
    require(validCount.has_value(), "invalid bytes are replaced");
    require(*validCount == text::countCodePoints(message), "one code point per valid sequence or invalid byte");
    if (wellFormedCodePoints(message)) require(valid == message, "valid text comes back unchanged");

    const std::string shown = shell::statusLineText(message);
    const auto shownCount = wellFormedCodePoints(shown);
    require(shownCount.has_value(), "the status line shows valid UTF-8");
    require(*shownCount <= shell::kStatusLineLimit, "the status line holds at most the limit");
    if (*validCount <= shell::kStatusLineLimit) {
        require(shown == valid, "a message that fits is shown whole");
        return 0;
    }
    require(*shownCount == shell::kStatusLineLimit, "a cut message fills the line");
    require(shown.ends_with(kEllipsis), "a cut message ends with an ellipsis");
    const std::string_view kept = std::string_view(shown).substr(0, shown.size() - kEllipsis.size());
    require(valid.starts_with(kept), "the cut keeps the message's first code points whole");
    return 0;
}
