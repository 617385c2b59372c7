#pragma once
// What publish refuses before it writes anything: the mistakes that would
// reach every player at once with nothing failing on the operator's side.
// Each check gives one line; some yield to an option that says the operator
// means it (--allow-downgrade, --unsigned).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/live_release.h"
#include "tool/release_publisher.h"

namespace quivex::tool {

struct PublishRequest {
    const ReleaseInput* input = nullptr;
    const std::vector<ClientFile>* files = nullptr;  // the client folder's
    std::optional<LiveRelease> live;                 // none: a first release, or not given
    bool allowDowngrade = false;
    bool unsignedOnPurpose = false;
    std::uint64_t now = 0;  // seconds since 1970
};

struct CheckOutcome {
    std::string name;
    bool passed = true;
    std::string message;  // why it was refused, or what was found
};

std::vector<CheckOutcome> checkPublish(const PublishRequest& request);

// The serial when the operator names none: the time in seconds, and always
// above the live release's so a rollback signed now is never refused.
std::uint64_t defaultSerial(std::uint64_t now, const std::optional<LiveRelease>& live);

// Signature files a release folder holds from an earlier signed publish.
std::vector<std::string> signatureFilesIn(const std::string& outDir);

}  // namespace quivex::tool
