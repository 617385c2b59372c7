// The launcher killed (SIGKILL: no clean-up of any kind, like a power cut or
// the task manager) in the middle of its work, then started again. What the
// player must find: a partial package never counts as installed, the next
// start finishes the installation or offers the update or repair, the launcher
// file is always there, and every state file reads.
//
// The killed process is the real launcher under a private X server: its
// threads, its exit paths and the files it leaves are what a player's machine
// sees. Kill points are found from what the launcher shows (its status lines
// on stderr in developer builds) and from the files it writes; the test
// server's trickle mode keeps the download going long enough.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "build_config.h"
#include "documents/documents.h"
#include "e2e/child_process.h"
#include "e2e/x_server.h"
#include "startup/release_fixture.h"
#include "store/file_hash.h"
#include "store/state_files.h"
#include "support/wait.h"

namespace quivex::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 120s;  // software GL on a busy machine is slow to start
constexpr std::uint64_t kBigFileSize = std::uint64_t{192} << 20;
constexpr const char* kInstalled = "Instala\xC3\xA7\xC3\xA3o conclu\xC3\xAD" "da! Pronto para jogar.";

class KilledLauncher : public ReleaseTest {
protected:
    void SetUp() override {
        if (!build::kDeveloperOverrides) {
            GTEST_SKIP() << "needs a developer build to point the launcher at the test server";
        }
        ReleaseTest::SetUp();
    }

    std::unique_ptr<ChildProcess> startLauncher(const std::string& program = QUIVEX_LAUNCHER,
                                                const std::string& path = std::getenv("PATH")) {
        return std::make_unique<ChildProcess>(ChildProcess::Options{
            {program},
            {{"DISPLAY", x_.display()},
             {"HOME", home_.path()},
             {"PATH", path},
             {"QUIVEX_DEV_BASE_URL", siteUrl()},
             {"QUIVEX_DEV_CA_FILE", caFile()},
             {"QUIVEX_REPORT_STATUS", "1"}},
            2});
    }

    // Waits for a status line the launcher shows.
    static void expectStatus(ChildProcess& launcher, const std::string& status) {
        ASSERT_TRUE(launcher.readUntil("status: " + status + "\n", kPatience)) << launcher.output();
    }

    static void kill(ChildProcess& launcher) {
        ASSERT_EQ(::kill(launcher.pid(), SIGKILL), 0);
        EXPECT_EQ(launcher.wait(), 128 + SIGKILL);
    }

    std::uint64_t sizeOf(const std::string& relative) const {
        auto status = platform::fileStatus(platform::joinPath(installPath_, relative));
        return status ? status->size : 0;
    }

    // A client whose `relative` file is big: writing or copying it takes a while.
    std::string makeClientWithBigFile(const std::string& name, const std::string& relative) {
        const std::string root = makeClient(name);
        std::ofstream big(platform::joinPath(root, relative), std::ios::binary);
        big.seekp(static_cast<std::streamoff>(kBigFileSize - 1));
        big.put('\0');
        return root;
    }

    // Every state file present reads as what was written whole.
    void expectStateFilesReadable() {
        if (existsInstalled("manifest.json")) {
            EXPECT_TRUE(store::loadLocalManifest(installPath_).ok()) << installed("manifest.json");
        }
        if (existsInstalled("launcher-config.json")) {
            EXPECT_TRUE(documents::parseLauncherConfig(installed("launcher-config.json")).ok());
        }
    }

    XServer x_;
};

TEST_F(KilledLauncher, DuringTheDownloadTheNextStartInstalls) {
    publish(makeClient("v1"), "1.0.0", "", packageUrlWith("/trickle/4"));
    {
        auto launcher = startLauncher();
        expectStatus(*launcher, "Baixando Quivex Client...");
        ASSERT_TRUE(waitUntil([&] { return sizeOf("Quivex-Client.zip") > 0; }));
        kill(*launcher);
    }
    EXPECT_FALSE(existsInstalled("bin/client.exe"));
    EXPECT_FALSE(existsInstalled("version.txt"));

    auto again = startLauncher();
    expectStatus(*again, "Conectando ao servidor...");
    expectStatus(*again, kInstalled);
    EXPECT_EQ(installed("bin/client.exe"), "client v1");
    EXPECT_EQ(installed("version.txt"), "1.0.0");
    EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));
    expectStateFilesReadable();
}

