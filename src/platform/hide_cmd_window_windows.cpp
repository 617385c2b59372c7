/*
 * Overwrites the whole startup record and the creation flags, so settings made before the call are
 * lost.
 */
#include "platform/hide_cmd_window.h"

namespace quivex::platform {

void hideCmdWindow(ChildStartSettings& settings) {
    settings.startup = STARTUPINFOW{};
    settings.startup.cb = sizeof(STARTUPINFOW);
    settings.startup.dwFlags = STARTF_USESHOWWINDOW;
    settings.startup.wShowWindow = SW_HIDE;
    settings.creationFlags = CREATE_NO_WINDOW;
}

}  // namespace quivex::platform
