#include "shell/install_job.h"

#include "maintenance/desktop.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/fetch.h"
#include "service/resumable_download.h"
#include "shell/delta_install.h"
#include "shell/selector_visibility.h"
#include "shell/space_check.h"
#include "shell/update_button.h"
#include "store/asset_mirror.h"
#include "store/extract.h"
#include "store/extracted_digests.h"
#include "store/file_hash.h"
#include "store/free_space.h"
#include "store/state_files.h"

namespace quivex::shell {
namespace {

constexpr const char* kIntegrityFailed = "ERRO: integridade do ZIP falhou. Download corrompido ou comprometido.";

// Ends the job with `message` and the update/repair button, whose tap runs
// the job again; `asRepair` relabels it "Reparar" with this job's values.
void offerRetry(const ShellContext& context, const std::string& message, const std::string& url,
                const std::string& version, bool asRepair);

// What follows a successful extraction, whichever way the files came.
void finishInstallation(const ShellContext& context, const std::string& url, const std::string& version,
                        bool isUpdate);

}  // namespace

const char* refusalMessage(const Error& refusal) {
    return refusal.kind == ErrorKind::expired ? kExpiredMessage : kNotSignedMessage;
}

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
    const auto refuse = [&](const Error& refusal) {
        surface.setStatus(refusalMessage(refusal));
        service::removePackage(zipPath);
        surface.hideProgress();
        if (platform::fileStatus(context.clientPath)) surface.showPlayButton();
    };
    // With release keys, a job whose release documents are refused fetches nothing.
    if (const auto refusal = service::publishedReleaseRefusal()) return refuse(*refusal);

    const std::string downloading = isUpdate ? "Baixando atualização..." : "Baixando Quivex Client...";
    surface.setStatus(downloading);
    const auto onProgress = [&](double pct, double downloaded, double total) {
        surface.updateProgress(pct, downloaded, total);
    };
    // Over an installation only the entries that differ are fetched, when the server allows it.
    const DeltaOutcome delta =
        isUpdate ? installChangedEntries(context, url, version, onProgress) : DeltaOutcome::declined;
    if (delta == DeltaOutcome::installed) {
        service::removePackage(zipPath);  // a partial one from an earlier attempt
        return finishInstallation(context, url, version, isUpdate);
    }
    if (delta == DeltaOutcome::abandoned) surface.setStatus(downloading);
    // A package that cannot fit is not fetched at all; one that met a full
    // disk stays with its record, to be continued once there is room.
    const auto noRoom = [&](const Error& full) {
        offerRetry(context, full.message, url, version, !isUpdate);
    };
    if (auto full = store::checkFreeSpace(context.installPath, packageDownloadNeed(zipPath, url))) {
        return noRoom(*full);
    }
    if (auto error = service::downloadPackage(url, zipPath, onProgress)) {
        if (error->isDiskFull()) {
            // This attempt's answer announced the length: the record was written from it.
            const auto answered = service::recordedPackageLength(zipPath, url).value_or(0);
            return noRoom(
                store::diskFullError(context.installPath, packageDownloadNeed(zipPath, url, answered)));
        }
        return fail("Erro no download: " + error->message, false);
    }

    surface.setStatus("Verificando integridade do download...");
    auto published = service::getRemoteVersion();
    if (!published && published.error().isRefused()) return refuse(published.error());
    if (!published || published->ZipSha256.empty()) return fail(kIntegrityFailed, true);
    auto gotHash = store::hashFileSHA256(zipPath);
    if (!gotHash) return fail("Erro ao verificar integridade: " + gotHash.error().message, true);
    if (*gotHash != published->ZipSha256) return fail(kIntegrityFailed, true);

    // The files' sizes are known now, from the package's own directory.
    const std::uint64_t growth = store::extractionGrowthOfFile(zipPath, context.installPath);
    if (auto full = store::checkFreeSpace(context.installPath, growth)) return noRoom(*full);

    surface.setStatus("Extraindo arquivos...");
    std::vector<store::WrittenFile> written;
    store::ExtractOptions options;
    options.written = &written;
    if (auto error = store::extractZip(zipPath, context.installPath, options)) {
        // The locked-files message tells the player to click "Reparar": give them the button.
        const std::string message =
            error->isDiskFull() ? error->message : "Erro na extração: " + error->message;
        return offerRetry(context, message, url, version, true);
    }
    store::rememberExtractedFiles(written, context.installPath);
    service::removePackage(zipPath);
    // The package matched this document, so its manifest is the one these files answer to.
    store::recordInstalledManifestDigest(context.installPath, published->ManifestSha256);
    finishInstallation(context, url, version, isUpdate);
}

namespace {

void offerRetry(const ShellContext& context, const std::string& message, const std::string& url,
                const std::string& version, bool asRepair) {
    Surface& surface = *context.surface;
    surface.setStatus(message);
    surface.hideProgress();
    if (asRepair) {
        surface.setUpdateButtonLabel(kRepairLabel);
        surface.setUpdateButtonHandler(makeJobHandler(context, url, version));
    }
    surface.showUpdateButton();
}

void finishInstallation(const ShellContext& context, const std::string& url, const std::string& version,
                        bool isUpdate) {
    Surface& surface = *context.surface;
    // Recorded only once the files are on the disk (the extraction flushed them).
    if (!version.empty()) {
        if (auto error = store::writeFile(context.versionFile, version); error && error->isDiskFull()) {
            return offerRetry(context, store::diskFullError(context.installPath, version.size()).message, url,
                              version, true);
        }
    }
    maintenance::writeIconFile(context.installPath);
    maintenance::copyLauncher(platform::joinPath(context.installPath, "Quivex-Launcher.exe"));
    maintenance::createDesktopShortcut(context.installPath);
    const MaybeError mirrorFull = store::replicateOTCAssets(context.installPath, statusSinkOf(context));
    showSelectBoxWhenAlternateInstalled(context);
    surface.hideProgress();
    // The client itself is complete; only the alternate client's assets wait for room.
    if (mirrorFull) {
        offerRetry(context, mirrorFull->message, url, version, true);
    } else {
        surface.setStatus(isUpdate ? "Atualizado para v" + version + "! Pronto para jogar."
                                   : "Instalação concluída! Pronto para jogar.");
    }
    surface.showPlayButton();
}

}  // namespace

}  // namespace quivex::shell
