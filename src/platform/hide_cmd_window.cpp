/*
 * Fills in process creation settings that start a child without a visible console window.
 */
#include "platform/hide_cmd_window.h"

namespace quivex::platform {

void hideCmdWindow(CreationSettings& settings) {
    settings = CreationSettings{};
    settings.startupFlags = kStartfUseShowWindow;
    settings.showWindow = kSwHide;
    settings.creationFlags = kCreateNoWindow;
}

}  // namespace quivex::platform
