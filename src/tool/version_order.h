#pragma once
// The order of release versions, for publish's refusal of a downgrade. The
// launcher itself only compares versions for equality; the operator's tool
// orders them so "0.9.0 after 1.1.0" is caught before it reaches players.

#include <string_view>

namespace quivex::tool {

// Below zero when `a` is older than `b`, zero when equal, above when newer.
// Pieces between ".", "-" and "+" are compared in turn: numbers as numbers
// ("1.10" after "1.9"), anything else byte by byte; a version that runs out
// of pieces first is the older ("1.0" before "1.0.1").
int compareVersions(std::string_view a, std::string_view b);

// Letters, digits and . - + _ only, 1 to 64 of them: the version becomes part
// of the package's file name and address.
bool isPublishableVersion(std::string_view version);

}  // namespace quivex::tool
