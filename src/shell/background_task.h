#pragma once
// Starting work beside the event loop. Nothing that goes wrong in such a task
// may end the launcher: an exception that escapes the task, or one that keeps
// the task from starting at all (no thread to be had, no memory), goes to the
// task's failure handler, which tells the player and leaves the buttons usable.

#include <exception>
#include <functional>
#include <string>

namespace quivex::shell {

// Starts a task; in the launcher on a thread of its own. May throw when the
// task cannot be started.
using TaskStarter = std::function<void(std::function<void()>)>;
// Receives the failure's description, see describeFailure().
using TaskFailureHandler = std::function<void(const std::string& what)>;

// Starts `task` with `start`. Whatever `task` throws reaches `onFailure` on the
// task's thread; a failure to start reaches it on the caller's thread. An
// exception from `onFailure` itself is dropped: nothing is left to tell.
void startTask(const TaskStarter& start, std::function<void()> task, TaskFailureHandler onFailure) noexcept;

// Runs `work` where it stands (a tap handler on the GUI thread, a task's body):
// whatever it throws goes to `onFailure`, as with startTask.
void runGuarded(const std::function<void()>& work, const TaskFailureHandler& onFailure) noexcept;

// The launcher's starter: a detached std::thread.
void startDetachedThread(std::function<void()> task);

// A short text for the status line: the exception's own text, or Portuguese
// words for the failures that carry no useful one.
std::string describeFailure(const std::exception_ptr& failure);

}  // namespace quivex::shell
