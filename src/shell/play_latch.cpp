/*
 * One non-recursive mutex is held while either callback runs, so neither may call the same latch.
 */
#include "shell/play_latch.h"

namespace quivex::shell {

void PlayLatch::play(const std::function<bool()>& start) {
    std::lock_guard lock(mutex_);
    // A later failed start does not undo an earlier success.
    played_ = start() || played_;
}

bool PlayLatch::unlessPlayed(const std::function<void()>& offer) {
    std::lock_guard lock(mutex_);
    if (played_) return false;
    offer();
    return true;
}

}  // namespace quivex::shell
