/*
 * Writes and reads the one-line stamp that a release signature carries, and produces its UTC
 * times. Reading cuts the text at spaces into five slots, checks the names in their fixed order
 * and then converts the serial; a missing or misnamed field gives no stamp rather than a partial
 * one.
 */
#include "signing/release_stamp.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace quivex::signing {
namespace {

constexpr std::string_view kTag = "quivex-release";

// The value of "name=" at the front of `field`, when it is there.
std::optional<std::string_view> valueOf(std::string_view field, std::string_view name) {
    if (!field.starts_with(name) || field.size() <= name.size() || field[name.size()] != '=') return std::nullopt;
    return field.substr(name.size() + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isStampTime(std::string_view text) {
    constexpr std::string_view kPattern = "0000-00-00T00:00:00Z";
    if (text.size() != kPattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A 0 in the pattern accepts any digit, and other characters must match exactly. Only the
        // shape is tested, not the calendar.
        if (kPattern[i] == '0' ? !isDigit(text[i]) : text[i] != kPattern[i]) return false;
    }
    return true;
}

std::string formatReleaseStamp(const ReleaseStamp& stamp) {
    std::string text = std::string(kTag) + " file=" + stamp.file + " serial=" + std::to_string(stamp.serial) +
                       " time=" + stamp.time;
    if (!stamp.expires.empty()) text += " expires=" + stamp.expires;
    return text;
}

std::optional<ReleaseStamp> parseReleaseStamp(std::string_view text) {
    std::string_view fields[5];
    // With four fields the text runs out and the last slot stays empty, meaning no expiry. A sixth
    // field leaves text over, which the test below refuses.
    for (auto& field : fields) {
        const auto end = text.find(' ');
        field = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    const auto file = valueOf(fields[1], "file");
    const auto serial = valueOf(fields[2], "serial");
    const auto time = valueOf(fields[3], "time");
    if (fields[0] != kTag || !text.empty() || !file || !serial || !time || file->empty()) return std::nullopt;
    const auto expires =
        fields[4].empty() ? std::optional<std::string_view>("") : valueOf(fields[4], "expires");
    // An expiry that cannot be compared would never expire.
    if (!expires || (!fields[4].empty() && !isStampTime(*expires))) return std::nullopt;
    ReleaseStamp stamp{std::string(*file), 0, std::string(*time), std::string(*expires)};
    const auto [end, error] = std::from_chars(serial->data(), serial->data() + serial->size(), stamp.serial);
    // from_chars stops at the first non-digit without an error, so "12a" is caught by the end
    // pointer, while a number beyond 64 bits is caught by the error code.
    if (error != std::errc() || end != serial->data() + serial->size() || serial->empty()) return std::nullopt;
    return stamp;
}

std::string currentStampTime() { return stampTimeInDays(0); }

std::string stampTimeInDays(std::uint32_t dayCount) {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now()) + std::chrono::days(dayCount);
    // Flooring to whole days leaves the time of day as the remainder: 90000 seconds after the
    // epoch is day 1 at 01:00:00.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss clock{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace quivex::signing
