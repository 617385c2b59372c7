// The real launcher window on a private X server: what the player sees.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "build_config.h"
#include "e2e/child_process.h"
#include "e2e/x_server.h"
#include "support/temp_dir.h"
#include "ui/background.h"
#include "ui/window_atlas.h"

namespace quivex::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWidth = 800;
constexpr int kHeight = 450;
constexpr auto kPatience = 120s;  // software GL on a busy machine is slow to start

struct CommandResult {
    int exitCode;
    std::string output;
};

CommandResult run(const std::vector<std::string>& argv, const std::string& display) {
    ChildProcess child({argv, {{"DISPLAY", display}}, 1});
    child.readUntil(std::string(1, '\0'), kPatience);  // to the end of its output
    return {child.wait(), child.output()};
}

struct WindowInfo {
    std::string id;
    int x = -1, y = -1, width = 0, height = 0;
};

std::optional<WindowInfo> findWindow(const std::string& display) {
    const CommandResult r = run({"xwininfo", "-name", "Quivex Launcher"}, display);
    if (r.exitCode != 0) return std::nullopt;
    WindowInfo info;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const auto value = [&](const char* key) { return std::stoi(line.substr(line.find(key) + std::strlen(key))); };
        if (line.find("Window id: ") != std::string::npos) {
            info.id = line.substr(line.find("0x"), line.find(' ', line.find("0x")) - line.find("0x"));
        }
        if (line.find("Absolute upper-left X:") != std::string::npos) info.x = value("X:");
        if (line.find("Absolute upper-left Y:") != std::string::npos) info.y = value("Y:");
        if (line.find("Width:") != std::string::npos) info.width = value("Width:");
        if (line.find("Height:") != std::string::npos) info.height = value("Height:");
    }
    return info;
}

struct Screenshot {
    int width = 0, height = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels{nullptr, stbi_image_free};
    const stbi_uc* at(int x, int y) const { return pixels.get() + (y * width + x) * 4; }
};

Screenshot takeScreenshot(const std::string& display, const std::string& windowId, const std::string& path) {
    Screenshot shot;
    if (run({"import", "-window", windowId, path}, display).exitCode != 0) return shot;
    int channels = 0;
    shot.pixels.reset(stbi_load(path.c_str(), &shot.width, &shot.height, &channels, 4));
    return shot;
}

// Columns between the end of the status messages these tests see and the
// version label or the play button, where only the picture and the band are drawn.
constexpr int kClearFrom = 560;
constexpr int kClearTo = 700;

// What the window must show with a band of `bandHeight` rows: the background
// picture above it, the picture darkened by (0, 0, 0, 200) inside it. Empty
// when all is well.
std::string bandProblems(const Screenshot& shot, const ui::RgbaImage& background, int bandHeight) {
    if (!shot.pixels) return "no screenshot";
    if (shot.width != kWidth || shot.height != kHeight) return "screenshot of the wrong size";
    const int bandTop = kHeight - bandHeight;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = kClearFrom; x < kClearTo; ++x) {
            const stbi_uc* seen = shot.at(x, y);
            const std::uint8_t* picture = &background.pixels[(y * kWidth + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const int expected = y < bandTop ? picture[c] : (picture[c] * 55 + 127) / 255;
                if (std::abs(seen[c] - expected) > 3) {
                    std::ostringstream out;
                    out << "pixel " << x << "," << y << " channel " << c << " is " << int(seen[c]) << ", expected "
                        << expected << (y < bandTop ? " (picture)" : " (band)");
                    return out.str();
                }
            }
        }
    }
    return "";
}

// Pixels in a part of the band that stand out from the darkened picture: text.
int brightPixels(const Screenshot& shot, int x0, int x1, int y0, int y1, int threshold) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const stbi_uc* p = shot.at(x, y);
            if (p[0] > threshold && p[1] > threshold && p[2] > threshold) ++count;
        }
    }
    return count;
}

// A closed port on the loopback: every request fails at once, so the startup
// check takes its offline paths and the tests never reach a real server.
constexpr const char* kUnreachableServer = "https://127.0.0.1:1";

