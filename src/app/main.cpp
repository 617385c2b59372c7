// The launcher: builds the window, wires the handlers, starts the startup
// check and the focus request, and runs the window until the player closes it
// or the game starts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "build_config.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "service/release_trust.h"
#include "service/service_settings.h"
#include "shell/background_task.h"
#include "shell/client_choice.h"
#include "shell/shell_context.h"
#include "shell/shell_tasks.h"
#include "store/state_files.h"
#include "ui/launcher_window.h"

namespace {

using namespace quivex;

constexpr auto kFocusDelay = std::chrono::milliseconds(200);

// What the player reads when GLFW cannot start or no OpenGL 2.1 context can
// be had: the Windows build has no console to print to.
constexpr const char* kWindowUnavailable =
    "Não foi possível abrir a janela do launcher. Verifique se o driver de vídeo está instalado e "
    "atualizado: o Quivex Launcher precisa de OpenGL 2.1.";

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
        platform::showErrorMessage(settings.title, kWindowUnavailable);
        platform::exitProcessNow(1);
    }
    ui::LauncherWindow& window = **created;
    shell::SurfaceModel& surface = window.surface();
    // Developer builds: the status lines on stderr, for tests that follow the
    // launcher from outside.
    if (build::kDeveloperOverrides && std::getenv("QUIVEX_REPORT_STATUS")) {
        surface.setStatusObserver([](const std::string& line) {
            std::fprintf(stderr, "status: %s\n", line.c_str());
            std::fflush(stderr);
        });
    }

    // Fixed before any task starts; only read afterwards.
    const shell::ShellContext context = shell::makeLauncherContext(store::getInstallPath(), surface);
    const std::string& installPath = context.installPath;
    // The accepted release serials are kept with the installation.
    service::ReleaseTrust trust = service::buildReleaseTrust();
    trust.installPath = installPath;
    service::setReleaseTrust(std::move(trust));

    surface.selectClientOption(shell::initialClientOption(store::loadLauncherConfig(installPath)));
    window.setClientSelectedHandler(
        [&installPath](const std::string& option) { shell::onClientSelected(installPath, option); });
    window.setPlayHandler([&] { shell::onPlayTapped(surface, installPath, *context.play); });

    // The startup check's TLS handshake and hashing would share the two
    // cores with the first frame: it starts once that frame is up.
    window.setFirstFrameHandler([&] {
        shell::startStartupCheck(context);
        // Without the focus request the window still works: no failure to report.
        shell::startTask(
            shell::startDetachedThread,
            [&window] {
                std::this_thread::sleep_for(kFocusDelay);
                window.post([&window] { window.focus(); });
            },
            nullptr);
    });

    window.run();
    platform::exitProcessNow(0);
}
