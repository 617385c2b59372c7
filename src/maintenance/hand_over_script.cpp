#include "maintenance/hand_over_script.h"

#include <string>
#include <string_view>

#include "platform/os.h"
#include "platform/paths.h"

namespace quivex::maintenance {
namespace {

std::string joinLines(std::initializer_list<std::string> lines, std::string_view ending) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += ending;
    }
    return text;
}

// The script's input is the null device and it has no console: timeout.exe
// then quits at once ("Input redirection is not supported"). ping waits a
// second between its echoes whatever its input, so n + 1 echoes pause n
// seconds. Named by its system path, never looked up.
std::string batchPause(int seconds) {
    return "\"%SystemRoot%\\System32\\ping.exe\" -n " + std::to_string(seconds + 1) + " 127.0.0.1 >nul";
}

}  // namespace

// Both scripts rename the successor over the installed launcher in one step,
// retrying while the launcher is held: wherever the script is stopped, a
// whole launcher is in place, and one that lost its successor keeps the old.
// A launcher that can never be replaced (read-only, say) ends the retries
// after about a minute; the old one then starts, and the next update tries again.
HandOverScript batchHandOverScript(int moveAttempts) {
    const std::string launcher = "\"%~dp0Quivex-Launcher.exe\"";
    const std::string successor = "\"%~dp0Quivex-Launcher.exe.new\"";
    return {kBatchScriptName,
            joinLines(
                {
                    "@echo off",
                    batchPause(2),
                    "set tries=0",
                    ":retry",
                    "move /y " + successor + " " + launcher + " >nul 2>&1",
                    "if not exist " + successor + " goto start",
                    "set /a tries+=1",
                    "if %tries% geq " + std::to_string(moveAttempts) + " goto start",
                    batchPause(1),
                    "goto retry",
                    ":start",
                    "start \"\" " + launcher,
                    "del \"%~f0\"",
                },
                "\r\n"),
            "cmd"};
}

HandOverScript shellHandOverScript(int moveAttempts) {
    return {kShellScriptName,
            joinLines(
                {
                    "#!/bin/sh",
                    "sleep 2",
                    "dir=$(dirname \"$0\")",
                    "tries=0",
                    "while [ -e \"$dir/Quivex-Launcher.exe.new\" ] && [ $tries -lt " + std::to_string(moveAttempts) +
                        " ]; do",
                    "    mv -f \"$dir/Quivex-Launcher.exe.new\" \"$dir/Quivex-Launcher.exe\" >/dev/null 2>&1 && break",
                    "    tries=$((tries + 1))",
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
        // The folder's name never reaches cmd's command line, where "%" would
        // be expanded and "&" or "(" would split a path that cmd has stripped
        // of its quotes. cmd starts in the script's folder and is given the
        // script as ".\name": a path, which cmd does not search for, so it
        // is found also when NoDefaultCurrentDirectoryInExePath is set. /d
        // keeps AutoRun commands from changing that folder first.
        spec.arguments = {"/d", "/c", std::string(".\\") + script.fileName};
        spec.workingDirectory = installPath;
    } else {
        spec.arguments = {platform::joinPath(installPath, script.fileName)};
    }
    spec.hidden = true;
    spec.nullStdio = true;
    return spec;
}

}  // namespace quivex::maintenance
