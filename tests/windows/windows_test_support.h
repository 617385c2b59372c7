#pragma once
// Helpers for the Windows-only tests: names that break naive path handling,
// file attributes, and environment variables set for one test.

#include <windows.h>

#include <string>

#include "platform/wide_text.h"

namespace quivex::testing {

// Non-ASCII letters, a space, an apostrophe and a percent sign.
inline const std::string kUnusualName = "Jo\xC3\xA3o's 100% \xC3\xA7\xC3\xA3o";

inline DWORD fileAttributes(const std::string& path) {
    return ::GetFileAttributesW(platform::toWide(path).c_str());
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::string& value) : name_(name) {
        wasSet_ = ::GetEnvironmentVariableW(name, nullptr, 0) > 0;
        old_ = platform::environmentVariable(name);
        ::SetEnvironmentVariableW(name, platform::toWide(value).c_str());
    }
    ~ScopedEnvironment() {
        ::SetEnvironmentVariableW(name_, wasSet_ ? platform::toWide(old_).c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const wchar_t* name_;
    bool wasSet_;
    std::string old_;
};

}  // namespace quivex::testing
