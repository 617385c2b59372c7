#pragma once
// The names the launcher itself keeps at the top of the installation folder:
// state files, the staging folder, the package and its partial forms, the
// resume record, and the launcher's own files. A client file under such a
// name would be rewritten or removed by the launcher after every job and
// never settle, so a release may not list one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivex::store {

// True when `relativePath` ("/" or "\" between folders) names, as Windows
// compares names, one of the launcher's own items or a temporary file beside
// one ("version.txt.tmp"): letter case ignored (ASCII), trailing dots and
// spaces dropped, a ":stream" suffix cut, and a short-name alias ("VERSIO~1.TXT")
// counted as owned since it may stand for any of them.
bool isLauncherOwnedName(std::string_view relativePath);

// The first of `paths` that isLauncherOwnedName refuses.
std::optional<std::string> firstLauncherOwnedName(const std::vector<std::string>& paths);

}  // namespace quivex::store
