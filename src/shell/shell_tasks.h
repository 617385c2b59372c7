#pragma once
// The shell's background tasks, each started through startTask together with
// what the player sees should it fail unexpectedly.

#include <string>

#include "shell/shell_context.h"

namespace quivex::shell {

// The startup check. Should it fail, the status line says so and an installed
// client can still be played.
void startStartupCheck(const ShellContext& context);

// The install job. Should it fail, the status line says so and the repair
// button reruns it with the same package address and version.
void startInstallJob(const ShellContext& context, const std::string& url, const std::string& version,
                     bool isUpdate);

}  // namespace quivex::shell
