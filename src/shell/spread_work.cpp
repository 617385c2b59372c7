/*
 * Runs the same callable on helper threads and the caller, gathering failures in one atomic flag.
 */
#include "shell/spread_work.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "shell/background_task.h"

namespace quivex::shell {

bool spreadOverCores(const std::function<void()>& work) {
    std::atomic<bool> failed{false};
    const TaskFailureHandler onFailure = [&failed](const std::string&) { failed = true; };
    // The core count may be reported as 0, which clamps to 1 and leaves no helpers; 8 cores give
    // 3.
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1;
    {
        // This scope joins the threads before the flag is read and before the locals they
        // reference go away.
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        const TaskStarter start = [&threads](std::function<void()> task) { threads.emplace_back(std::move(task)); };
        for (unsigned i = 0; i < helpers; ++i) startTask(start, work, onFailure);
        runGuarded(work, onFailure);
    }  // the threads are joined here
    return !failed;
}

}  // namespace quivex::shell
