#pragma once
// Windows (under Wine): one update server on the Linux side serves every
// suite. scripts/test-windows starts it and hands its line to the tests in
// QUIVEX_TEST_SERVER, with the CA as a Windows path. A suite's own root folder
// travels in the address ("/root/ENCODED-PATH" before the fault modes) and the
// server finds it through the Wine prefix's drive letters.
//
// The addresses name the host "localhost": with a CA file, curl 7.88's
// Schannel back end compares only the certificate's DNS names with the host,
// so an address by IP would fail where a Windows trust-store check passes.
// Included through test_server.h.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/wide_text.h"

namespace quivex::testing {

class TestServer {
public:
    // Serves the files under `root` (a request for /downloads/x reads root\downloads\x).
    explicit TestServer(const std::string& root)
        : line_(ServerLine::parse(serverLine())), rootSegment_("/root/" + percentEncoded(root)) {}

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string baseUrl() const { return origin("https", port()) + rootSegment_; }
    std::string url(std::string_view path) const { return baseUrl() + std::string(path); }
    std::string httpUrl(std::string_view path) const {
        return origin("http", field("http_port")) + rootSegment_ + std::string(path);
    }
    // A certificate from the same CA, but for the host name wrong-host.invalid.
    std::string wrongHostUrl(std::string_view path) const {
        return origin("https", field("wrong_host_port")) + rootSegment_ + std::string(path);
    }
    // A self-signed certificate for 127.0.0.1 and localhost.
    std::string selfSignedUrl(std::string_view path) const {
        return origin("https", field("self_signed_port")) + rootSegment_ + std::string(path);
    }

    // A certificate for 127.0.0.1 and localhost that names an unreachable revocation list.
    std::string revocationOfflineUrl(std::string_view path) const {
        return origin("https", field("revocation_offline_port")) + rootSegment_ + std::string(path);
    }

    int port() const { return field("port"); }
    const std::string& caFile() const { return line_.caFile; }

private:
    static std::string serverLine() {
        const std::string line = platform::environmentVariable(L"QUIVEX_TEST_SERVER");
        if (line.empty())
            throw std::runtime_error("test server: QUIVEX_TEST_SERVER is not set (scripts/test-windows sets it)");
        return line;
    }

    static std::string origin(const char* scheme, int port) {
        return std::string(scheme) + "://localhost:" + std::to_string(port);
    }

    static std::string percentEncoded(std::string_view text) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string encoded;
        for (const unsigned char c : text) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~') {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += kHex[c >> 4];
                encoded += kHex[c & 15];
            }
        }
        return encoded;
    }

    int field(const std::string& name) const { return line_.ports.at(name); }

    ServerLine line_;
    std::string rootSegment_;
};

}  // namespace quivex::testing
