/*
 * Checks which game client the launcher picks, stores and starts. The first tests map stored text
 * to a selector option and back through the configuration file. The PlayTest cases then install
 * copies of a small helper as clients, call onPlayTapped with a fake surface, and compare two
 * things: the record the started process leaves, and the ordered list of calls the surface
 * received. The helper finds its record file through an environment variable, which must be set
 * before Play is tapped because the child process inherits it.
 */
#include "shell/client_choice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "store/state_files.h"
#include "support/fake_surface.h"
#include "support/platform_text.h"
#include "support/scoped_env.h"
#include "support/tool_run.h"
#include "support/temp_dir.h"

namespace quivex::shell {
namespace {

namespace fs = std::filesystem;

// Non-ASCII letters are written as UTF-8 bytes, so the comparison does not depend on the encoding
// the compiler assumes for this source.
const std::string kFallbackMessage = "OTClient n\xC3\xA3o instalado \xE2\x80\x94 abrindo cliente padr\xC3\xA3o.";

// The match is exact: other case, surrounding spaces, an empty text or an unknown name fall back
// to the standard client.
TEST(InitialClientOption, OnlyExactlyOtcPicksTheAlternateClient) {
    EXPECT_EQ(initialClientOption("otc"), kAlternateClientOption);
    for (const char* stored : {"cip", "OTC", "Otc", " otc", "otc ", "", "other"}) {
        EXPECT_EQ(initialClientOption(stored), kStandardClientOption) << "'" << stored << "'";
    }
}

TEST(OnClientSelected, StoresTheChoiceEachTime) {
    testing::TempDir install;
    const std::string config = store::launcherConfigPath(install.path());

    onClientSelected(install.path(), kAlternateClientOption);
    EXPECT_EQ(*platform::readWholeFile(config), R"({"client":"otc"})");
    EXPECT_EQ(store::loadLauncherConfig(install.path()), "otc");

    // Picking the option already shown writes the file again.
    fs::remove(config);
    // With the file just removed, its return proves a real write; leaving it in place would hide a
    // skipped one.
    onClientSelected(install.path(), kAlternateClientOption);
    EXPECT_EQ(*platform::readWholeFile(config), R"({"client":"otc"})");

    onClientSelected(install.path(), kStandardClientOption);
    EXPECT_EQ(*platform::readWholeFile(config), R"({"client":"cip"})");
    // A text that is neither option is stored as the standard client, so the file holds only "otc"
    // or "cip".
    onClientSelected(install.path(), "(Select one)");
    EXPECT_EQ(*platform::readWholeFile(config), R"({"client":"cip"})");
}

// The failed save must not throw, and it must not create the missing folder as a side effect.
TEST(OnClientSelected, IgnoresAFolderItCannotWriteTo) {
    testing::TempDir parent;
    const std::string missing = (fs::path(parent.path()) / "absent").string();
    onClientSelected(missing, kAlternateClientOption);
    EXPECT_FALSE(fs::exists(missing));
}

// What the helper reports, in the order of the lines in its file.
struct StartRecord {
    std::string program;
    std::string workingDirectory;
    // This is the helper's argc, which counts the program name, so 1 means the client got no
    // arguments.
    int argumentCount = 0;
};

// An installation whose clients are copies of the recording helper.
class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = (fs::path(scratch_.path()) / "started.txt").string();
        // The variable is built here and not as a plain member because its value needs record_,
        // computed just above.
        recordVariable_.emplace("QUIVEX_START_RECORD", record_);
    }
    void TearDown() override { recordVariable_.reset(); }

    // Copies the helper to a path below the installation folder, creating parent folders first
    // because copy_file does not. Returns the full path to compare with the record.
    std::string installClient(const std::string& relative) {
        const fs::path target = fs::path(install_.path()) / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(testing::builtProgram(QUIVEX_START_RECORD_HELPER), target);
        return target.string();
    }

