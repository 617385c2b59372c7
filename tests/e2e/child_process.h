#pragma once
// Child processes for the end-to-end tests: an environment of their own, and
// one output read through a pipe without sleeping.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quivex::testing {

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        std::map<std::string, std::optional<std::string>> environment;  // nullopt: removed
        int pipedFd = -1;  // the child's descriptor that writes into the pipe (e.g. 2 or 3)
    };

    explicit ChildProcess(const Options& options) {
        int fds[2] = {-1, -1};
        if (options.pipedFd >= 0 && ::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options.pipedFd >= 0) posix_spawn_file_actions_adddup2(&actions, fds[1], options.pipedFd);

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!options.environment.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
        }
        for (const auto& [name, value] : options.environment) {
            if (value) env.push_back(name + "=" + *value);
        }
        std::vector<char*> argv, envp;
        for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        const int result = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (options.pipedFd >= 0) ::close(fds[1]);
        readFd_ = fds[0];
        if (result != 0) throw std::runtime_error("cannot start " + options.argv[0]);
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (readFd_ >= 0) ::close(readFd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Reads the pipe until `needle` has arrived (true) or the pipe closes or
    // `timeout` passes (false). Everything read is kept in output().
    bool readUntil(const std::string& needle, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output_.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{readFd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& output() const { return output_; }

    // Waits for the exit; the exit code, or 128 + signal.
    int wait() {
        if (!exitCode_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return *exitCode_;
    }
    // Whether the process has ended (reaping it if so).
    bool ended() {
        if (exitCode_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

private:
    pid_t pid_ = -1;
    int readFd_ = -1;
    std::string output_;
    std::optional<int> exitCode_;
};

}  // namespace quivex::testing
