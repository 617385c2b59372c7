/*
 * Turns the selector's option into a stored value and back, and starts the chosen client on a play
 * tap. The tap asks the surface for the option instead of reading the stored value, so a failed
 * save does not change which client starts. The start runs inside the latch, which learns from its
 * answer whether the client started.
 */
#include "shell/client_choice.h"

#include <chrono>

#include "platform/paths.h"
#include "platform/process.h"
#include "documents/documents.h"
#include "shell/background_task.h"
#include "store/state_files.h"

namespace quivex::shell {
namespace {

constexpr const char* kAlternateClientValue = "otc";
constexpr const char* kStandardClientValue = "cip";
constexpr auto kQuitDelay = std::chrono::seconds(1);

// Answers whether the client started.
bool startChosenClient(Surface& surface, const std::string& installPath) {
    // Stays disabled after a successful start; the failed start below and the exception handler in
    // onPlayTapped enable it again.
    surface.disablePlayButton();

    // The standard client is the default; program and working directory switch together, and only
    // when the alternate executable exists.
    platform::ProcessSpec client;
    client.program = platform::joinPath(installPath, "bin\\client.exe");
    client.workingDirectory = installPath;
    if (surface.selectedClientOption() == kAlternateClientOption) {
        const std::string otcPath = platform::joinPath(installPath, "otc\\otclient.exe");
        if (store::fileExists(otcPath)) {
            client.program = otcPath;
            client.workingDirectory = platform::joinPath(installPath, "otc");
        } else {
            surface.setStatus("OTClient n\xC3\xA3o instalado \xE2\x80\x94 abrindo cliente padr\xC3\xA3o.");
        }
    }

    surface.setStatus("Iniciando Quivex...");
    if (auto error = platform::startProcess(client)) {
        surface.setStatus("Erro ao iniciar client: " + error->message);
        surface.enablePlayButton();
        return false;
    }
    // Reached only once the process started: after a failure the window stays open with the error.
    surface.quitAfter(kQuitDelay);
    return true;
}

}  // namespace

std::string initialClientOption(const std::string& storedClient) {
    return storedClient == kAlternateClientValue ? kAlternateClientOption : kStandardClientOption;
}

void onClientSelected(const std::string& installPath, const std::string& option) {
    // Storing the choice is best effort, whatever goes wrong.
    runGuarded(
        [&] {
            documents::LauncherConfig config;
            config.Client = option == kAlternateClientOption ? kAlternateClientValue : kStandardClientValue;
            store::saveLauncherConfig(installPath, config);
        },
        nullptr);
}

void onPlayTapped(Surface& surface, const std::string& installPath, PlayLatch& latch) {
    // On the GUI thread: an exception must not unwind through the event loop.
    runGuarded([&] { latch.play([&] { return startChosenClient(surface, installPath); }); },
               [&](const std::string& what) {
                   // An exception can arrive after the button was disabled, so it is enabled here
                   // too.
                   surface.setStatus("Erro inesperado: " + what);
                   surface.enablePlayButton();
               });
}

}  // namespace quivex::shell
