#pragma once
// Start settings for hidden child processes (PowerShell, the command
// interpreter). Process starts apply it when ProcessSpec::hidden is set.

#ifdef _WIN32
#include <windows.h>
#endif

namespace quivex::platform {

// The Windows creation settings of a child that has not been started yet.
struct ChildStartSettings {
#ifdef _WIN32
    STARTUPINFOW startup{};
    DWORD creationFlags = 0;
#endif
};

// Replaces `settings` with a fresh set holding only a hidden window
// (STARTF_USESHOWWINDOW with SW_HIDE) and CREATE_NO_WINDOW. Apply it before
// anything else is added (standard handles, for instance). Nothing to hide
// elsewhere.
void hideCmdWindow(ChildStartSettings& settings);

}  // namespace quivex::platform
