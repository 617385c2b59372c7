/*
 * Derives the launcher's file paths from one install path and binds its process actions.
 */
#include "shell/shell_context.h"

#include "platform/paths.h"
#include "platform/process.h"
#include "shell/background_task.h"

namespace quivex::shell {

ShellContext makeLauncherContext(const std::string& installPath, Surface& surface) {
    ShellContext context;
    context.installPath = installPath;
    context.clientPath = platform::joinPath(installPath, "bin\\client.exe");
    context.versionFile = platform::joinPath(installPath, "version.txt");
    // Held as a plain pointer: the surface must outlive every copy of the context, including those
    // captured by tasks.
    context.surface = &surface;
    context.runInBackground = startDetachedThread;
    context.exitProcess = platform::exitProcessNow;
    return context;
}

}  // namespace quivex::shell
