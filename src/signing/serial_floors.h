#pragma once
// The lowest release serial each signed document may carry, as a build sets
// it beside the release keys: "version.json=12 manifest.json=12
// launcher/launcher.json=7". It holds where the installation keeps no
// accepted serial (a first installation, a lost or damaged record), so an
// older signed release is never taken on a fresh start.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quivex::signing {

using SerialFloors = std::map<std::string, std::uint64_t, std::less<>>;

// Empty text gives no floors; anything not in the form above gives none at all.
std::optional<SerialFloors> parseSerialFloors(std::string_view text);
std::string formatSerialFloors(const SerialFloors& floors);

// The floor for `document`; 0 when the floors name none.
std::uint64_t serialFloor(const SerialFloors& floors, std::string_view document);

}  // namespace quivex::signing
