// Releases served by nginx from Debian's archive, as operators serve them:
// install, a ranged update, a resumed download and a package replaced under
// its name, with the ranges, If-Range and validators nginx itself gives.
// Linux only (the Windows run has no nginx).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <memory>
#include <string>

#include "archive/chunk_samples.h"
#include "release_tool_fixture.h"
#include "server/nginx_server.h"
#include "service/resumable_download.h"

namespace quivex::testing {
namespace {

class NginxRelease : public ReleaseTool {
protected:
    void SetUp() override {
        if (!NginxServer::available()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
        ReleaseTool::SetUp();
        const std::string certificates = platform::parentPath(caFile());
        nginx_ = std::make_unique<NginxServer>(siteRoot(), platform::joinPath(certificates, "server.pem"),
                                               platform::joinPath(certificates, "server.key"));
        service::setServiceEndpoint({nginx_->url(sitePrefix()), caFile()});
    }

    std::string nginxPackageUrl() const { return nginx_->url(sitePrefix() + "/downloads/Quivex-Client.zip"); }
    std::vector<std::string> fromNginx(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--base-url", nginx_->url(sitePrefix()), "--ca-file", caFile()});
        return arguments;
    }
    // The requests nginx answered, once it has stopped.
    std::string requests() {
        nginx_->stop();
        return nginx_->accessLog();
    }

    std::unique_ptr<NginxServer> nginx_;
};

TEST_F(NginxRelease, InstallsThenUpdatesByRanges) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0", "", nginxPackageUrl());
    const std::string dir = at("Quivex");
    ASSERT_EQ(tool(fromNginx({"install", dir})), 0) << err_;
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "bin/client.exe")), "client v1");

    write(platform::joinPath(client, "assets/sprites.dat"), "sprites v2");
    publish(client, "2.0.0", "", nginxPackageUrl());
    ASSERT_EQ(tool(fromNginx({"install", dir, "--plan", "--json"})), 0) << err_;
    const auto plan = nlohmann::json::parse(out_);
    EXPECT_EQ(plan["plan"], "entries") << out_;
    EXPECT_EQ(plan["entries"], 1) << out_;
    ASSERT_EQ(tool(fromNginx({"install", dir})), 0) << err_;
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "assets/sprites.dat")), "sprites v2");
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "version.txt")), "2.0.0");

    // The update read the package by ranges, each under nginx's own ETag.
    const std::string log = requests();
    EXPECT_NE(log.find("206 "), std::string::npos) << log;
    EXPECT_NE(log.find("\"bytes="), std::string::npos) << log;
    // nginx logs the quotes of the ETag as \x22.
    EXPECT_NE(log.find("\"\\x22"), std::string::npos) << "If-Range carried an ETag:\n" << log;
}

TEST_F(NginxRelease, ResumesOnlyWhileTheSamePackageIsServed) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0", "", nginxPackageUrl());
    const std::string package = published("Quivex-Client.zip");
    const std::string dest = at("Quivex-Client.zip");
    auto download = [&] { return service::downloadPackage(nginxPackageUrl(), dest, [](double, double, double) {}); };

    // Cut at half, the half on disk marked: only the rest is fetched.
    ASSERT_FALSE(download());
    const std::size_t half = package.size() / 2;
    ASSERT_FALSE(platform::writeWholeFile(dest, std::string(half, 'x'), 0644));
    ASSERT_FALSE(download());
    EXPECT_EQ(*platform::readWholeFile(dest), std::string(half, 'x') + package.substr(half));

    // The package replaced under its name: nginx's validator changes, If-Range
    // gets the whole new file, and the download starts over.
    write(platform::joinPath(client, "bin/client.exe"), "client v2, a little longer");
    publish(client, "2.0.0", "", nginxPackageUrl());
    const std::string replaced = published("Quivex-Client.zip");
    ASSERT_FALSE(platform::writeWholeFile(dest, std::string(half, 'x'), 0644));
    ASSERT_FALSE(download());
    EXPECT_EQ(*platform::readWholeFile(dest), replaced);

    // Both continuations asked for the rest under the validator they had; the
    // first got it (206), the second the whole new file (200).
    const std::string log = requests();
    const std::string rest = "\"bytes=" + std::to_string(half) + "-\" \"";
    EXPECT_NE(log.find("206 "), std::string::npos) << log;
    bool wholeAfterIfRange = false;
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        wholeAfterIfRange = wholeAfterIfRange || (line.starts_with("200 ") && line.find(rest) != std::string::npos);
        start = end == std::string::npos ? log.size() : end + 1;
    }
    EXPECT_TRUE(wholeAfterIfRange) << log;
}

// A large file changed in a few places: its missing pieces come in one
// request for several ranges, which nginx answers as multipart/byteranges.
TEST_F(NginxRelease, RebuildsALargeFileFromPiecesAskedInOneRequest) {
    const std::string client = makeClient("v1");
    std::string large = assetBytes(3 << 20, 31);
    write(platform::joinPath(client, "assets/world.pak"), large);
    publish(client, "1.0.0", "", nginxPackageUrl());
    const std::string dir = at("Quivex");
    ASSERT_EQ(tool(fromNginx({"install", dir})), 0) << err_;

    for (std::size_t at = 300000; at < large.size(); at += 1000000) large.replace(at, 2000, noiseBytes(2000, 32));
    write(platform::joinPath(client, "assets/world.pak"), large);
    publish(client, "2.0.0", "", nginxPackageUrl());
    ASSERT_EQ(tool(fromNginx({"install", dir})), 0) << err_;
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "assets/world.pak")), large);

    // One request asked for several ranges of the package and got them (206).
    const std::string log = requests();
    bool severalAtOnce = false;
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        severalAtOnce = severalAtOnce || (line.starts_with("206 ") && line.find("\"bytes=") != std::string::npos &&
                                          line.find(',') != std::string::npos &&
                                          line.ends_with("/Quivex-Client.zip"));
        start = end == std::string::npos ? log.size() : end + 1;
    }
    EXPECT_TRUE(severalAtOnce) << log;
}

}  // namespace
}  // namespace quivex::testing
