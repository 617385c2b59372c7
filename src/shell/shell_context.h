#pragma once
// The values the start-up sequence fixes before the first task starts, and
// the two process-level actions the shell needs, which tests replace.

#include <functional>
#include <memory>
#include <string>

#include "shell/play_latch.h"
#include "shell/surface.h"
#include "util/status_sink.h"

namespace quivex::shell {

struct ShellContext {
    std::string installPath;
    std::string clientPath;   // installPath + bin\client.exe
    std::string versionFile;  // installPath + version.txt
    Surface* surface = nullptr;

    // Starts a task beside the event loop (the launcher detaches a thread);
    // may throw when it cannot. The shell starts its tasks through startTask.
    std::function<void(std::function<void()>)> runInBackground;
    // Ends the whole process at once with the code.
    std::function<void(int)> exitProcess;
    // Shared by every copy: the play tap and the background check agree on it.
    std::shared_ptr<PlayLatch> play = std::make_shared<PlayLatch>();
};

// The surface's status line as a sink for operations that take one.
inline StatusSink statusSinkOf(const ShellContext& context) {
    return [surface = context.surface](const std::string& msg) { surface->setStatus(msg); };
}

// A context for the launcher: detached threads, and an exit that ends the
// process without running destructors under running tasks.
ShellContext makeLauncherContext(const std::string& installPath, Surface& surface);

}  // namespace quivex::shell
