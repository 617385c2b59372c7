// The launcher: builds the window, wires the handlers, starts the startup
// check and the focus request, and runs the window until the player closes it
// or the game starts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "build_config.h"
#include "platform/paths.h"
#include "service/service_settings.h"
#include "shell/client_choice.h"
#include "store/state_files.h"
#include "ui/launcher_window.h"

namespace {

using namespace quivex;

constexpr auto kFocusDelay = std::chrono::milliseconds(200);

// Ends the process at once: a task still running (a download, an extraction)
// is dropped where it stands and no destructor runs under it.
[[noreturn]] void exitNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

// The startup check: a no-op until shell/startup_check lands, then swapped for it.
void startupCheckHook(shell::Surface&, const std::string&, const std::string&, const std::string&) {}

}  // namespace

int main() {
    if (build::kDeveloperOverrides) service::applyDeveloperOverrides();

    ui::WindowSettings settings;
    settings.applicationId = build::kApplicationId;
    settings.title = "Quivex Launcher";
    settings.versionLabel = build::kDisplayedVersion;
    auto created = ui::LauncherWindow::create(settings);
    if (!created) {
        std::fprintf(stderr, "Quivex Launcher: %s\n", created.error().message.c_str());
        exitNow(1);
    }
    ui::LauncherWindow& window = **created;
    shell::SurfaceModel& surface = window.surface();

    // Fixed before any task starts; only read afterwards.
    const std::string installPath = store::getInstallPath();
    const std::string clientPath = platform::joinPath(installPath, "bin\\client.exe");
    const std::string versionFile = platform::joinPath(installPath, "version.txt");

    surface.selectClientOption(shell::initialClientOption(store::loadLauncherConfig(installPath)));
    window.setClientSelectedHandler(
        [&installPath](const std::string& option) { shell::onClientSelected(installPath, option); });
    window.setPlayHandler([&] { shell::onPlayTapped(surface, installPath); });

    std::thread([&] { startupCheckHook(surface, installPath, clientPath, versionFile); }).detach();
    std::thread([&window] {
        std::this_thread::sleep_for(kFocusDelay);
        window.post([&window] { window.focus(); });
    }).detach();

    window.run();
    exitNow(0);
}
