#pragma once
// The Windows command line that a child process receives: program and
// arguments quoted by the rules the C runtime's argument parser reverses
// (CommandLineToArgvW), so every argument arrives as one.

#include <string>
#include <string_view>
#include <vector>

namespace quivex::platform {

// `argument` as it goes on a command line: unchanged unless it is empty or
// holds a blank or a tab (then enclosed in double quotes); double quotes are
// escaped with backslashes either way.
std::string quoteWindowsArgument(std::string_view argument);

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace quivex::platform
