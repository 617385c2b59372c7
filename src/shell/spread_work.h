#pragma once
// Spreads one piece of work over a few threads, each started as a guarded
// task: whatever a thread throws is counted as a failure of the whole, never
// the end of the launcher.

#include <functional>

namespace quivex::shell {

// Runs `work` on up to three more threads and on the caller's, and waits for
// all of them; false when any run threw or a thread could not be started.
// `work` takes its items from a shared counter, so fewer threads still do it all.
bool spreadOverCores(const std::function<void()>& work);

}  // namespace quivex::shell
