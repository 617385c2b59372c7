#pragma once
// Whether the test runs under Wine, for the few checks that only a real
// Windows can make (each says why where it asks).

#ifdef _WIN32
#include <windows.h>
#endif

namespace quivex::testing {

inline bool runningUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace quivex::testing
