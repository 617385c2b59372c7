/*
 * Converts text between UTF-8 and UTF-16 and reads environment variables and error texts through
 * the wide API. The conversions and the variable lookup call Windows twice: once for the length,
 * then to fill a buffer of that size.
 */
#include <windows.h>

#include "platform/wide_text.h"

namespace quivex::platform {

std::wstring toWide(std::string_view utf8) {
    // The API treats a zero length as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // With an explicit size, no terminator is needed or counted.
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string environmentVariable(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return "";
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
    // `needed` counts the terminator and `length` does not: "abc" gives 4, then 3. A length of at
    // least `needed` means the value grew between the calls.
    if (length == 0 || length >= needed) return "";
    value.resize(length);
    return toUtf8(value);
}

std::string windowsErrorText(unsigned long code) {
    // FormatMessageW allocates this buffer, and LocalFree releases it once the text is copied.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    // Codes without a system message still show their number.
    if (text.empty()) return "erro do Windows " + std::to_string(code);
    return toUtf8(text);
}

}  // namespace quivex::platform
