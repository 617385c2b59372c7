#include "shell/update_button.h"

#include "shell/install_job.h"

namespace quivex::shell {

std::function<void()> makeJobHandler(const ShellContext& context, const std::string& url,
                                     const std::string& version) {
    return [context, url, version] {
        context.surface->hideUpdateButton();
        context.runInBackground([context, url, version] { doDownloadAndInstall(context, url, version, true); });
    };
}

}  // namespace quivex::shell
