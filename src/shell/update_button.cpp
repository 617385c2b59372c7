#include "shell/update_button.h"

#include "shell/shell_tasks.h"

namespace quivex::shell {

std::function<void()> makeJobHandler(const ShellContext& context, const std::string& url,
                                     const std::string& version) {
    return [context, url, version] {
        // Hidden here, on the GUI thread, so the next frame offers neither a
        // second job nor a client start while this job has not yet begun.
        context.surface->hideUpdateButton();
        context.surface->hidePlayButton();
        startInstallJob(context, url, version, true);
    };
}

}  // namespace quivex::shell
