/*
 * Converts between space-separated name=number pairs and a map, and looks up one name in it.
 * Parsing is all or nothing: the first bad pair discards those already read. Formatting follows
 * the map's order, so a parsed text comes back sorted by name.
 */
#include "signing/serial_floors.h"

#include <charconv>

namespace quivex::signing {

std::optional<SerialFloors> parseSerialFloors(std::string_view text) {
    SerialFloors floors;
    while (!text.empty()) {
        const std::size_t end = text.find(' ');
        const std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && text.empty()) return std::nullopt;  // a trailing space
        // A leading or doubled space gives an empty pair, which has no equals sign and is refused
        // here.
        const std::size_t equals = pair.find('=');
        if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
        const std::string_view number = pair.substr(equals + 1);
        std::uint64_t value = 0;
        const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // from_chars takes digits only and reports overflow; `stop` short of the end refuses
        // leftovers, as in "12x" or "1=2".
        if (number.empty() || error != std::errc() || stop != number.data() + number.size())
            return std::nullopt;
        if (!floors.emplace(std::string(pair.substr(0, equals)), value).second) return std::nullopt;
    }
    return floors;
}

std::string formatSerialFloors(const SerialFloors& floors) {
    std::string text;
    for (const auto& [document, serial] : floors) {
        if (!text.empty()) text += ' ';
        text += document + "=" + std::to_string(serial);
    }
    return text;
}

std::uint64_t serialFloor(const SerialFloors& floors, std::string_view document) {
    const auto found = floors.find(document);
    return found == floors.end() ? 0 : found->second;
}

}  // namespace quivex::signing
