#pragma once
// Handing over to a verified successor, and cleaning up after an interrupted
// hand-over.

#include <string>

namespace quivex::maintenance {

// Writes the native hand-over script into `installPath` and starts it with its
// interpreter found on PATH. False when the script cannot be written or the
// interpreter cannot be found or started; the script is then removed again.
bool startHandOver(const std::string& installPath);

// Removes what an interrupted hand-over can leave behind: the ".old" and
// ".new" launcher files and the hand-over script (either flavour), in that
// order, then an unfinished launcher copy. Outcomes are ignored; a missing file
// is the normal case.
void removeHandOverLeftovers(const std::string& installPath);

}  // namespace quivex::maintenance
