#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/background_priority.h"

namespace quivex::platform {
namespace {

#ifdef __linux__
// From linux/ioprio.h, which not every libc ships.
constexpr int kIoprioWhoProcess = 1;  // with id 0: the calling thread
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;
#endif
constexpr int kBackgroundNice = 10;

}  // namespace

void lowerCurrentThreadPriority() noexcept {
#ifdef __linux__
    (void)syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);
    // On Linux a thread's nice value is its own: PRIO_PROCESS with its thread id.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kBackgroundNice);
#endif
}

}  // namespace quivex::platform