TEST_F(KilledLauncher, DuringTheExtractionTheNextStartOffersTheInstallation) {
    // Entries go in name order: bin/client.exe, then the big file.
    publish(makeClientWithBigFile("v1", "bin/zz-big.dat"), "1.0.0");
    {
        auto launcher = startLauncher();
        expectStatus(*launcher, "Extraindo arquivos...");
        ASSERT_TRUE(waitUntil([&] { return existsInstalled("bin/client.exe"); }));
        kill(*launcher);
    }
    ASSERT_FALSE(existsInstalled("version.txt")) << "the kill came after the extraction";

    // A client is there but no version: the update is offered, never "ready".
    auto again = startLauncher();
    expectStatus(*again, "Nova vers\xC3\xA3o dispon\xC3\xADvel: v \xE2\x86\x92 v1.0.0");
    EXPECT_EQ(again->output().find("Client atualizado"), std::string::npos);
    expectStateFilesReadable();
}

TEST_F(KilledLauncher, DuringTheAssetMirrorTheNextStartCompletesIt) {
    publish(makeClientWithBigFile("v1", "assets/a-big.dat"), "1.0.0");
    const std::string mirrored = "otc/data/things/1511/a-big.dat";
    {
        auto launcher = startLauncher();
        expectStatus(*launcher, "Preparando assets do OTClient...");
        kill(*launcher);
    }
    // Never a copy cut short under the final name.
    if (existsInstalled(mirrored)) {
        EXPECT_EQ(sizeOf(mirrored), kBigFileSize);
    }
    EXPECT_EQ(installed("version.txt"), "1.0.0");

    auto again = startLauncher();
    expectStatus(*again, "Client atualizado  (v1.0.0)");
    EXPECT_EQ(sizeOf(mirrored), kBigFileSize);
    EXPECT_EQ(installed("otc/data/things/1511/sprites.dat"), "sprites v1");
    EXPECT_FALSE(existsInstalled("otc/data/things/1511/a-big.dat.tmp"));
    expectStateFilesReadable();
}

TEST_F(KilledLauncher, DuringTheHandOverALauncherFileIsAlwaysThere) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    const std::string launcherFile = platform::joinPath(installPath_, "Quivex-Launcher.exe");
    const std::string oldLauncher = "#!/bin/sh\nexit 0\n";
    ASSERT_FALSE(platform::writeWholeFile(launcherFile, oldLauncher, 0755));
    // The successor tells that it ran.
    const std::string successor = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/successor-ran\"\n";
    publishFile("launcher/Quivex-Launcher.exe", successor);
    const std::string successorHash = *store::hashFileSHA256(downloads_ + "/launcher/Quivex-Launcher.exe");
    publishFile("launcher/launcher.json",
                documents::encodeLauncherInfo({"2.0.0", successorHash, static_cast<std::int64_t>(successor.size())}));

    // The script's one moving step is stopped for good: a stand-in for mv
    // that tells its shell's pid and waits to be killed with it.
    const std::string tools = platform::joinPath(work_.path(), "tools");
    const std::string marker = platform::joinPath(work_.path(), "mv-started");
    ASSERT_FALSE(platform::createDirectories(tools));
    ASSERT_FALSE(platform::writeWholeFile(platform::joinPath(tools, "mv"),
                                          "#!/bin/sh\necho \"$PPID $$\" > '" + marker + ".tmp'\n/bin/mv '" +
                                              marker + ".tmp' '" + marker + "'\nexec sleep 600\n",
                                          0755));
    {
        auto launcher = startLauncher(QUIVEX_LAUNCHER, tools + ":" + std::getenv("PATH"));
        expectStatus(*launcher, "Atualizando launcher...");
        EXPECT_EQ(launcher->wait(), 0) << "hands over and ends";
    }
    ASSERT_TRUE(waitUntil([&] { return platform::fileStatus(marker).ok(); }));
    std::ifstream pids(marker);
    pid_t shell = 0, mover = 0;
    pids >> shell >> mover;
    ASSERT_GT(shell, 0);
    ::kill(shell, SIGKILL);
    ::kill(mover, SIGKILL);

    // Stopped mid-way, the installed launcher is the old one or the new one, whole.
    const std::string left = installed("Quivex-Launcher.exe");
    EXPECT_TRUE(left == oldLauncher || left == successor) << left;

    // The next start clears what the hand-over left and finishes it.
    auto again = startLauncher();
    expectStatus(*again, "Atualizando launcher...");
    EXPECT_EQ(again->wait(), 0);
    ASSERT_TRUE(waitUntil([&] { return existsInstalled("successor-ran") && !existsInstalled("update-launcher.sh"); }));
    EXPECT_EQ(installed("Quivex-Launcher.exe"), successor);
    EXPECT_FALSE(existsInstalled("Quivex-Launcher.exe.new"));
    expectStateFilesReadable();
}

}  // namespace
}  // namespace quivex::testing
