// A stand-in for the programs the launcher starts (game client, successor,
// powershell): writes its working directory, its raw command line and then
// each parsed argument, one per line, as UTF-8 to "<its own path>.txt".
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/files.h"
#include "platform/wide_text.h"

int main() {
    using quivex::platform::toUtf8;
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments) return 2;
    wchar_t directory[MAX_PATH];
    const DWORD directoryLength = ::GetCurrentDirectoryW(MAX_PATH, directory);
    std::string record = toUtf8(std::wstring_view(directory, directoryLength)) + "\n";
    record += toUtf8(::GetCommandLineW()) + "\n";
    for (int i = 1; i < count; ++i) record += toUtf8(arguments[i]) + "\n";
    ::LocalFree(arguments);

    wchar_t self[MAX_PATH];
    const DWORD selfLength = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string output = toUtf8(std::wstring_view(self, selfLength)) + ".txt";
    return quivex::platform::writeWholeFile(output, record, 0644) ? 1 : 0;
}
