#pragma once
#include "shell/shell_context.h"

namespace quivex::shell {

// One pass at start: clears hand-over leftovers, refreshes the desktop items,
// hands over to a newer launcher, then settles on first installation,
// offline mode, update, repair or ready. Runs on a background task.
void startupCheck(const ShellContext& context);

}  // namespace quivex::shell
