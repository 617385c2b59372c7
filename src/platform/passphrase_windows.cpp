/*
 * Talks to the console directly through CONIN$ and CONOUT$, so redirected standard streams do not
 * matter. Echo is off only while the line is read, and the mode saved at the start is put back
 * afterwards.
 */
#include "platform/passphrase.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace quivex::platform {

Result<std::string> readPassphraseFromTerminal(const std::string& prompt) {
    HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
        if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
        return Error{"no console to read the passphrase from (use --passphrase-file)"};
    }
    const std::wstring widePrompt = toWide(prompt);
    DWORD written = 0;
    // A missing output only costs the prompt and the final line break; the passphrase is still
    // read.
    if (output != INVALID_HANDLE_VALUE)
        ::WriteConsoleW(output, widePrompt.data(), static_cast<DWORD>(widePrompt.size()), &written, nullptr);
    ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    // UTF-16 units are gathered first and converted together, because converting them singly would
    // break surrogate pairs.
    std::wstring line;
    wchar_t c = 0;
    DWORD got = 0;
    while (::ReadConsoleW(input, &c, 1, &got, nullptr) && got == 1 && c != L'\n') {
        if (c != L'\r') line += c;
    }
    ::SetConsoleMode(input, mode);
    if (output != INVALID_HANDLE_VALUE) {
        ::WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
        ::CloseHandle(output);
    }
    ::CloseHandle(input);
    return toUtf8(line);
}

}  // namespace quivex::platform
