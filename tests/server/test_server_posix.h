#pragma once
// Linux: runs tests/server/update_server.py for one test suite: starts it,
// reads the line it prints once every listener is up, and stops it when
// destroyed. The server also stops by itself when this process dies (its
// stdin closes). Included through test_server.h.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quivex::testing {

class TestServer {
public:
    // Serves the files under `root` (a request for /downloads/x reads root/downloads/x).
    explicit TestServer(const std::string& root) {
        int toServer[2];
        int fromServer[2];
        if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) {
            throw std::runtime_error("test server: pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
        const std::string script = QUIVEX_TEST_SERVER_SCRIPT;
        trafficLog_ = root + ".traffic";
        const char* argv[] = {"python3",      script.c_str(),        "--root",          root.c_str(),
                              "--exit-on-stdin-eof", "--traffic-log", trafficLog_.c_str(), nullptr};
        const int spawned =
            ::posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toServer[0]);
        ::close(fromServer[1]);
        stdinOfServer_ = toServer[1];
        if (spawned != 0) {
            ::close(fromServer[0]);
            throw std::runtime_error("test server: cannot start python3");
        }
        const std::string line = readLine(fromServer[0]);
        ::close(fromServer[0]);
        line_ = ServerLine::parse(line);
    }

    ~TestServer() {
        ::close(stdinOfServer_);
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        ::unlink(trafficLog_.c_str());
    }

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // https://127.0.0.1:PORT, certificate for 127.0.0.1 and localhost signed by caFile().
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port()); }
    std::string url(std::string_view path) const { return baseUrl() + std::string(path); }
    // The same files over plain HTTP.
    std::string httpUrl(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(field("http_port")) + std::string(path);
    }
    // A certificate from the same CA, but for the host name wrong-host.invalid.
    std::string wrongHostUrl(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(field("wrong_host_port")) + std::string(path);
    }
    // A self-signed certificate for 127.0.0.1.
    std::string selfSignedUrl(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(field("self_signed_port")) + std::string(path);
    }

    // A certificate for 127.0.0.1 and localhost that names an unreachable revocation list.
    std::string revocationOfflineUrl(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(field("revocation_offline_port")) + std::string(path);
    }

    int port() const { return field("port"); }
    // PEM of the CA made for this run.
    const std::string& caFile() const { return line_.caFile; }

    // The path of every answer so far that announced its length, in order.
    std::vector<std::string> answeredPaths() const {
        std::vector<std::string> paths;
        std::ifstream log(trafficLog_);
        std::string bytes, path;
        while (log >> bytes >> path) paths.push_back(path);
        return paths;
    }

private:
    static std::string readLine(int fd) {
        std::string line;
        char c;
        for (;;) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("test server: exited before listening");
            if (c == '\n') return line;
            line += c;
        }
    }

    int field(const std::string& name) const { return line_.ports.at(name); }

    std::string trafficLog_;
    pid_t pid_ = -1;
    int stdinOfServer_ = -1;
    ServerLine line_;
};

}  // namespace quivex::testing
