/*
 * Checks how startTask runs a task through a given starter and turns whatever escapes the task
 * into one text for a failure handler. Most of the tests pass runHere, which runs the task before
 * startTask returns, so results can be read at once. The last two pass startDetachedThread: one
 * where no thread can be created, one where the task really runs elsewhere and promises carry its
 * results back.
 */
#include "shell/background_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/no_threads.h"

namespace quivex::shell {
namespace {

// Runs a task where it is started, as the shell's tests do.
void runHere(std::function<void()> task) { task(); }

// Lack of memory gets a fixed text, a standard exception passes on its what(), and a thrown int,
// which carries no text, gets a general one.
TEST(StartTask, WhatEscapesTheTaskReachesItsFailureHandler) {
    struct Case {
        const char* name;
        std::function<void()> task;
        std::string reported;
    } cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }, "mem\xC3\xB3ria insuficiente"},
        {"library error", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"not an exception class", [] { throw 42; }, "erro desconhecido"},
    };
    for (const Case& c : cases) {
        // The marker tells a handler that was not called from one called with an empty text.
        std::string reported = "<none>";
        startTask(runHere, c.task, [&](const std::string& what) { reported = what; });
        EXPECT_EQ(reported, c.reported) << c.name;
    }
}

TEST(StartTask, ATaskThatEndsWellReportsNothing) {
    bool ran = false;
    bool reported = false;
    startTask(runHere, [&] { ran = true; }, [&](const std::string&) { reported = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(reported);
}

TEST(StartTask, AFailingFailureHandlerIsDropped) {
    // On a detached thread an exception leaving the handler would reach std::terminate, so
    // startTask has to swallow it.
    startTask(runHere, [] { throw std::runtime_error("first"); },
              [](const std::string&) { throw std::runtime_error("second"); });
    // A null handler is allowed; the task's exception is then lost without ending the process.
    startTask(runHere, [] { throw std::runtime_error("no handler"); }, nullptr);
    SUCCEED() << "the process is still running";
}

TEST(StartTask, AThreadThatCannotStartIsReportedOnTheCallersThread) {
    if (!testing::kCanRefuseThreads) GTEST_SKIP() << "no way here to make thread creation fail";
    std::string reported;
    std::thread::id reportedOn;
    bool ran = false;
    {
        testing::NoThreadsToBeHad noThreads;
        startTask(startDetachedThread, [&] { ran = true; }, [&](const std::string& what) {
            reported = what;
            reportedOn = std::this_thread::get_id();
        });
    }
    // These locals are captured by reference and read without a lock, which works because the
    // handler has run before startTask returns.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(reportedOn, std::this_thread::get_id());
}

TEST(StartTask, TheLaunchersStarterRunsTheTaskOnAThreadOfItsOwn) {
    // Shared with the detached thread, which may outlive this test's frame.
    auto ranOn = std::make_shared<std::promise<std::thread::id>>();
    auto failure = std::make_shared<std::promise<std::string>>();
    auto ranOnFuture = ranOn->get_future();
    auto failureFuture = failure->get_future();
    startTask(
        startDetachedThread,
        [ranOn] {
            // Set before the throw, so that both futures become ready.
            ranOn->set_value(std::this_thread::get_id());
            throw std::runtime_error("late failure");
        },
        [failure](const std::string& what) { failure->set_value(what); });
    // get() blocks until the other thread has set its value, so no sleep or polling is needed.
    EXPECT_NE(ranOnFuture.get(), std::this_thread::get_id());
    EXPECT_EQ(failureFuture.get(), "late failure");
}

}  // namespace
}  // namespace quivex::shell
