#pragma once
// While it lives, every new thread asks for a stack no machine can give, so
// std::thread really fails to start one (std::system_error), as it does when
// a process runs out of threads or memory.

#include <gtest/gtest.h>

#include <cstddef>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace quivex::testing {

#ifdef _WIN32
// MinGW's thread library has no default thread attributes to change, so a
// test cannot make thread creation fail there.
inline constexpr bool kCanRefuseThreads = false;

class NoThreadsToBeHad {
public:
    NoThreadsToBeHad() {}  // never reached: the tests skip first
    ~NoThreadsToBeHad() {}
};
#else
inline constexpr bool kCanRefuseThreads = true;

class NoThreadsToBeHad {
public:
    NoThreadsToBeHad() {
        EXPECT_EQ(pthread_getattr_default_np(&saved_), 0);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
        EXPECT_EQ(pthread_setattr_default_np(&huge), 0);
        pthread_attr_destroy(&huge);
    }
    ~NoThreadsToBeHad() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    NoThreadsToBeHad(const NoThreadsToBeHad&) = delete;
    NoThreadsToBeHad& operator=(const NoThreadsToBeHad&) = delete;

private:
    pthread_attr_t saved_;
};
#endif

}  // namespace quivex::testing
