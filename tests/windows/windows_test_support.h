#pragma once
// Helpers for the Windows-only tests: names that break naive path handling,
// file attributes, and the stand-in programs built beside the tests.

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/wide_text.h"

namespace quivex::testing {

// Non-ASCII letters, a space, an apostrophe and a percent sign.
inline const std::string kUnusualName = "Jo\xC3\xA3o's 100% \xC3\xA7\xC3\xA3o";

inline DWORD fileAttributes(const std::string& path) {
    return ::GetFileAttributesW(platform::toWide(path).c_str());
}

// A program built next to the test executable, e.g. "recorder".
inline std::string helperProgram(const std::string& name) {
    return platform::joinPath(platform::parentPath(platform::executablePath().value()), name + ".exe");
}

// Copies a helper program to `dest`; whether that worked.
inline bool placeHelper(const std::string& name, const std::string& dest) {
    auto content = platform::readWholeFile(helperProgram(name));
    return content && !platform::writeWholeFile(dest, *content, 0666);
}

// What a recorder copy at `program` wrote: working directory, raw command
// line, then one line per argument. Empty when it never ran.
inline std::vector<std::string> recordedInvocation(const std::string& program) {
    auto content = platform::readWholeFile(program + ".txt");
    std::vector<std::string> lines;
    if (!content) return lines;
    std::istringstream stream(*content);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace quivex::testing
