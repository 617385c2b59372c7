#include "platform/hide_cmd_window.h"

namespace quivex::platform {

// A POSIX child opens no window of its own.
void hideCmdWindow(ChildStartSettings&) {}

}  // namespace quivex::platform
