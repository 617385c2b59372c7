#pragma once
// Reads a passphrase from the terminal without echoing it.

#include <string>

#include "util/result.h"

namespace quivex::platform {

// Shows `prompt` on the terminal and reads one line; an error without a terminal.
Result<std::string> readPassphraseFromTerminal(const std::string& prompt);

}  // namespace quivex::platform
