#pragma once
// The text the JSON parser is given in place of a document's bytes: same
// structure, same offsets where nothing had to change, but nothing the
// reading rules accept and the parser would refuse.

#include <string>
#include <string_view>

namespace quivex::documents::json {

// - ill-formed UTF-8 and unpaired surrogate escapes in texts become U+FFFD;
// - numbers with a fraction or an exponent, and integers outside the signed
//   64-bit range, become a small number of the same kind padded with spaces.
//   No field holds such a number, so only its kind matters, while the parser
//   gives up on any number a double cannot hold (1e400, 400 digits), even
//   under a key that the document skips.
std::string parserInput(std::string_view content);

}  // namespace quivex::documents::json
