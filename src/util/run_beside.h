#pragma once
// Work started on a thread of its own while the caller goes on; without a
// thread to be had it runs when its result is wanted.

#include <future>
#include <system_error>

namespace quivex {

template <class Work>
auto runBeside(const Work& work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, work);
    }
}

}  // namespace quivex
