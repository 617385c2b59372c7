#pragma once
// What a release signature's trusted comment says, so that a signature cannot
// be moved to another document or served again after a newer release:
//
//   quivex-release file=manifest.json serial=12 time=2026-12-15T20:10:00Z
//
// `file` is the document's path under the downloads folder ("version.json",
// "manifest.json", "launcher/launcher.json"), `serial` the release serial (a
// decimal number the operator raises with every release), `time` the signing
// time in UTC. A version document published for a limited time carries a
// fifth field, "expires=2027-01-14T20:10:00Z", after which it is refused.
// Fields are separated by single spaces; values hold no spaces.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quivex::signing {

struct ReleaseStamp {
    std::string file;
    std::uint64_t serial = 0;
    std::string time;
    std::string expires = {};  // empty: no expiry
};

std::string formatReleaseStamp(const ReleaseStamp& stamp);
// Empty when the text is not in the form above.
std::optional<ReleaseStamp> parseReleaseStamp(std::string_view text);

// The current time as the stamp writes it, or `days` from now.
std::string currentStampTime();
std::string stampTimeInDays(std::uint32_t dayCount);

// The form "YYYY-MM-DDTHH:MM:SSZ", whose texts order as their times do.
bool isStampTime(std::string_view text);

}  // namespace quivex::signing
