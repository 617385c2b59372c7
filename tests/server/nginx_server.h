#pragma once
// Linux: nginx from Debian's archive serving a folder over TLS on 127.0.0.1,
// as operators serve releases, for one test suite. It runs as a child process
// with its own prefix and configuration in a temporary folder. The listening
// socket is made here and handed to nginx (its NGINX variable, the way nginx
// passes sockets to a new binary), so it accepts connections from the start:
// nothing waits for it to come up. Destroying it stops nginx and waits for it,
// after which its access log is complete.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quivex::testing {

class NginxServer {
public:
    static bool available() { return std::system("nginx -v >/dev/null 2>&1") == 0; }

    // Serves `root` with the certificate and key made for 127.0.0.1 by the test server's CA.
    NginxServer(const std::string& root, const std::string& certificate, const std::string& key) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);  // inherited by nginx: no close-on-exec
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("nginx: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        const std::string prefix = prefix_.path();
        const std::string config = platform::joinPath(prefix, "nginx.conf");
        const std::string text =
            "daemon off;\nworker_processes 1;\n"
            "pid " + prefix + "/nginx.pid;\nerror_log " + prefix + "/error.log;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  types { application/zip zip; application/json json; application/octet-stream exe minisig; }\n"
            "  log_format ranges '$status $bytes_sent \"$http_range\" \"$http_if_range\" $uri';\n"
            "  access_log " + prefix + "/access.log ranges;\n"
            "  client_body_temp_path " + prefix + "/body; proxy_temp_path " + prefix + "/proxy;\n"
            "  fastcgi_temp_path " + prefix + "/fastcgi; uwsgi_temp_path " + prefix + "/uwsgi;\n"
            "  scgi_temp_path " + prefix + "/scgi;\n"
            "  server {\n"
            "    listen 127.0.0.1:" + std::to_string(port_) + " ssl;\n"
            "    ssl_certificate " + certificate + ";\n    ssl_certificate_key " + key + ";\n"
            "    root " + root + ";\n"
            "  }\n"
            "}\n";
        if (platform::writeWholeFile(config, text, 0644)) throw std::runtime_error("nginx: cannot write its configuration");
        const std::string inherited = "NGINX=" + std::to_string(listener_) + ";";
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
        environment.push_back(const_cast<char*>(inherited.c_str()));
        environment.push_back(nullptr);
        const std::string errorLog = platform::joinPath(prefix, "error.log");
        const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", config.c_str(), "-e", errorLog.c_str(), nullptr};
        if (::posix_spawnp(&pid_, "nginx", nullptr, nullptr, const_cast<char* const*>(argv), environment.data()) != 0) {
            ::close(listener_);
            throw std::runtime_error("nginx: cannot start it");
        }
    }

    ~NginxServer() { stop(); }

    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Ends nginx (a graceful stop: each request finishes and is logged) and waits for it.
    void stop() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGQUIT);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        ::close(listener_);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

    // "STATUS BYTES_SENT "RANGE" "IF_RANGE" URI" per request; complete once stopped.
    std::string accessLog() const {
        auto log = platform::readWholeFile(platform::joinPath(prefix_.path(), "access.log"));
        return log ? *log : "";
    }

private:
    TempDir prefix_;
    int listener_ = -1;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace quivex::testing
