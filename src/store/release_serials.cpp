/*
 * Keeps one serial per document in a small text file that is read afresh on every call, with
 * nothing cached in between. Lookups and updates both start from load, and an update that raises a
 * serial rewrites the whole file from the map.
 */
#include "store/release_serials.h"

#include <charconv>
#include <map>
#include <sstream>

#include "platform/paths.h"
#include "store/state_files.h"

namespace quivex::store {
namespace {

using Serials = std::map<std::string, std::uint64_t, std::less<>>;

std::string serialsPath(const std::string& installPath) {
    return platform::joinPath(installPath, "release-serials.txt");
}

// A damaged line is skipped on its own: only the document it named loses
// its record (and falls back to the build's floor).
Serials load(const std::string& installPath) {
    Serials serials;
    std::istringstream lines(readFile(serialsPath(installPath)));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string document, number, extra;
        if (!(fields >> document >> number) || (fields >> extra)) continue;
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The number must parse to its last character: "12" is kept, while "12x", "-1" and a value
        // too large for 64 bits are skipped. Of two good lines for one document, the later wins.
        if (error == std::errc() && end == number.data() + number.size()) serials[document] = value;
    }
    return serials;
}

}  // namespace

std::uint64_t acceptedSerial(const std::string& installPath, std::string_view document) {
    const Serials serials = load(installPath);
    const auto found = serials.find(document);
    return found == serials.end() ? 0 : found->second;
}

void recordAcceptedSerial(const std::string& installPath, std::string_view document, std::uint64_t serial) {
    Serials serials = load(installPath);
    // A document without a record starts at 0 here, so passing a serial of 0 writes nothing.
    auto& kept = serials[std::string(document)];
    if (serial <= kept) return;
    kept = serial;
    std::string content;
    // Lines that load skipped are not in the map, so this rewrite drops them.
    for (const auto& [name, value] : serials) content += name + " " + std::to_string(value) + "\n";
    writeFile(serialsPath(installPath), content);
}

}  // namespace quivex::store
