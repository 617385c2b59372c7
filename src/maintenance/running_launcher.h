#pragma once

#include <string>

#include "util/result.h"

namespace quivex::maintenance {

// The running executable's path with symbolic links resolved.
Result<std::string> runningLauncherPath();

}  // namespace quivex::maintenance
