// The ranged update killed (SIGKILL, no clean-up) while it stages fetched
// files and while it moves them into place: the installation then holds each
// file either as it was or as the manifest has it, is never "ready" until
// every file matches, and the next job clears the leftovers and finishes.
// Wherever the kill lands (even after the job ended) these must hold.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "e2e/child_process.h"
#include "release_fixture.h"
#include "shell/install_job.h"
#include "shell/startup_check.h"
#include "store/staged_files.h"
#include "support/wait.h"

namespace quivex::testing {
namespace {

namespace fs = std::filesystem;

// Files of `root` by "/"-separated path, with their bytes.
std::map<std::string, std::string> filesOf(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(pathFromUtf8(root))) {
        if (!item.is_regular_file()) continue;
        files[fs::relative(item.path(), pathFromUtf8(root)).generic_string()] =
            *platform::readWholeFile(utf8Path(item.path()));
    }
    return files;
}

class KilledRangedJob : public ReleaseTest {
protected:
    // v1 installed; v2 changes most files, adds a large one that takes a while
    // to stage and many small ones that take a while to move.
    void SetUp() override {
        ReleaseTest::SetUp();
        v1_ = makeClient("v1");
        installDirectly(v1_, "1.0.0");
        v2_ = makeClient("v2");
        write(platform::joinPath(v2_, "data/config.lua"), "config v2");
        write(platform::joinPath(v2_, "assets/items.otb"), "items v2");
        for (int i = 0; i < 1500; ++i)
            write(platform::joinPath(v2_, "data/many/f" + std::to_string(i) + ".txt"), std::to_string(i));
        std::ofstream big(platform::joinPath(v2_, "data/zz-large.dat"), std::ios::binary);
        big.seekp(std::streamoff{256} << 20);
        big.put('\1');
        big.close();
        publish(v2_, "2.0.0");
    }

    std::unique_ptr<ChildProcess> startJob() {
        return std::make_unique<ChildProcess>(ChildProcess::Options{
            {QUIVEX_TOOL, "install", installPath_, "--base-url", siteUrl(), "--ca-file", caFile()}, {}, 2});
    }

    // What a killed job may leave: each client file as v1 or v2 had it,
    // nothing else of the package; v2 recorded only once every file is v2's.
    void expectOnlyKnownBytes() {
        const auto before = filesOf(v1_);
        const auto after = filesOf(v2_);
        if (installed("version.txt") != "1.0.0\n") {
            EXPECT_EQ(installed("version.txt"), "2.0.0");
            for (const auto& [path, bytes] : after) EXPECT_EQ(installed(path), bytes) << path;
        }
        for (const auto& [path, bytes] : filesOf(installPath_)) {
            // The staging folder, and the installation's own files at its top.
            if (path.starts_with(std::string(store::kStagingFolderName) + "/") || path.find('/') == std::string::npos)
                continue;
            const auto old = before.find(path);
            const auto fresh = after.find(path);
            const bool known = (old != before.end() && old->second == bytes) ||
                               (fresh != after.end() && fresh->second == bytes);
            EXPECT_TRUE(known) << path;
        }
    }

    // The next start calls the installation up to date only when it is; the job it offers finishes.
    void expectNextStartFinishes() {
        const bool finished = installed("version.txt") == "2.0.0";
        shell::startupCheck(context_);
        if (finished) return;
        for (const std::string& event : surface_.events())
            EXPECT_EQ(event.find("Client atualizado"), std::string::npos) << event;
        shell::doDownloadAndInstall(context_, packageUrl(), "2.0.0", true);
        std::string lastStatus;
        for (const std::string& event : surface_.events()) {
            if (event.starts_with("status:")) lastStatus = event;
        }
        EXPECT_EQ(lastStatus, "status:Atualizado para v2.0.0! Pronto para jogar.");
        for (const auto& [path, bytes] : filesOf(v2_)) EXPECT_EQ(installed(path), bytes) << path;
        EXPECT_FALSE(existsInstalled(store::kStagingFolderName));
        EXPECT_FALSE(existsInstalled("Quivex-Client.delta.zip"));
    }

    std::string v1_;
    std::string v2_;
};

TEST_F(KilledRangedJob, WhileStaging) {
    auto job = startJob();
    ASSERT_TRUE(waitUntil([&] { return existsInstalled(store::kStagingFolderName); }, std::chrono::seconds(60)))
        << job->output();
    ASSERT_EQ(::kill(job->pid(), SIGKILL), 0);
    job->wait();
    expectOnlyKnownBytes();
    expectNextStartFinishes();
}

TEST_F(KilledRangedJob, WhileMovingIntoPlace) {
    auto job = startJob();
    // The first file moved; many follow.
    ASSERT_TRUE(waitUntil([&] { return installed("data/config.lua") == "config v2"; }, std::chrono::seconds(60)))
        << job->output();
    ASSERT_EQ(::kill(job->pid(), SIGKILL), 0);
    job->wait();
    expectOnlyKnownBytes();
    expectNextStartFinishes();
}

}  // namespace
}  // namespace quivex::testing
