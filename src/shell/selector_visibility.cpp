/*
 * Reveals the client selector when the alternate executable exists on disk; a box already shown is
 * left alone, sparing a needless change.
 */
#include "shell/selector_visibility.h"

#include "platform/paths.h"
#include "store/state_files.h"

namespace quivex::shell {

void showSelectBoxWhenAlternateInstalled(const ShellContext& context) {
    Surface& surface = *context.surface;
    if (store::fileExists(platform::joinPath(context.installPath, "otc\\otclient.exe")) &&
        surface.isClientSelectBoxHidden()) {
        surface.showClientSelectBox();
    }
}

}  // namespace quivex::shell
