#pragma once
// The launcher's own update: when the update server publishes a launcher whose
// digest differs from the running one, download it beside the installed
// launcher, verify it and hand over to it.

#include <string>

#include "util/status_sink.h"

namespace quivex::maintenance {

// True when the hand-over script runs and the caller must end the process
// promptly; false when the launcher carries on as it is (developer build,
// server unreachable, already current, or any failure on the way, after which
// nothing new stays on disk). `setStatus` must be given.
bool checkLauncherUpdate(const std::string &installPath, const StatusSink &setStatus);

}  // namespace quivex::maintenance
