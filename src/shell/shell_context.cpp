#include "shell/shell_context.h"

#include <thread>

#include "platform/paths.h"
#include "platform/process.h"

namespace quivex::shell {

ShellContext makeLauncherContext(const std::string& installPath, Surface& surface) {
    ShellContext context;
    context.installPath = installPath;
    context.clientPath = platform::joinPath(installPath, "bin\\client.exe");
    context.versionFile = platform::joinPath(installPath, "version.txt");
    context.surface = &surface;
    context.runInBackground = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    context.exitProcess = platform::exitProcessNow;
    return context;
}

}  // namespace quivex::shell
