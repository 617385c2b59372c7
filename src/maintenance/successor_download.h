#pragma once

#include <string>

namespace quivex::maintenance {

// Streams the published launcher executable into `newPath` through the
// metadata client (its 30 s limit covers the whole transfer) and checks its
// digest against `publishedHash`, byte for byte. The status code is not
// examined: an error page fails the digest check. On any failure `newPath`
// is removed and the answer is false.
bool downloadVerifiedSuccessor(const std::string &newPath, const std::string &publishedHash);

}  // namespace quivex::maintenance
