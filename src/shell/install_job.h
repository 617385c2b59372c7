#pragma once
#include <string>

#include "shell/shell_context.h"

namespace quivex::shell {

// Downloads the client package, checks it against the published digest,
// extracts it and refreshes everything around the installation. Reports only
// through the surface. Runs on a background task.
void doDownloadAndInstall(const ShellContext& context, const std::string& url, const std::string& version,
                          bool isUpdate);

}  // namespace quivex::shell
