#pragma once
// UTF-8 inside the program, UTF-16 at the Windows API. Invalid sequences
// become U+FFFD rather than failing.

#include <string>
#include <string_view>

namespace quivex::platform {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// An environment variable's value; empty when unset.
std::string environmentVariable(const wchar_t* name);

// The text of a Windows error code, without the trailing line break.
std::string windowsErrorText(unsigned long code);

}  // namespace quivex::platform
