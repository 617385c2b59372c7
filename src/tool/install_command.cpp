/*
 * Runs the launcher's install job from the command line, or with --plan prints what it would
 * fetch. runInstall sets the endpoint and keys, fetches the version record and fills a
 * ShellContext for doDownloadAndInstall. StderrSurface stands in for the window: it turns the
 * job's calls into stderr text and remembers what the exit code depends on.
 */
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/paths.h"
#include "service/fetch.h"
#include "service/service_settings.h"
#include "shell/delta_install.h"
#include "shell/install_job.h"
#include "shell/surface.h"
#include "store/known_digests.h"
#include "tool/commands.h"
#include "tool/key_files.h"
#include "tool/progress_line.h"
#include "tool/tool_options.h"

namespace quivex::tool {
namespace {

constexpr const char* kSynopsis =
    "install INSTALL_DIR --base-url URL [--ca-file PEM] [--public-key FILE...] [--plan [--json]]";

// The job's window on stderr: each status line, and the progress line.
class StderrSurface final : public shell::Surface {
public:
    void setStatus(const std::string& msg) override {
        // Follows the latest status only: a later message with other text clears the mark again.
        refused_ = msg == shell::kNotSignedMessage;
        endProgressLine();
        std::fprintf(stderr, "%s\n", msg.c_str());
    }
    void showProgress() override {}
    void updateProgress(double pct, double downloaded, double total) override {
        tool::showProgress(pct, downloaded, total);
        progressShown_ = true;
    }
    void hideProgress() override { endProgressLine(); }
    void showPlayButton() override { installed_ = true; }
    void hidePlayButton() override { installed_ = false; }
    void enablePlayButton() override {}
    void disablePlayButton() override {}
    void showUpdateButton() override {}
    void hideUpdateButton() override {}
    void setUpdateButtonLabel(const std::string&) override {}
    void setUpdateButtonHandler(std::function<void()>) override {}
    bool isClientSelectBoxHidden() const override { return true; }
    void showClientSelectBox() override {}
    std::string selectedClientOption() const override { return shell::kStandardClientOption; }
    void quitAfter(std::chrono::milliseconds) override {}

    // The job shows the play button only when it ends installed.
    // A refused release leaves the earlier installation playable, but this job installed nothing.
    bool installed() const { return installed_ && !refused_; }

private:
    // Prints one newline for a run of progress updates. Further calls print nothing until
    // updateProgress sets the flag again, so both setStatus and hideProgress may call this freely.
    void endProgressLine() {
        if (progressShown_) std::fputc('\n', stderr);
        progressShown_ = false;
    }

