#include "maintenance/hand_over_script.h"

#include <string_view>

#include "platform/os.h"
#include "platform/paths.h"

namespace quivex::maintenance {
namespace {

std::string joinLines(std::initializer_list<std::string_view> lines, std::string_view ending) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += ending;
    }
    return text;
}

}  // namespace

// Both scripts rename the successor over the installed launcher in one step,
// retrying while the launcher is held: wherever the script is stopped, a
// whole launcher is in place, and one that lost its successor keeps the old.
HandOverScript batchHandOverScript() {
    return {kBatchScriptName,
            joinLines(
                {
                    "@echo off",
                    "timeout /t 2 /nobreak >nul",
                    ":retry",
                    "move /y \"%~dp0Quivex-Launcher.exe.new\" \"%~dp0Quivex-Launcher.exe\" >nul 2>&1",
                    "if exist \"%~dp0Quivex-Launcher.exe.new\" (timeout /t 1 /nobreak >nul & goto retry)",
                    "start \"\" \"%~dp0Quivex-Launcher.exe\"",
                    "del \"%~f0\"",
                },
                "\r\n"),
            "cmd"};
}

HandOverScript shellHandOverScript() {
    return {kShellScriptName,
            joinLines(
                {
                    "#!/bin/sh",
                    "sleep 2",
                    "dir=$(dirname \"$0\")",
                    "while [ -e \"$dir/Quivex-Launcher.exe.new\" ]; do",
                    "    mv -f \"$dir/Quivex-Launcher.exe.new\" \"$dir/Quivex-Launcher.exe\" >/dev/null 2>&1 && break",
                    "    sleep 1",
                    "done",
                    "\"$dir/Quivex-Launcher.exe\" </dev/null >/dev/null 2>&1 &",
                    "rm -f \"$0\"",
                },
                "\n"),
            "sh"};
}

HandOverScript nativeHandOverScript() {
    return platform::kIsWindows ? batchHandOverScript() : shellHandOverScript();
}

platform::ProcessSpec handOverProcess(const HandOverScript& script, const std::string& interpreterPath,
                                      const std::string& installPath) {
    platform::ProcessSpec spec;
    spec.program = interpreterPath;
    if (std::string_view(script.interpreter) == "cmd") {
        // cmd re-parses the text after /c by rules of its own, under which a
        // quoted path holding "&" or "(" falls apart. Started in the script's
        // folder, it gets the bare file name instead; /d keeps AutoRun
        // commands from changing that folder first.
        spec.arguments = {"/d", "/c", script.fileName};
        spec.workingDirectory = installPath;
    } else {
        spec.arguments = {platform::joinPath(installPath, script.fileName)};
    }
    spec.hidden = true;
    spec.nullStdio = true;
    return spec;
}

}  // namespace quivex::maintenance
