#include "shell/startup_check.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "maintenance/desktop.h"
#include "maintenance/hand_over.h"
#include "maintenance/self_update.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/fetch.h"
#include "shell/background_task.h"
#include "shell/install_job.h"
#include "shell/selector_visibility.h"
#include "shell/shell_tasks.h"
#include "shell/update_button.h"
#include "store/asset_mirror.h"
#include "store/integrity.h"
#include "store/known_digests.h"
#include "store/state_files.h"
#include "text/utf8.h"
#include "util/run_beside.h"

namespace quivex::shell {
namespace {

constexpr std::size_t kDetailBytes = 60;
// Followed by the name: a manifest that lists one of the launcher's own files.
const std::string kBadManifestMessage = "Lista do servidor inválida (arquivo do launcher): ";

// The check the player waits for: files that the records vouch for with the
// manifest's digest are not read.
struct CheckBeforePlay {
    std::vector<std::string> problems;
    bool tookOnTrust = false;  // so the full check is still owed
};

// `manifestSha256` is the checked manifest's digest, empty when unknown.
CheckBeforePlay checkBeforePlay(const std::string& installPath, const documents::Manifest& manifest,
                                const std::string& manifestSha256, const store::KnownDigests& known) {
    auto learned = store::KnownDigests::startNow(installPath);
    auto problems = store::checkIntegrity(installPath, manifest, {&known, &learned, false});
    if (problems.empty() && !learned.empty()) {
        learned.keepCurrent(known, installPath);
        learned.cover(manifestSha256, manifest);
        learned.save(installPath);
    } else if (problems.empty() && !manifestSha256.empty() && known.coveredManifest() != manifestSha256) {
        // Every file vouched for: the records may now stand in for this manifest.
        store::KnownDigests covering = known;
        covering.cover(manifestSha256, manifest);
        if (!covering.coveredManifest().empty()) covering.save(installPath);
    }
    return {std::move(problems), !known.empty()};
}

// Reads every file at low priority after the installation was shown ready.
// A problem found reaches `tell` unless the player has started the client;
// the records were forgotten before that, so a repair's own records stand.
void checkFullyInBackground(const ShellContext& context, documents::Manifest manifest,
                            std::string manifestSha256,
                            std::function<void(const std::vector<std::string>&)> tell) {
    startTask(
        context.runInBackground,
        [context, manifest = std::move(manifest), manifestSha256 = std::move(manifestSha256),
         tell = std::move(tell)] {
            auto learned = store::KnownDigests::startNow(context.installPath);
            const auto problems =
                store::checkIntegrity(context.installPath, manifest, {nullptr, &learned, true});
            if (problems.empty()) {
                learned.cover(manifestSha256, manifest);
                return learned.save(context.installPath);
            }
            context.play->unlessPlayed([&] { tell(problems); });
        },
        nullptr);
}

// The kept manifest copy: its bytes and their digest read ahead, parsed
// only when wanted.
class KeptCopy {
public:
    explicit KeptCopy(const std::string& installPath)
        : reading_(runBeside([installPath] { return store::readKeptManifest(installPath); })) {}

    // Whether the kept bytes are the ones `digest` names.
    bool isBoundTo(const std::string& digest) {
        const auto& kept = read();
        return kept && !digest.empty() && kept->sha256 == digest;
    }

    // The copy when its bytes are the ones `digest` names.
    std::optional<documents::Manifest> boundTo(const std::string& digest) {
        if (!isBoundTo(digest)) return std::nullopt;
        auto manifest = store::parseKeptManifest(read()->bytes);
        if (!manifest) return std::nullopt;
        return std::move(manifest.value());
    }

private:
    const Result<store::KeptManifestBytes>& read() {
        if (!read_) read_ = reading_.get();
        return *read_;
    }

    std::future<Result<store::KeptManifestBytes>> reading_;
    std::optional<Result<store::KeptManifestBytes>> read_;
};

// The known digests and, when they stand in for a manifest, its entries:
// built beside the fetch, since thousands of them cost more than the rest
// of the check before play but the walk.
struct LoadedRecords {
    static LoadedRecords load(const std::string& installPath) {
        LoadedRecords loaded{store::KnownDigests::load(installPath), {}};
        if (!loaded.known.coveredManifest().empty()) loaded.covered = loaded.known.coveredEntries();
        return loaded;
    }

    store::KnownDigests known;
    documents::Manifest covered;
};

// What a start at an installed client reads from the disk whatever the
// server answers, started before it is asked: the mirror's folder listings,
// the known digests and the kept manifest copy. What they lead to (the
// check, the mirror's copies and its message) still comes in the usual order.
struct LocalReads {
    explicit LocalReads(const std::string& installPath)
        : assets(runBeside([installPath] { return store::listOTCAssets(installPath); })),
          records(runBeside([installPath] { return LoadedRecords::load(installPath); })),
          kept(installPath) {}

