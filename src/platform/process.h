#pragma once
// Child processes. Programs are named by absolute path: lookup on PATH is
// explicit (findProgramOnPath) so a planted program in the launcher's folder or
// the current directory is never picked up.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/result.h"

namespace quivex::platform {

// Ends the process at once with `code`: tasks still running are dropped where
// they stand and no destructor runs under them.
[[noreturn]] inline void exitProcessNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

struct ProcessSpec {
    std::string program;                 // absolute path
    std::vector<std::string> arguments;  // not including the program itself
    std::string workingDirectory;        // empty: inherit
    bool hidden = false;                 // hideCmdWindow on Windows
    bool nullStdio = false;              // stdin, stdout and stderr on the null device
};

// Starts the process and returns at once.
MaybeError startProcess(const ProcessSpec& spec);

// Starts the process and waits for it; the exit code when it ran.
Result<int> runProcess(const ProcessSpec& spec);

// Absolute path of `name` found in the PATH directories (with the executable
// suffixes on Windows); empty when not found. Relative PATH entries are skipped.
std::string findProgramOnPath(const std::string& name);

}  // namespace quivex::platform
