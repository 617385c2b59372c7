/*
 * Starts children with posix_spawn and finds programs on PATH. Both ways of starting share
 * spawn(), which turns a ProcessSpec into file actions, attributes and an argument array.
 * startProcess detaches the child into its own session and drops the pid, while runProcess keeps
 * the child in the launcher's session and waits for its end.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace quivex::platform {
namespace {

Result<pid_t> spawn(const ProcessSpec& spec, bool detach) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!spec.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, spec.workingDirectory.c_str());
    }
    if (spec.nullStdio) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // A started program outlives the launcher: give it a session of its own.
    if (detach) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::vector<char*> argv;
    // The array borrows the strings of `spec`, which must stay unchanged until posix_spawn
    // returns. The first entry is the program itself, and a null pointer ends the list.
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const std::string& argument : spec.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number instead of setting errno.
    if (result != 0) return Error{std::strerror(result)};
    return pid;
}

}  // namespace

MaybeError startProcess(const ProcessSpec& spec) {
    auto pid = spawn(spec, true);
    if (!pid) return pid.error();
    return std::nullopt;
}

Result<int> runProcess(const ProcessSpec& spec) {
    auto pid = spawn(spec, false);
    if (!pid) return pid.error();
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        // A signal handled by the launcher can interrupt the wait; the child is still running
        // then, so wait again.
        if (errno != EINTR) return Error{std::strerror(errno)};
    }
    // A child ended by a signal has no exit code and gets the shell's convention: signal 9 gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string findProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // An empty entry would mean the current directory. With "/usr/bin::bin:/bin", only
        // "/usr/bin" and "/bin" are searched.
        if (directory.empty() || directory[0] != '/') continue;
        const std::string candidate = joinPath(directory, name);
        auto status = fileStatus(candidate);
        // Directories are ruled out separately because they usually pass the X_OK check too.
        if (status && !status->isDirectory && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace quivex::platform