    std::future<store::AssetListings> assets;
    std::future<LoadedRecords> records;
    KeptCopy kept;
};

void firstInstallation(const ShellContext& context) {
    Surface& surface = *context.surface;
    (void)platform::createDirectories(context.installPath, 0755);
    surface.setStatus("Conectando ao servidor...");
    auto remote = service::getRemoteVersion();
    if (!remote) {
        surface.setStatus(remote.error().isRefused()
                              ? refusalMessage(remote.error())
                              : "Sem conexão. Verifique sua internet e tente novamente.");
        return;
    }
    startInstallJob(context, remote->URL, remote->Version, false);
}

void offlineMode(const ShellContext& context, const std::string& localVersion, LocalReads& local) {
    Surface& surface = *context.surface;
    surface.setStatus("Sem conexão. Verificando arquivos locais...");
    const auto tellDamage = [surface = context.surface](const std::vector<std::string>& problems) {
        surface->setStatus("Arquivos corrompidos (" + std::to_string(problems.size()) +
                           " faltando). Sem conexão para reparar.");
    };
    // Only the copy of the installed release's own manifest says anything about its files.
    const std::string installedDigest = store::installedManifestDigest(context.installPath);
    auto manifest = local.kept.boundTo(installedDigest);
    const auto checked =
        manifest ? checkBeforePlay(context.installPath, *manifest, installedDigest, local.records.get().known)
                 : CheckBeforePlay{};
    if (!manifest) {
        surface.setStatus("Sem conexão. Versão local: " + localVersion);
    } else if (!checked.problems.empty()) {
        tellDamage(checked.problems);
    } else {
        surface.setStatus("Client OK (modo offline)  v" + localVersion);
    }
    store::replicateOTCAssets(local.assets.get(), statusSinkOf(context));
    surface.showPlayButton();
    if (checked.tookOnTrust && checked.problems.empty())
        checkFullyInBackground(context, std::move(*manifest), installedDigest, tellDamage);
}

// The server offers a release we do not trust: the installed client stays as it is, and playable.
void refusedRelease(const ShellContext& context, const store::AssetListings& assets, const Error& refusal) {
    store::replicateOTCAssets(assets, statusSinkOf(context));
    context.surface->setStatus(refusalMessage(refusal));
    context.surface->showPlayButton();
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
    context.surface->setStatus("Nova versão disponível: v" + localVersion + " \xE2\x86\x92 v" +
                               remote.Version + changelog);
    offerJob(context, remote, kUpdateLabel);
}

// `readyMessage` replaces "Client atualizado" when the server's manifest could not be used.
void ready(const ShellContext& context, const documents::VersionInfo& remote,
           const store::AssetListings& assets, const std::string& readyMessage = "") {
    // A mirror that met a full disk has shown why; that message stays.
    if (!store::replicateOTCAssets(assets, statusSinkOf(context))) {
        context.surface->setStatus(readyMessage.empty() ? "Client atualizado  (v" + remote.Version + ")"
                                                        : readyMessage);
    }
    context.surface->showPlayButton();
}

void offerRepair(const ShellContext& context, const documents::VersionInfo& remote,
                 const std::vector<std::string>& problems) {
    // The cut counts bytes and may split a character; the status line shows
    // such a byte as U+FFFD.
    const std::string detail = problems.front().substr(0, kDetailBytes);
    context.surface->setStatus("Arquivos corrompidos (" + std::to_string(problems.size()) + "): " + detail +
                               ". Clique em Reparar.");
    offerJob(context, remote, kRepairLabel);
}

// The check before play against `beforePlay`, then the full one in the
// background against `full()`; both are the manifest of SHA-256 `sha256`
// (empty when unknown).
void checkAgainst(const ShellContext& context, const documents::VersionInfo& remote,
                  const std::string& sha256, const documents::Manifest& beforePlay,
                  const std::function<std::optional<documents::Manifest>()>& full,
                  const store::KnownDigests& known, std::future<store::AssetListings>& assets,
                  const std::string& readyMessage) {
    const CheckBeforePlay checked = checkBeforePlay(context.installPath, beforePlay, sha256, known);
    if (!checked.problems.empty()) {
        offerRepair(context, remote, checked.problems);
    } else {
        ready(context, remote, assets.get(), readyMessage);
    }
    if (!checked.problems.empty() || !checked.tookOnTrust) return;
    if (auto manifest = full()) {
        checkFullyInBackground(
            context, std::move(*manifest), sha256,
            [context, remote](const auto& problems) { offerRepair(context, remote, problems); });
    }
}

void checkAgainst(const ShellContext& context, const documents::VersionInfo& remote,
                  const std::string& sha256, documents::Manifest manifest, const store::KnownDigests& known,
                  std::future<store::AssetListings>& assets, const std::string& readyMessage) {
    checkAgainst(
        context, remote, sha256, manifest, [&manifest] { return std::optional(std::move(manifest)); }, known,
        assets, readyMessage);
}

// Without a usable manifest from the server the kept copy of this very
// release stands in, as offline; without one either, nothing can be checked.
void checkAgainstKeptCopy(const ShellContext& context, const documents::VersionInfo& remote,
                          LocalReads& local, const store::KnownDigests& known,
                          const std::string& readyMessage) {
    const std::string bound = remote.ManifestSha256.empty()
                                  ? store::installedManifestDigest(context.installPath)
                                  : remote.ManifestSha256;
    auto manifest = local.kept.boundTo(bound);
    if (!manifest) return ready(context, remote, local.assets.get(), readyMessage);
    checkAgainst(context, remote, bound, std::move(*manifest), known, local.assets, readyMessage);
}

void integrityCheck(const ShellContext& context, const documents::VersionInfo& remote, LocalReads& local) {
    Surface& surface = *context.surface;
    surface.setStatus("Verificando integridade dos arquivos...");
    const LoadedRecords records = local.records.get();
    const store::KnownDigests& known = records.known;
    const std::string& digest = remote.ManifestSha256;
    // The records were checked against this very manifest, whose copy is
    // kept: they stand in for it before play, so no manifest is parsed on
    // the way to the buttons; the full check that follows reads the copy.
    if (!digest.empty() && known.coveredManifest() == digest && local.kept.isBoundTo(digest)) {
        checkAgainst(
            context, remote, digest, records.covered, [&] { return local.kept.boundTo(digest); }, known,
            local.assets, "");
        return;
    }
    // version.json names the kept copy's very bytes: fetching the manifest
    // again would cost the player its whole size at every start for nothing.
    if (auto manifest = local.kept.boundTo(digest)) {
        checkAgainst(context, remote, digest, std::move(*manifest), known, local.assets, "");
        store::recordInstalledManifestDigest(context.installPath, digest);
        return;
    }
    auto release = service::getReleaseManifest(remote);
    if (!release) {
        const Error& error = release.error();
        if (error.isRefused()) return refusedRelease(context, local.assets.get(), error);
        // A repair could not mend what such a manifest asks for: say so rather than loop.
        const std::string message =
            error.kind == ErrorKind::badManifest ? kBadManifestMessage + error.message : std::string();
        return checkAgainstKeptCopy(context, remote, local, known, message);
    }
    checkAgainst(context, remote, digest, std::move(release.value().manifest), known, local.assets, "");
    // The copy offline starts check against: nothing before the buttons needs it.
    store::saveLocalManifest(context.installPath, release->bytes);
    store::recordInstalledManifestDigest(context.installPath, remote.ManifestSha256);
}

void installedClient(const ShellContext& context, LocalReads& local) {
    showSelectBoxWhenAlternateInstalled(context);
    const std::string localVersion(text::trimSpace(store::readFile(context.versionFile)));
    auto remote = service::getRemoteVersion();
    if (!remote)
        return remote.error().isRefused() ? refusedRelease(context, local.assets.get(), remote.error())
                                          : offlineMode(context, localVersion, local);

    const bool needsUpdate = text::trimSpace(remote->Version) != localVersion;
    if (needsUpdate) {
        if (const auto refusal = service::publishedReleaseRefusal())
            return refusedRelease(context, local.assets.get(), *refusal);
    }
    if (needsUpdate) return offerUpdate(context, *remote, localVersion);
    integrityCheck(context, *remote, local);
}

}  // namespace

void startupCheck(const ShellContext& context) {
    maintenance::removeHandOverLeftovers(context.installPath);
    // Read beside the icon, the shortcut and the launcher document's fetch,
    // whose connection set-up is the longest wait of a start.
    std::optional<LocalReads> local;
    if (platform::fileStatus(context.clientPath)) local.emplace(context.installPath);
    if (store::fileExists(context.installPath)) {
        maintenance::writeIconFile(context.installPath);
        maintenance::createDesktopShortcut(context.installPath);
    }
    if (maintenance::checkLauncherUpdate(context.installPath, statusSinkOf(context))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        context.exitProcess(0);
        return;
    }
    if (!local) return firstInstallation(context);
    installedClient(context, *local);
}

}  // namespace quivex::shell
