#pragma once
// hideCmdWindow: how hidden child processes (PowerShell for the shortcut,
// cmd for the hand-over script) are started on Windows. Plain numbers so the
// setting can be built and checked on every platform; the Windows process
// layer hands them to CreateProcessW.

#include <cstdint>

namespace quivex::platform {

inline constexpr std::uint32_t kStartfUseShowWindow = 0x00000001;  // STARTF_USESHOWWINDOW
inline constexpr std::uint16_t kSwHide = 0;                        // SW_HIDE
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;       // CREATE_NO_WINDOW

// The Windows creation settings of a child process not yet started.
struct CreationSettings {
    std::uint32_t startupFlags = 0;   // STARTUPINFO.dwFlags
    std::uint16_t showWindow = 0;     // STARTUPINFO.wShowWindow, used with STARTF_USESHOWWINDOW
    std::uint32_t creationFlags = 0;  // CreateProcess dwCreationFlags
};

// Replaces `settings` with a fresh set holding only a hidden window and CREATE_NO_WINDOW.
void hideCmdWindow(CreationSettings& settings);

}  // namespace quivex::platform
