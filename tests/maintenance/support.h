#pragma once
// Helpers shared by the maintenance tests.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace quivex::testing {

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Polls `done` until it holds or `limit` has passed; whether it held.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool exists(const std::string& path) { return platform::fileStatus(path).ok(); }

// The names in `folder`, in byte order; empty when it cannot be listed.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (auto entries = platform::listDirectory(folder)) {
        for (const auto& entry : *entries) names.push_back(entry.name);
    }
    return names;
}

inline std::string contentOf(const std::string& path) {
    auto content = platform::readWholeFile(path);
    return content ? *content : "<unreadable>";
}

}  // namespace quivex::testing
