#include "shell/startup_check.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "maintenance/desktop.h"
#include "maintenance/hand_over.h"
#include "maintenance/self_update.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/fetch.h"
#include "shell/shell_tasks.h"
#include "shell/selector_visibility.h"
#include "shell/update_button.h"
#include "store/asset_mirror.h"
#include "store/integrity.h"
#include "store/state_files.h"
#include "text/utf8.h"

namespace quivex::shell {
namespace {

constexpr std::size_t kDetailBytes = 60;

void firstInstallation(const ShellContext& context) {
    Surface& surface = *context.surface;
    (void)platform::createDirectories(context.installPath, 0755);
    surface.setStatus("Conectando ao servidor...");
    auto remote = service::getRemoteVersion();
    if (!remote) {
        surface.setStatus("Sem conexão. Verifique sua internet e tente novamente.");
        return;
    }
    startInstallJob(context, remote->URL, remote->Version, false);
}

void offlineMode(const ShellContext& context, const std::string& localVersion) {
    Surface& surface = *context.surface;
    surface.setStatus("Sem conexão. Verificando arquivos locais...");
    auto manifest = store::loadLocalManifest(context.installPath);
    if (!manifest) {
        surface.setStatus("Sem conexão. Versão local: " + localVersion);
    } else {
        const auto missing = store::checkIntegrity(context.installPath, *manifest);
        if (!missing.empty()) {
            surface.setStatus("Arquivos corrompidos (" + std::to_string(missing.size()) +
                              " faltando). Sem conexão para reparar.");
        } else {
            surface.setStatus("Client OK (modo offline)  v" + localVersion);
        }
    }
    store::replicateOTCAssets(context.installPath, statusSinkOf(context));
    surface.showPlayButton();
}

void offerJob(const ShellContext& context, const documents::VersionInfo& remote, const char* label) {
    Surface& surface = *context.surface;
    surface.setUpdateButtonLabel(label);
    surface.setUpdateButtonHandler(makeJobHandler(context, remote.URL, remote.Version));
    surface.showUpdateButton();
    surface.showPlayButton();
}

void offerUpdate(const ShellContext& context, const documents::VersionInfo& remote,
                 const std::string& localVersion) {
    const std::string changelog = remote.Changelog.empty() ? "" : "  \xE2\x80\x94  " + remote.Changelog;
    context.surface->setStatus("Nova versão disponível: v" + localVersion + " \xE2\x86\x92 v" + remote.Version +
                               changelog);
    offerJob(context, remote, kUpdateLabel);
}

void ready(const ShellContext& context, const documents::VersionInfo& remote) {
    // A mirror that met a full disk has shown why; that message stays.
    if (!store::replicateOTCAssets(context.installPath, statusSinkOf(context))) {
        context.surface->setStatus("Client atualizado  (v" + remote.Version + ")");
    }
    context.surface->showPlayButton();
}

void integrityCheck(const ShellContext& context, const documents::VersionInfo& remote) {
    Surface& surface = *context.surface;
    surface.setStatus("Verificando integridade dos arquivos...");
    auto manifest = service::getManifest();
    if (!manifest) return ready(context, remote);
    store::saveLocalManifest(context.installPath, *manifest);
    const auto missing = store::checkIntegrity(context.installPath, *manifest);
    if (missing.empty()) return ready(context, remote);

    // The cut counts bytes and may split a character; the status line shows
    // such a byte as U+FFFD.
    const std::string detail = missing.front().substr(0, kDetailBytes);
    surface.setStatus("Arquivos corrompidos (" + std::to_string(missing.size()) + "): " + detail +
                      ". Clique em Reparar.");
    offerJob(context, remote, kRepairLabel);
}

void installedClient(const ShellContext& context) {
    showSelectBoxWhenAlternateInstalled(context);
    const std::string localVersion(text::trimSpace(store::readFile(context.versionFile)));
    auto remote = service::getRemoteVersion();
    if (!remote) return offlineMode(context, localVersion);

    const bool needsUpdate = text::trimSpace(remote->Version) != localVersion;
    if (needsUpdate) return offerUpdate(context, *remote, localVersion);
    integrityCheck(context, *remote);
}

}  // namespace

void startupCheck(const ShellContext& context) {
    maintenance::removeHandOverLeftovers(context.installPath);
    if (store::fileExists(context.installPath)) {
        maintenance::writeIconFile(context.installPath);
        maintenance::createDesktopShortcut(context.installPath);
    }
    if (maintenance::checkLauncherUpdate(context.installPath, statusSinkOf(context))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        context.exitProcess(0);
        return;
    }
    if (!platform::fileStatus(context.clientPath)) return firstInstallation(context);
    installedClient(context);
}

}  // namespace quivex::shell
