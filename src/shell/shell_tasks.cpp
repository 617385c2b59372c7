#include "shell/shell_tasks.h"

#include "shell/background_task.h"
#include "shell/install_job.h"
#include "shell/startup_check.h"
#include "shell/update_button.h"
#include "store/state_files.h"

namespace quivex::shell {
namespace {

// What every unexpected end of a task leaves: the reason on the status line,
// no progress display, and the play button while there is a client to start.
void reportUnexpectedEnd(const ShellContext& context, const std::string& message) {
    Surface& surface = *context.surface;
    surface.setStatus(message);
    surface.hideProgress();
    if (store::fileExists(context.clientPath)) surface.showPlayButton();
}

}  // namespace

void startStartupCheck(const ShellContext& context) {
    startTask(
        context.runInBackground, [context] { startupCheck(context); },
        [context](const std::string& what) {
            reportUnexpectedEnd(context, "Erro inesperado: " + what + ". Reinicie o launcher.");
        });
}

void startInstallJob(const ShellContext& context, const std::string& url, const std::string& version,
                     bool isUpdate) {
    startTask(
        context.runInBackground,
        [context, url, version, isUpdate] { doDownloadAndInstall(context, url, version, isUpdate); },
        [context, url, version](const std::string& what) {
            Surface& surface = *context.surface;
            surface.setUpdateButtonLabel(kRepairLabel);
            surface.setUpdateButtonHandler(makeJobHandler(context, url, version));
            surface.showUpdateButton();
            reportUnexpectedEnd(context, "Erro inesperado: " + what + ". Clique em Reparar.");
        });
}

}  // namespace quivex::shell
