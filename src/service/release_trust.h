#pragma once
// Which release documents the launcher believes. A build with release public
// keys accepts a document only with a detached minisign signature beside it
// (DOCUMENT.minisig) by one of those keys, whose trusted comment names that
// document and a release serial no lower than the highest already accepted for
// it. A build without keys ignores signatures.

#include <string>
#include <string_view>
#include <vector>

#include "signing/minisign.h"
#include "signing/serial_floors.h"
#include "util/result.h"

namespace quivex::service {

struct ReleaseTrust {
    bool signaturesRequired = false;
    std::vector<signing::PublicKey> keys;
    // Where the accepted serials are kept; empty: none are kept (quivex-tool fetch).
    std::string installPath;
    // The lowest serial each document may carry, whatever was accepted before.
    signing::SerialFloors serialFloors = {};
};

// The build's keys, no installation folder.
ReleaseTrust releaseTrust();
// Replaces the trust for the whole process: the launcher adds its installation
// folder, quivex-tool its --public-key files, tests their own keys.
void setReleaseTrust(ReleaseTrust trust);
// The build's keys, with signatures required when the build names any.
ReleaseTrust buildReleaseTrust();

// The document's name in a signature's trusted comment: its path under "/downloads/".
std::string_view releaseDocumentName(std::string_view servicePath);

// Checks `body`, fetched from `servicePath`, against its signature on the
// server; an error of kind notSigned when it is refused. On success the
// serial is recorded. Does nothing when signatures are not required.
MaybeError checkReleaseDocument(std::string_view servicePath, std::string_view body);

}  // namespace quivex::service