class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!build::kDeveloperOverrides) {
            GTEST_SKIP() << "needs a developer build (-DQUIVEX_DEVELOPER_OVERRIDES=ON) to keep the launcher "
                            "off the real update server";
        }
    }

    std::unique_ptr<ChildProcess> startLauncher(const std::string& display) {
        return std::make_unique<ChildProcess>(ChildProcess::Options{
            {QUIVEX_LAUNCHER},
            {{"DISPLAY", display},
             {"HOME", home_.path()},
             {"QUIVEX_REPORT_FIRST_FRAME", "1"},
             {"QUIVEX_DEV_BASE_URL", kUnreachableServer},
             {"QUIVEX_START_RECORD", record_}},
            2});
    }

    std::string installPath() const { return (fs::path(home_.path()) / "Documents" / "Quivex").string(); }

    // Both clients installed (copies of the recording helper), version 1.0.0.
    void prepareInstallation(const std::string& storedClient) {
        for (const char* client : {"bin/client.exe", "otc/otclient.exe"}) {
            const fs::path target = fs::path(installPath()) / client;
            fs::create_directories(target.parent_path());
            fs::copy_file(QUIVEX_START_RECORD_HELPER, target);
        }
        writeText(fs::path(installPath()) / "version.txt", "1.0.0");
        writeText(fs::path(installPath()) / "launcher-config.json", "{\"client\":\"" + storedClient + "\"}");
    }

    static void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string readText(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Polls until `path` holds `expected`; false once `patience` has passed.
    static bool waitForText(const fs::path& path, const std::string& expected,
                            std::chrono::milliseconds patience = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (readText(path) == expected) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // A click at a point of the window's content, as the player makes it.
    static void click(const std::string& display, const WindowInfo& window, int x, int y) {
        const CommandResult r = run({"xdotool", "mousemove", "--sync", std::to_string(window.x + x),
                                     std::to_string(window.y + y), "click", "1"},
                                    display);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    WindowInfo waitForWindow(const std::string& display) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto info = findWindow(display)) return *info;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "no window named Quivex Launcher";
        return {};
    }

    // Screenshots until the band shows as expected; the last one is kept.
    std::string waitForBand(const std::string& display, const WindowInfo& window, int bandHeight,
                            const std::string& keep) {
        auto background = ui::decodeBackground(kWidth, kHeight);
        if (!background) return background.error().message;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::string problems = "no screenshot taken";
        while (std::chrono::steady_clock::now() < deadline) {
            Screenshot shot = takeScreenshot(display, window.id, keep);
            problems = bandProblems(shot, *background, bandHeight);
            if (problems.empty()) {
                last_ = std::move(shot);
                return "";
            }
            std::this_thread::sleep_for(50ms);
        }
        return problems;
    }

    TempDir home_;
    TempDir scratch_;
    std::string record_ = (fs::path(scratch_.path()) / "started.txt").string();
    Screenshot last_;
};

TEST_F(LauncherWindowTest, OpensCentredWithTheStatusRowOverThePicture) {
    XServer x;
    auto launcher = startLauncher(x.display());
    ASSERT_TRUE(launcher->readUntil("first-frame-unix-ns", kPatience)) << launcher->output();

    const WindowInfo window = waitForWindow(x.display());
    EXPECT_EQ(window.width, kWidth);
    EXPECT_EQ(window.height, kHeight);
    EXPECT_EQ(window.x, (1280 - kWidth) / 2) << "centred";
    EXPECT_EQ(window.y, (800 - kHeight) / 2) << "centred";

    // At start only the status row is in the band: 13 units of bold text.
    const std::string shot = (fs::path(QUIVEX_ARTEFACT_DIR) / "launcher-window.png").string();
    const std::string problems = waitForBand(x.display(), window, 13, shot);
    ASSERT_EQ(problems, "") << "screenshot: " << shot;

    const int statusTop = kHeight - 13;
    EXPECT_GT(brightPixels(last_, 0, 200, statusTop, kHeight, 220), 40) << "white status text at the left";
    EXPECT_EQ(brightPixels(last_, kClearFrom, kClearTo, statusTop, kHeight, 60), 0) << "only the band there";
    EXPECT_GT(brightPixels(last_, kClearTo, kWidth, statusTop, kHeight, 100), 10) << "grey version label at the right";
    EXPECT_FALSE(launcher->ended()) << "the launcher keeps running";
}