    // The started client writes its record at once; poll for it.
    std::optional<StartRecord> waitForStart() {
        // Bounds the wait at 30 seconds on a clock that does not jump, so a client that never
        // starts fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(record_);
            // The file gets this name only once it is complete, so the first successful open can
            // read all three values without a retry.
            if (in) {
                StartRecord r;
                std::getline(in, r.program);
                std::getline(in, r.workingDirectory);
                in >> r.argumentCount;
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Temporary folders can be reached through links or different spellings, so both sides are
    // resolved before comparing. The path must exist, or this throws.
    std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

    testing::TempDir install_;
    testing::TempDir scratch_;
    std::string record_;
    std::optional<testing::ScopedEnv> recordVariable_;
    testing::FakeSurface surface_;
    // The framework builds a new fixture for each test, so every test starts with a fresh latch.
    PlayLatch latch_;
};

TEST_F(PlayTest, StartsTheStandardClientInTheInstallationFolder) {
    const std::string client = installClient("bin/client.exe");
    surface_.selectClientOption(kStandardClientOption);

    onPlayTapped(surface_, install_.path(), latch_);

    const auto started = waitForStart();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(canonical(started->program), canonical(client));
    EXPECT_EQ(canonical(started->workingDirectory), canonical(install_.path()));
    EXPECT_EQ(started->argumentCount, 1);
    // The order is part of the contract: Play is disabled before anything else, and the quit is
    // requested last, after 1000 ms.
    EXPECT_EQ(surface_.events(), (std::vector<std::string>{"disablePlayButton", "status:Iniciando Quivex...",
                                                           "quitAfter:1000"}));
    EXPECT_FALSE(surface_.playEnabled());
}

TEST_F(PlayTest, StartsTheAlternateClientInItsOwnFolder) {
    // The standard client is installed too, so a wrong choice would start it and show up in the
    // recorded path.
    installClient("bin/client.exe");
    const std::string otc = installClient("otc/otclient.exe");
    surface_.selectClientOption(kAlternateClientOption);

    onPlayTapped(surface_, install_.path(), latch_);

    const auto started = waitForStart();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(canonical(started->program), canonical(otc));
    // The alternate client runs in its own otc folder, while the standard one in bin runs in the
    // installation folder, not in bin.
    EXPECT_EQ(canonical(started->workingDirectory), canonical(install_.path() + "/otc"));
    EXPECT_EQ(surface_.events(), (std::vector<std::string>{"disablePlayButton", "status:Iniciando Quivex...",
                                                           "quitAfter:1000"}));
}

TEST_F(PlayTest, FallsBackToTheStandardClientWithoutTheAlternateOne) {
    const std::string client = installClient("bin/client.exe");
    surface_.selectClientOption(kAlternateClientOption);
    store::saveLauncherConfig(install_.path(), {"otc"});

    onPlayTapped(surface_, install_.path(), latch_);

    const auto started = waitForStart();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(canonical(started->program), canonical(client));
    EXPECT_EQ(canonical(started->workingDirectory), canonical(install_.path()));
    // The fallback message comes before the usual start message, and the launcher still quits as
    // after a normal start.
    EXPECT_EQ(surface_.events(),
              (std::vector<std::string>{"disablePlayButton", "status:" + kFallbackMessage,
                                        "status:Iniciando Quivex...", "quitAfter:1000"}));
}

TEST_F(PlayTest, ReadsTheVariantFromTheSelectorNotTheStoredChoice) {
    // Both clients exist and the stored choice says otc, so only the selector can explain the
    // standard client being started.
    const std::string client = installClient("bin/client.exe");
    installClient("otc/otclient.exe");
    store::saveLauncherConfig(install_.path(), {"otc"});
    surface_.selectClientOption(kStandardClientOption);

    onPlayTapped(surface_, install_.path(), latch_);

    const auto started = waitForStart();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(canonical(started->program), canonical(client));
}

TEST_F(PlayTest, AMissingClientReportsThePlatformErrorAndEnablesPlayAgain) {
    surface_.selectClientOption(kStandardClientOption);

    onPlayTapped(surface_, install_.path(), latch_);

    const std::vector<std::string> events = surface_.events();
    // Must stop the test on a mismatch, since the lines below index into the list.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "disablePlayButton");
    EXPECT_EQ(events[1], "status:Iniciando Quivex...");
    // The platform's own words right after the prefix, no technical detail in between.
    EXPECT_EQ(events[2], "status:Erro ao iniciar client: " + quivex::testing::pathNotFoundText());
    EXPECT_EQ(events[3], "enablePlayButton");
    EXPECT_TRUE(surface_.playEnabled());
    // After a failed start the launcher has to stay open so the user can read the error and try
    // again.
    EXPECT_FALSE(surface_.quitDelay().has_value());
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(PlayTest, AMissingClientAfterTheFallbackAlsoFails) {
    surface_.selectClientOption(kAlternateClientOption);

    onPlayTapped(surface_, install_.path(), latch_);

    const std::vector<std::string> events = surface_.events();
    // One more than in the plain failure: the fallback message is added in front, and the error
    // moves from index 2 to 3.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1], "status:" + kFallbackMessage);
    EXPECT_EQ(events[3], "status:Erro ao iniciar client: " + quivex::testing::pathNotFoundText());
    EXPECT_EQ(events[4], "enablePlayButton");
}

// The selector cannot even be read: no memory for the option's text.
class UnreadableSelector : public testing::FakeSurface {
public:
    std::string selectedClientOption() const override { throw std::bad_alloc(); }
};

TEST_F(PlayTest, AnExceptionInTheHandlerIsReportedAndPlayIsEnabledAgain) {
    // The client is present, so the failure reported below can only come from reading the
    // selector.
    installClient("bin/client.exe");
    UnreadableSelector surface;
    onPlayTapped(surface, install_.path(), latch_);

    // The start message is absent because the exception comes before it. Play is enabled again
    // even on this path, or the user would be stuck with a dead button.
    EXPECT_EQ(surface.events(), (std::vector<std::string>{"disablePlayButton",
                                                          "status:Erro inesperado: mem\xC3\xB3ria insuficiente",
                                                          "enablePlayButton"}));
    EXPECT_FALSE(surface.quitDelay().has_value());
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace quivex::shell
