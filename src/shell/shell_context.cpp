#include "shell/shell_context.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/paths.h"

namespace quivex::shell {

ShellContext makeLauncherContext(const std::string& installPath, Surface& surface) {
    ShellContext context;
    context.installPath = installPath;
    context.clientPath = platform::joinPath(installPath, "bin\\client.exe");
    context.versionFile = platform::joinPath(installPath, "version.txt");
    context.surface = &surface;
    context.runInBackground = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    context.exitProcess = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    return context;
}

}  // namespace quivex::shell
