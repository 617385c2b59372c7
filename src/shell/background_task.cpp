/*
 * Turns exceptions from a task, or from starting it, into a text for the failure handler.
 * startTask wraps the task in runGuarded, and both report through reportQuietly, which lets
 * nothing escape.
 */
#include "shell/background_task.h"

#include <new>
#include <thread>
#include <utility>

namespace quivex::shell {
namespace {

void reportQuietly(const TaskFailureHandler& onFailure, const std::exception_ptr& failure) noexcept {
    try {
        if (onFailure) onFailure(describeFailure(failure));
    } catch (...) {
        // The handler could not even tell the player; the launcher carries on.
    }
}

}  // namespace

void startTask(const TaskStarter& start, std::function<void()> task, TaskFailureHandler onFailure) noexcept {
    try {
        // onFailure is copied, not moved, because the catch below still needs it when start
        // throws.
        start([task = std::move(task), onFailure]() noexcept { runGuarded(task, onFailure); });
    } catch (...) {
        reportQuietly(onFailure, std::current_exception());
    }
}

void runGuarded(const std::function<void()>& work, const TaskFailureHandler& onFailure) noexcept {
    try {
        work();
    } catch (...) {
        reportQuietly(onFailure, std::current_exception());
    }
}

// Nothing joins the thread, so whatever the task refers to must outlive it.
void startDetachedThread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

std::string describeFailure(const std::exception_ptr& failure) {
    try {
        // Rethrown to sort it by type; bad_alloc must be caught before its base, std::exception.
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "mem\xC3\xB3ria insuficiente";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "erro desconhecido";
    }
}

}  // namespace quivex::shell