    bool progressShown_ = false;
    bool installed_ = false;
    bool refused_ = false;
};

// Over an installation it tries the plan by entries first. When the manifest or the delta cannot
// be had, the reason goes to stderr and the whole package is printed instead, still with exit code
// 0. Without an installed client that attempt is skipped.
int printPlan(const std::string& installPath, const std::string& url, bool overInstallation,
              const documents::VersionInfo& version, bool json) {
    if (overInstallation) {
        store::KnownDigests unsaved;  // a plan writes nothing
        const auto manifest = service::getManifest();
        // A manifest error is wrapped as a delta error, so both failures meet in the single test
        // below and share one message.
        const auto delta = manifest ? shell::preparePackageDelta(url, installPath, *manifest,
                                                                 store::KnownDigests::load(installPath), unsaved)
                                    : Result<shell::PackageDelta>(manifest.error());
        if (delta) {
            // The directory has been read already; the entries would follow.
            const auto bytes = delta->source.bytesFetched() + delta->plan.fetchBytes;
            // Requests already made count along with the planned ones: 2 made by the source and 5
            // in the plan give 7. The cast brings the sum to size_t, which the %zu below needs.
            const auto requests =
                static_cast<std::size_t>(delta->source.requests()) + delta->plan.requests.size();
            if (json) {
                // The ordered type keeps the keys as written here; the library's default json type
                // would sort them by name.
                const nlohmann::ordered_json out = {{"plan", "entries"},
                                                    {"entries", delta->plan.entries.size()},
                                                    {"entries_in_package", delta->directory.entries.size()},
                                                    {"bytes", bytes},
                                                    {"requests", requests},
                                                    {"package_bytes", delta->source.size()}};
                std::printf("%s\n", out.dump(2).c_str());
                return 0;
            }
            std::printf("entries: %zu of %zu, %llu bytes in %zu requests, package %llu bytes\n",
                        delta->plan.entries.size(), delta->directory.entries.size(),
                        static_cast<unsigned long long>(bytes), requests,
                        static_cast<unsigned long long>(delta->source.size()));
            return 0;
        }
        std::fprintf(stderr, "ranges: %s\n", delta.error().message.c_str());
    }
    if (json) {
        const nlohmann::ordered_json out = {{"plan", "whole package"}, {"package_bytes", version.Size}};
        std::printf("%s\n", out.dump(2).c_str());
        return 0;
    }
    std::printf("whole package: %lld bytes\n", static_cast<long long>(version.Size));
    return 0;
}

}  // namespace

int runInstall(const Arguments& args) {
    Arguments rest = args;
    // The flags and the repeatable option are taken out of the copy first, because parseArguments
    // is told only of base-url and ca-file.
    const bool planOnly = takeFlag(rest, "plan");
    const bool json = takeFlag(rest, "json");
    const auto keyFiles = takeRepeatedOption(rest, "public-key");
    const auto parsed = parseArguments(rest, {"base-url", "ca-file"});
    // Without --plan there is no JSON to print, so --json alone counts as wrong usage.
    if (!parsed || parsed->positional.size() != 1 || parsed->option("base-url").empty() || (json && !planOnly)) {
        return usageError(kSynopsis);
    }
    service::setServiceEndpoint({parsed->option("base-url"), parsed->option("ca-file")});
    auto installPath = platform::absolutePath(parsed->positional[0]);
    if (!installPath) {
        std::fprintf(stderr, "quivex-tool install: %s\n", installPath.error().message.c_str());
        return 1;
    }
    // Comes after the path is made absolute, since the trust settings hold it, and before
    // getRemoteVersion, so that the keys are already set for that fetch.
    if (!applyPublicKeyOptions("install", keyFiles, *installPath)) return 1;
    const auto version = service::getRemoteVersion();
    if (!version) {
        std::fprintf(stderr, "quivex-tool install: %s\n", version.error().message.c_str());
        return 1;
    }
    StderrSurface surface;
    shell::ShellContext context;
    context.installPath = *installPath;
    context.clientPath = platform::joinPath(*installPath, "bin\\client.exe");
    context.versionFile = platform::joinPath(*installPath, "version.txt");
    context.surface = &surface;
    // Runs the task on the calling thread, so it has finished when this returns. The surface and
    // the context are locals of this function; a task still running after the return would use
    // dead objects.
    context.runInBackground = [](std::function<void()> task) { task(); };
    // Ignores a request to exit, so control comes back here and the return below chooses the exit
    // code.
    context.exitProcess = [](int) {};
    // The update and repair button runs over an installed client; the first installation without one.
    const bool overInstallation = platform::fileStatus(context.clientPath).ok();
    // Must stay ahead of createDirectories: a plan must not create the install directory.
    if (planOnly) return printPlan(*installPath, version->URL, overInstallation, *version, json);

    if (auto error = platform::createDirectories(*installPath)) {
        std::fprintf(stderr, "quivex-tool install: %s\n", error->message.c_str());
        return 1;
    }
    shell::doDownloadAndInstall(context, version->URL, version->Version, overInstallation);
    return surface.installed() ? 0 : 1;
}

}  // namespace quivex::tool
