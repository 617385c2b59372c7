#pragma once
// Waiting for another process to finish its work, bounded.

#include <chrono>
#include <functional>
#include <thread>

namespace quivex::testing {

// Polls `done` until it holds or `limit` has passed; whether it held.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace quivex::testing
