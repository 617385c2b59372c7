// The real launcher window on a private X server: what the player sees.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/child_process.h"
#include "support/temp_dir.h"
#include "ui/background.h"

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

// An X server of our own on a free display number, which it reports itself.
class XServer {
public:
    explicit XServer(bool withGlx = true) {
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        if (!withGlx) argv.insert(argv.end(), {"-extension", "GLX"});
        server_ = std::make_unique<ChildProcess>(ChildProcess::Options{argv, {}, 3});
        if (!server_->readUntil("\n", kPatience)) throw std::runtime_error("Xvfb did not start");
        display_ = ":" + server_->output().substr(0, server_->output().find('\n'));
    }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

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

// What the window must show with a band of `bandHeight` rows: the background
// picture above it, the picture darkened by (0, 0, 0, 200) inside it. Checked
// in the columns between the status text (the startup check may show its
// offline message there) and the version label, where only
// the picture and the band are drawn. Empty when all is well.
std::string bandProblems(const Screenshot& shot, const ui::RgbaImage& background, int bandHeight) {
    if (!shot.pixels) return "no screenshot";
    if (shot.width != kWidth || shot.height != kHeight) return "screenshot of the wrong size";
    const int bandTop = kHeight - bandHeight;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 440; x < 680; ++x) {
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

class LauncherWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<ChildProcess> startLauncher(const std::string& display) {
        return std::make_unique<ChildProcess>(ChildProcess::Options{
            {QUIVEX_LAUNCHER},
            {{"DISPLAY", display}, {"HOME", home_.path()}, {"QUIVEX_REPORT_FIRST_FRAME", "1"}},
            2});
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
    EXPECT_EQ(brightPixels(last_, 440, 680, statusTop, kHeight, 60), 0) << "nothing but the band in the middle";
    EXPECT_GT(brightPixels(last_, 700, 800, statusTop, kHeight, 100), 10) << "grey version label at the right";
    EXPECT_FALSE(launcher->ended()) << "the launcher keeps running";
}

TEST_F(LauncherWindowTest, WithoutADisplayItSaysSoAndFails) {
    ChildProcess launcher({{QUIVEX_LAUNCHER}, {{"DISPLAY", std::nullopt}, {"HOME", home_.path()}}, 2});
    launcher.readUntil(std::string(1, '\0'), kPatience);
    EXPECT_EQ(launcher.wait(), 1);
    EXPECT_NE(launcher.output().find("Quivex Launcher: cannot start GLFW"), std::string::npos) << launcher.output();
}

TEST_F(LauncherWindowTest, WithoutOpenGlItSaysSoAndFails) {
    XServer x(false);
    ChildProcess launcher({{QUIVEX_LAUNCHER}, {{"DISPLAY", x.display()}, {"HOME", home_.path()}}, 2});
    launcher.readUntil(std::string(1, '\0'), kPatience);
    EXPECT_EQ(launcher.wait(), 1);
    EXPECT_NE(launcher.output().find("OpenGL 2.1"), std::string::npos) << launcher.output();
}

}  // namespace
}  // namespace quivex::testing
