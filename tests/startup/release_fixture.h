#pragma once
// A real update server and a real client release for tests of the startup
// check and the install job. Each test publishes its release under a folder of
// its own on one server, points the service at it, and installs into a fresh
// profile folder (HOME), so the desktop items land in the test's folder too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "server/test_server.h"
#include "service/service_settings.h"
#include "shell/shell_context.h"
#include "support/fake_surface.h"
#include "support/temp_dir.h"

namespace quivex::testing {

class ReleaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        siteRoot_ = std::make_unique<TempDir>();
        server_ = std::make_unique<TestServer>(siteRoot_->path());
    }
    static void TearDownTestSuite() {
        server_.reset();
        siteRoot_.reset();
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        sitePrefix_ = std::string("/") + info->test_suite_name() + "-" + info->name();
        downloads_ = platform::joinPath(siteRoot_->path() + sitePrefix_, "downloads");
        originalHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home_.path().c_str(), 1);
        ASSERT_FALSE(platform::createDirectories(platform::joinPath(home_.path(), "Desktop")));
        installPath_ = platform::joinPath(home_.path(), "Documents/Quivex");
        // The startup check creates it before the first job.
        ASSERT_FALSE(platform::createDirectories(installPath_));
        service::setServiceEndpoint({server_->url(sitePrefix_), server_->caFile()});

        context_.installPath = installPath_;
        context_.clientPath = platform::joinPath(installPath_, "bin\\client.exe");
        context_.versionFile = platform::joinPath(installPath_, "version.txt");
        context_.surface = &surface_;
        // Tasks run to the end where they are started, so a test sees their whole effect.
        context_.runInBackground = [](std::function<void()> task) { task(); };
        context_.exitProcess = [this](int code) { exitCode_ = code; };
    }

    void TearDown() override {
        service::setServiceEndpoint(original_);
        ::setenv("HOME", originalHome_.c_str(), 1);
    }

    // A client folder with the standard and the alternate client and two assets.
    std::string makeClient(const std::string& name) {
        const std::string root = platform::joinPath(work_.path(), name);
        write(platform::joinPath(root, "bin/client.exe"), "client " + name);
        write(platform::joinPath(root, "otc/otclient.exe"), "otclient");
        write(platform::joinPath(root, "assets/sprites.dat"), "sprites " + name);
        write(platform::joinPath(root, "assets/items.otb"), "items");
        write(platform::joinPath(root, "data/config.lua"), "config");
        return root;
    }

    // Publishes `clientDir` as `version` with the publisher script.
    void publish(const std::string& clientDir, const std::string& version, const std::string& changelog = "") {
        const std::string command = std::string("python3 '") + QUIVEX_MAKE_RELEASE_SCRIPT + "' '" + clientDir +
                                    "' '" + version + "' '" + downloads_ + "' --package-url '" + packageUrl() +
                                    "' --changelog '" + changelog + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::string packageUrl() const { return packageUrlWith(""); }
    // The package behind the server's fault modes, e.g. "/no-ranges".
    std::string packageUrlWith(const std::string& modes) const {
        return server_->url(modes + sitePrefix_ + "/downloads/Quivex-Client.zip");
    }

    // Replaces a document of this test's release.
    void publishFile(const std::string& relative, const std::string& content) {
        write(platform::joinPath(downloads_, relative), content);
    }

    // No update server at all: nothing listens on port 1.
    void goOffline() { service::setServiceEndpoint({"https://127.0.0.1:1", server_->caFile()}); }

    // Installs `clientDir` the way a finished installation leaves it.
    void installDirectly(const std::string& clientDir, const std::string& version) {
        const std::string command = "mkdir -p '" + installPath_ + "' && cp -R '" + clientDir + "/.' '" +
                                    installPath_ + "/' && printf '%s\\n' '" + version + "' > '" +
                                    installPath_ + "/version.txt'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string installed(const std::string& relative) const {
        auto content = platform::readWholeFile(platform::joinPath(installPath_, relative));
        return content ? *content : "<absent>";
    }
    bool existsInstalled(const std::string& relative) const {
        return platform::fileStatus(platform::joinPath(installPath_, relative)).ok();
    }

    static void write(const std::string& path, const std::string& content) {
        ASSERT_FALSE(platform::createDirectories(platform::parentPath(path)));
        ASSERT_FALSE(platform::writeWholeFile(path, content, 0644));
    }

    TempDir home_;
    TempDir work_;
    std::string installPath_;
    std::string downloads_;
    FakeSurface surface_;
    shell::ShellContext context_;
    std::optional<int> exitCode_;

private:
    static inline std::unique_ptr<TempDir> siteRoot_;
    static inline std::unique_ptr<TestServer> server_;
    std::string sitePrefix_;
    std::string originalHome_;
    const service::ServiceEndpoint original_ = service::serviceEndpoint();
};

}  // namespace quivex::testing
