// arg_echo OUTPUT [ARGS...]: writes its working directory and then each
// argument, one per line, as UTF-8 to OUTPUT, parsed from the wide command line.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/files.h"
#include "platform/wide_text.h"

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments || count < 2) return 2;
    wchar_t directory[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, directory);
    std::string record = quivex::platform::toUtf8(std::wstring_view(directory, length)) + "\n";
    for (int i = 2; i < count; ++i) record += quivex::platform::toUtf8(arguments[i]) + "\n";
    const bool written = !quivex::platform::writeWholeFile(quivex::platform::toUtf8(arguments[1]), record, 0644);
    ::LocalFree(arguments);
    return written ? 0 : 1;
}
