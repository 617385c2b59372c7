#pragma once
// The hand-over script: once the running launcher has ended, it replaces the
// installed launcher with the verified successor, starts it and deletes itself.
// Both flavours are built on every platform; the native one is what runs.

#include <string>

#include "platform/process.h"

namespace quivex::maintenance {

inline constexpr const char* kBatchScriptName = "update-launcher.bat";
inline constexpr const char* kShellScriptName = "update-launcher.sh";

struct HandOverScript {
    const char* fileName;     // written into the installation directory
    std::string text;         // the script's bytes
    const char* interpreter;  // looked up on PATH
};

// How often the scripts try to move the successor into place, a second
// apart, before they start whichever launcher is there.
inline constexpr int kHandOverMoveAttempts = 60;

// Windows: a batch script run by cmd. It names its files through %~dp0 (its
// own folder), so its bytes are plain ASCII whatever the installation path.
HandOverScript batchHandOverScript(int moveAttempts = kHandOverMoveAttempts);

// POSIX stand-in: the same steps for sh, relative to the script's folder.
HandOverScript shellHandOverScript(int moveAttempts = kHandOverMoveAttempts);

HandOverScript nativeHandOverScript();

// How `interpreterPath` runs the script that lies in `installPath`: hidden,
// not waited for, standard streams on the null device.
platform::ProcessSpec handOverProcess(const HandOverScript& script, const std::string& interpreterPath,
                                      const std::string& installPath);

}  // namespace quivex::maintenance
