// Stands in for ping.exe as the hand-over script's pause: appends its
// arguments as one line to "<its own path>.log" and returns at once, so a
// test counts the script's pauses without sitting through them.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/wide_text.h"

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments) return 2;
    std::string line;
    for (int i = 1; i < count; ++i) line += (i > 1 ? " " : "") + quivex::platform::toUtf8(arguments[i]);
    line += "\n";
    ::LocalFree(arguments);

    wchar_t self[MAX_PATH];
    const DWORD selfLength = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring log = std::wstring(self, selfLength) + L".log";
    const HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == line.size() ? 0 : 1;
}
