#pragma once
// Windows command lines. A child process on Windows receives one string, which
// its C runtime splits back into arguments (the CommandLineToArgvW rules).
// Kept portable so the exact text can be checked on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace quivex::platform {

// `argument` as it must appear on a command line to come back unchanged:
// enclosed in double quotes when empty or holding a blank or tab, every
// double quote escaped, and the backslashes before a quote (or before the
// closing quote) doubled.
std::string quoteWindowsArgument(std::string_view argument);

// The program and its arguments, each quoted, separated by single blanks.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace quivex::platform
