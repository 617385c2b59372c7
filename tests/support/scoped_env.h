/*
 * Remembers a variable's value on construction, applies the new one, and puts the old state back
 * on destruction, including having been unset. The environment belongs to the whole process, so
 * other threads see the change too. Nested scopes for one name restore correctly because they end
 * in reverse order.
 */
#pragma once
// Sets (or, with nullopt, unsets) an environment variable for one scope. On
// Windows through the wide API, which is what the program and its children read.

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#endif

namespace quivex::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Read before set() overwrites it; the destructor depends on this order.
        old_ = get(name);
        set(name, value);
    }
    ~ScopedEnv() { set(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
#ifdef _WIN32
    static std::optional<std::string> get(const char* name) {
        const std::wstring wide = platform::toWide(name);
        // The size asked for includes the terminator, so a variable set to empty text gives 1 and
        // only a failed lookup gives 0.
        if (::GetEnvironmentVariableW(wide.c_str(), nullptr, 0) == 0) return std::nullopt;
        return platform::environmentVariable(wide.c_str());
    }
    static void set(const char* name, const std::optional<std::string>& value) {
        ::SetEnvironmentVariableW(platform::toWide(name).c_str(),
                                  value ? platform::toWide(*value).c_str() : nullptr);
    }
#else
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
#endif

    // Only the pointer is kept, so the text must outlive this object, as a literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace quivex::testing
