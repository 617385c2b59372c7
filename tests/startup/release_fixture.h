#pragma once
// A real update server and a real client release for tests of the startup
// check and the install job. Each test publishes its release under a folder of
// its own on one server, points the service at it, and installs into a fresh
// profile folder (HOME, USERPROFILE on Windows), so the desktop items land in
// the test's folder too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/documents.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "server/test_server.h"
#include "service/service_settings.h"
#include "shell/shell_context.h"
#include "store/file_hash.h"
#include "service/release_trust.h"
#include "signing/minisign.h"
#include "store/zip_builder.h"
#include "tool/release_publisher.h"
#include "support/fake_surface.h"
#include "support/scoped_env.h"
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
#ifdef _WIN32
        homeVariable_.emplace("USERPROFILE", home_.path());
#else
        homeVariable_.emplace("HOME", home_.path());
#endif
        ASSERT_FALSE(platform::createDirectories(platform::joinPath(home_.path(), "Desktop")));
        installPath_ = platform::joinPath(home_.path(), "Documents/Quivex");
        // The startup check creates it before the first job.
        ASSERT_FALSE(platform::createDirectories(installPath_));
        goOnline();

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
        service::setReleaseTrust(originalTrust_);
        homeVariable_.reset();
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

    // Publishes `clientDir` as `version` with quivex-tool's publisher; the
    // version document names `packageAddress` (packageUrl() when empty).
    // Signed after signReleasesWith().
    void publish(const std::string& clientDir, const std::string& version, const std::string& changelog = "",
                 const std::string& packageAddress = "") {
        tool::ReleaseInput input;
        input.clientDir = clientDir;
        input.version = version;
        input.outDir = downloads_;
        input.packageUrl = packageAddress.empty() ? packageUrl() : packageAddress;
        input.changelog = changelog;
        for (const signing::SecretKey& key : signingKeys_) input.keys.push_back(&key);
        input.serial = serial_;
        const MaybeError error = tool::publishRelease(input);
        ASSERT_FALSE(error) << error->message;
    }

    // Every release published from now on is signed with `key` as release `serial`.
    void signReleasesWith(const signing::SecretKey& key, std::uint64_t serial) {
        signReleasesWith(std::vector<signing::SecretKey>{key}, serial);
    }
    // Each document signed by every key, one signature after another (keys rotating).
    void signReleasesWith(std::vector<signing::SecretKey> keys, std::uint64_t serial) {
        signingKeys_ = std::move(keys);
        serial_ = serial;
    }
    // From now on the service believes only releases signed by `keys`, as a
    // launcher built with them; accepted serials are kept in the installation.
    void trustOnly(std::vector<signing::PublicKey> keys) {
        service::setReleaseTrust({true, std::move(keys), installPath_});
    }

    std::string packageUrl() const { return packageUrlWith(""); }
    // The package behind the server's fault modes, e.g. "/no-ranges".
    std::string packageUrlWith(const std::string& modes) const {
        return server_->url(modes + sitePrefix_ + "/downloads/Quivex-Client.zip");
    }

    // A file of this test's release as the server has it.
    std::string published(const std::string& relative) const {
        auto content = platform::readWholeFile(platform::joinPath(downloads_, relative));
        return content ? *content : "<absent>";
    }

    // Replaces a document of this test's release.
    void publishFile(const std::string& relative, const std::string& content) {
        write(platform::joinPath(downloads_, relative), content);
    }

    // The folder every test's site lies in, and this test's site under it
    // ("/Suite-Test"), for a second server over the same files.
    static std::string siteRoot() { return siteRoot_->path(); }
    const std::string& sitePrefix() const { return sitePrefix_; }

    // Serves `manifest` with an unsigned version.json bound to it again, as a
    // publisher would have written them.
    void publishBoundManifest(const std::string& manifest) {
        publishFile("manifest.json", manifest);
        auto version = *documents::parseVersionInfo(published("version.json"));
        version.ManifestSha256 = store::sha256Text(manifest);
        publishFile("version.json", documents::encodeVersionInfo(version));
    }

    // The service's base address for this test's release, and the CA it trusts.
    std::string siteUrl() const { return server_->url(sitePrefix_); }
    const std::string& caFile() const { return server_->caFile(); }
#ifndef _WIN32
    // How many answers so far were for this downloads folder's `relative` file.
    std::size_t fetchesOf(const std::string& relative) const {
        std::size_t count = 0;
        for (const std::string& path : server_->answeredPaths()) count += path.ends_with("/downloads/" + relative);
        return count;
    }
#endif

    // No update server at all: nothing listens on port 1.
    void goOffline() { service::setServiceEndpoint({"https://127.0.0.1:1", server_->caFile()}); }
    void goOnline() { service::setServiceEndpoint({server_->url(sitePrefix_), server_->caFile()}); }

    // Installs `clientDir` the way a finished installation leaves it.
    void installDirectly(const std::string& clientDir, const std::string& version) {
        namespace fs = std::filesystem;
        ASSERT_FALSE(platform::createDirectories(installPath_));
        // File by file: MinGW's std::filesystem::copy refuses an existing folder.
        for (const auto& item : fs::recursive_directory_iterator(pathFromUtf8(clientDir))) {
            if (!item.is_regular_file()) continue;
            const std::string relative = utf8Path(fs::relative(item.path(), pathFromUtf8(clientDir)));
            write(platform::joinPath(installPath_, relative), *platform::readWholeFile(utf8Path(item.path())));
        }
        write(platform::joinPath(installPath_, "version.txt"), version + "\n");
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
    std::optional<ScopedEnv> homeVariable_;
    const service::ServiceEndpoint original_ = service::serviceEndpoint();
    const service::ReleaseTrust originalTrust_ = service::releaseTrust();
    std::vector<signing::SecretKey> signingKeys_;
    std::uint64_t serial_ = 0;
};

}  // namespace quivex::testing