// Failures before any window exists; no startup check runs. The player is
// told why (a message box on Windows, standard error here).
const std::string kWindowUnavailable = "Quivex Launcher: N\xC3\xA3o foi poss\xC3\xADvel abrir a janela do launcher.";

class LauncherStartFailureTest : public ::testing::Test {
protected:
    TempDir home_;
};

TEST_F(LauncherStartFailureTest, WithoutADisplayItSaysSoAndFails) {
    ChildProcess launcher({{QUIVEX_LAUNCHER}, {{"DISPLAY", std::nullopt}, {"HOME", home_.path()}}, 2});
    launcher.readUntil(std::string(1, '\0'), kPatience);
    EXPECT_EQ(launcher.wait(), 1);
    EXPECT_NE(launcher.output().find("Quivex Launcher: cannot start GLFW"), std::string::npos) << launcher.output();
    EXPECT_NE(launcher.output().find(kWindowUnavailable), std::string::npos) << launcher.output();
}

TEST_F(LauncherStartFailureTest, WithoutOpenGlItSaysSoAndFails) {
    XServer x(false);
    ChildProcess launcher({{QUIVEX_LAUNCHER}, {{"DISPLAY", x.display()}, {"HOME", home_.path()}}, 2});
    launcher.readUntil(std::string(1, '\0'), kPatience);
    EXPECT_EQ(launcher.wait(), 1);
    EXPECT_NE(launcher.output().find("OpenGL 2.1"), std::string::npos) << launcher.output();
    EXPECT_NE(launcher.output().find(kWindowUnavailable), std::string::npos) << launcher.output();
}

}  // namespace
}  // namespace quivex::testing

namespace quivex::testing {
namespace {

TEST_F(LauncherWindowTest, TheButtonRowJoinsTheBandAndPlayStartsTheChosenClient) {
    prepareInstallation("otc");
    XServer x;
    auto launcher = startLauncher(x.display());
    ASSERT_TRUE(launcher->readUntil("first-frame-unix-ns", kPatience)) << launcher->output();
    const WindowInfo window = waitForWindow(x.display());

    // Offline with an installed client: the play button and the selector box
    // (the alternate client exists) show; the band grows by the 34-unit
    // selector row.
    const std::string shot = (fs::path(QUIVEX_ARTEFACT_DIR) / "launcher-window-buttons.png").string();
    const std::string problems = waitForBand(x.display(), window, 13 + 34, shot);
    ASSERT_EQ(problems, "") << "screenshot: " << shot;

    // Pick the standard client from the selector: the choice is stored. With
    // no room below, the list of two 14-unit lines lies over the selector,
    // against the window's bottom edge, the standard client first; so a click
    // there opens the list, the next one picks the option. A click that comes
    // before the list is drawn only opens it, so click until the choice shows.
    const fs::path config = fs::path(installPath()) / "launcher-config.json";
    ASSERT_EQ(readText(config), "{\"client\":\"otc\"}");
    const auto pickDeadline = std::chrono::steady_clock::now() + kPatience;
    while (readText(config) != "{\"client\":\"cip\"}" && std::chrono::steady_clock::now() < pickDeadline) {
        click(x.display(), window, 130, kHeight - 25);
        waitForText(config, "{\"client\":\"cip\"}", 500ms);
    }
    ASSERT_EQ(readText(config), "{\"client\":\"cip\"}");

    // Play: the standard client starts in the installation folder and the
    // launcher ends on its own a second later.
    const auto tapped = std::chrono::steady_clock::now();
    click(x.display(), window, kWidth - 20, kHeight - 17);
    const auto deadline = tapped + kPatience;
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    std::istringstream started(readText(record_));
    std::string program, workingDirectory;
    std::getline(started, program);
    std::getline(started, workingDirectory);
    EXPECT_EQ(program, (fs::path(installPath()) / "bin" / "client.exe").string());
    EXPECT_EQ(fs::canonical(workingDirectory), fs::canonical(installPath()));

    EXPECT_EQ(launcher->wait(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - tapped, 1s) << "the launcher waits a second before it quits";
}

}  // namespace
}  // namespace quivex::testing
