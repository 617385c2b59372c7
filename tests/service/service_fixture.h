#pragma once
// One update server per test suite, serving a small downloads tree; every test
// starts with the service endpoint pointing at it and trusting its CA.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "server/test_server.h"
#include "service/service_settings.h"
#include "support/temp_dir.h"

namespace quivex::testing {

inline constexpr const char* kVersionDocument =
    R"({"version":"2.0.1","file":"Quivex-Client.zip","size":52428800,)"
    R"("url":"https://127.0.0.1/files/Quivex-Client.zip","changelog":"Novos mapas",)"
    R"("zip_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})";
inline constexpr const char* kManifestDocument =
    R"([{"path":"bin/client.exe","size":3,"hash":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},)"
    R"({"path":"data/things/1511/items.otb","size":0,"hash":""}])";
inline constexpr const char* kLauncherDocument =
    R"({"version":"1.4.5","hash":"2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae","size":4096})";

class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree_ = std::make_unique<TempDir>();
        writeTreeFile("downloads/version.json", kVersionDocument);
        writeTreeFile("downloads/manifest.json", kManifestDocument);
        writeTreeFile("downloads/launcher/launcher.json", kLauncherDocument);
        server_ = std::make_unique<TestServer>(tree_->path());
    }

    static void TearDownTestSuite() {
        server_.reset();
        tree_.reset();
    }

    void SetUp() override { pointAt(""); }
    void TearDown() override { service::setServiceEndpoint(original_); }

    // The service endpoint becomes the server's base URL followed by `prefix`
    // (fault modes, or a folder of the tree with other documents).
    static void pointAt(const std::string& prefix) {
        service::setServiceEndpoint({server_->url(prefix), server_->caFile()});
    }

    // Adds or replaces a file of the served tree; `relative` uses "/".
    static void writeTreeFile(const std::string& relative, std::string_view content) {
        const std::string path = platform::joinPath(tree_->path(), relative);
        ASSERT_FALSE(platform::createDirectories(platform::parentPath(path)));
        ASSERT_FALSE(platform::writeWholeFile(path, content, 0644));
    }

    static const TestServer& server() { return *server_; }

private:
    static inline std::unique_ptr<TempDir> tree_;
    static inline std::unique_ptr<TestServer> server_;
    const service::ServiceEndpoint original_ = service::serviceEndpoint();
};

}  // namespace quivex::testing
