#include <windows.h>

#include "platform/background_priority.h"

namespace quivex::platform {

// Background mode lowers the thread's I/O and memory priority as well as its
// scheduling priority.
void lowerCurrentThreadPriority() noexcept {
    (void)SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
}

}  // namespace quivex::platform
