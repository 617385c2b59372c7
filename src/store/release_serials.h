#pragma once
// The highest release serial accepted for each signed document, kept in the
// installation folder ("release-serials.txt", one "DOCUMENT SERIAL" line per
// document), so an older signed release cannot be served again.

#include <cstdint>
#include <string>
#include <string_view>

namespace quivex::store {

// 0 when none was accepted yet.
std::uint64_t acceptedSerial(const std::string& installPath, std::string_view document);
// Raises the document's serial to `serial`; a lower one leaves it as it is.
void recordAcceptedSerial(const std::string& installPath, std::string_view document, std::uint64_t serial);

}  // namespace quivex::store
