#pragma once
// Background tasks on real threads, as the launcher runs them, but kept so a
// test can join every one (also those a task starts) before its objects go.

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quivex::testing {

class TaskThreads {
public:
    TaskThreads() = default;
    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;
    ~TaskThreads() { joinAll(); }

    // A starter for ShellContext::runInBackground; throws like std::thread.
    std::function<void(std::function<void()>)> starter() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex_);
            threads_.emplace_back(std::move(task));
            ++started_;
        };
    }

    int started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

    void joinAll() {
        for (;;) {
            std::thread next;
            {
                std::lock_guard lock(mutex_);
                if (threads_.empty()) return;
                next = std::move(threads_.back());
                threads_.pop_back();
            }
            next.join();
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::thread> threads_;
    int started_ = 0;
};

}  // namespace quivex::testing
