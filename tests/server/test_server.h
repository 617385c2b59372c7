#pragma once
// The update server for one test suite. On Linux each suite starts its own
// tests/server/update_server.py; under Wine one server, started by
// scripts/test-windows on the Linux side, serves every suite, each from its
// own root folder (see test_server_windows.h).

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quivex::testing {

// The one line the server prints once every listener is up:
// "port=P http_port=H wrong_host_port=W self_signed_port=S revocation_offline_port=R ca=PATH".
struct ServerLine {
    std::map<std::string, int> ports;
    std::string caFile;

    static ServerLine parse(const std::string& line) {
        ServerLine parsed;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const auto equals = word.find('=');
            if (equals == std::string::npos) continue;
            const std::string name = word.substr(0, equals);
            const std::string value = word.substr(equals + 1);
            if (name == "ca") {
                parsed.caFile = value;
            } else {
                parsed.ports[name] = std::stoi(value);
            }
        }
        if (parsed.caFile.empty() || !parsed.ports.count("port"))
            throw std::runtime_error("test server: bad line " + line);
        return parsed;
    }
};

}  // namespace quivex::testing

#ifdef _WIN32
#include "server/test_server_windows.h"
#else
#include "server/test_server_posix.h"
#endif
