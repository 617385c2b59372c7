#pragma once
#include "shell/shell_context.h"

namespace quivex::shell {

// Shows the client selector box once the alternate client is installed.
void showSelectBoxWhenAlternateInstalled(const ShellContext& context);

}  // namespace quivex::shell
