#include "shell/install_job.h"

#include "maintenance/desktop.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/fetch.h"
#include "service/resumable_download.h"
#include "shell/delta_install.h"
#include "shell/selector_visibility.h"
#include "shell/update_button.h"
#include "store/asset_mirror.h"
#include "store/extract.h"
#include "store/extracted_digests.h"
#include "store/file_hash.h"
#include "store/state_files.h"

namespace quivex::shell {
namespace {

constexpr const char* kIntegrityFailed = "ERRO: integridade do ZIP falhou. Download corrompido ou comprometido.";

// What follows a successful extraction, whichever way the files came.
void finishInstallation(const ShellContext& context, const std::string& version, bool isUpdate);

}  // namespace

void doDownloadAndInstall(const ShellContext& context, const std::string& url, const std::string& version,
                          bool isUpdate) {
    Surface& surface = *context.surface;
    surface.hideUpdateButton();
    surface.hidePlayButton();
    surface.showProgress();

    const std::string zipPath = platform::joinPath(context.installPath, "Quivex-Client.zip");
    // Every failure before extraction ends the same way.
    const auto fail = [&](const std::string& message, bool removePackage) {
        surface.setStatus(message);
        if (removePackage) service::removePackage(zipPath);
        surface.hideProgress();
        if (isUpdate) surface.showUpdateButton();
    };

    // A refused release is never offered again by this job; the installed client stays playable.
    const auto refuse = [&] {
        surface.setStatus(kNotSignedMessage);
        service::removePackage(zipPath);
        surface.hideProgress();
        if (platform::fileStatus(context.clientPath)) surface.showPlayButton();
    };
    // With release keys, a job whose release documents are refused fetches nothing.
    if (service::publishedReleaseRefused()) return refuse();

    const std::string downloading = isUpdate ? "Baixando atualização..." : "Baixando Quivex Client...";
    surface.setStatus(downloading);
    const auto onProgress = [&](double pct, double downloaded, double total) {
        surface.updateProgress(pct, downloaded, total);
    };
    // Over an installation only the entries that differ are fetched, when the server allows it.
    const DeltaOutcome delta = isUpdate ? installChangedEntries(context, url, onProgress) : DeltaOutcome::declined;
    if (delta == DeltaOutcome::installed) {
        service::removePackage(zipPath);  // a partial one from an earlier attempt
        return finishInstallation(context, version, isUpdate);
    }
    if (delta == DeltaOutcome::abandoned) surface.setStatus(downloading);
    if (auto error = service::downloadPackage(url, zipPath, onProgress)) {
        return fail("Erro no download: " + error->message, false);
    }

    surface.setStatus("Verificando integridade do download...");
    auto published = service::getRemoteVersion();
    if (!published && published.error().isNotSigned()) return refuse();
    if (!published || published->ZipSha256.empty()) return fail(kIntegrityFailed, true);
    auto gotHash = store::hashFileSHA256(zipPath);
    if (!gotHash) return fail("Erro ao verificar integridade: " + gotHash.error().message, true);
    if (*gotHash != published->ZipSha256) return fail(kIntegrityFailed, true);

    surface.setStatus("Extraindo arquivos...");
    std::vector<store::WrittenFile> written;
    store::ExtractOptions options;
    options.written = &written;
    if (auto error = store::extractZip(zipPath, context.installPath, options)) {
        surface.setStatus("Erro na extração: " + error->message);
        surface.hideProgress();
        // The message tells the player to click "Reparar": give them the button.
        surface.setUpdateButtonLabel(kRepairLabel);
        surface.setUpdateButtonHandler(makeJobHandler(context, url, version));
        surface.showUpdateButton();
        return;
    }
    store::rememberExtractedFiles(written, context.installPath);
    service::removePackage(zipPath);
    finishInstallation(context, version, isUpdate);
}

namespace {

void finishInstallation(const ShellContext& context, const std::string& version, bool isUpdate) {
    Surface& surface = *context.surface;
    if (!version.empty()) store::writeFile(context.versionFile, version);
    maintenance::writeIconFile(context.installPath);
    maintenance::copyLauncher(platform::joinPath(context.installPath, "Quivex-Launcher.exe"));
    maintenance::createDesktopShortcut(context.installPath);
    store::replicateOTCAssets(context.installPath, statusSinkOf(context));
    showSelectBoxWhenAlternateInstalled(context);
    surface.hideProgress();
    surface.setStatus(isUpdate ? "Atualizado para v" + version + "! Pronto para jogar."
                               : "Instalação concluída! Pronto para jogar.");
    surface.showPlayButton();
}

}  // namespace

}  // namespace quivex::shell
