#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/paths.h"
#include "platform/volume.h"

namespace quivex::platform {
namespace {

Error systemError(int code = errno) {
    Error error{std::strerror(code)};
    if (code == ENOSPC || code == EDQUOT) error.kind = ErrorKind::diskFull;
    return error;
}

// Runs `call` on a descriptor of `folder` opened for reading.
template <class Call>
MaybeError onFolder(const std::string& folder, Call call) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemError();
    const int result = call(fd);
    const int code = errno;
    ::close(fd);
    if (result != 0) return systemError(code);
    return std::nullopt;
}

// Everything written on the file system of the open folder `folder` reaches the disk.
MaybeError flushFileSystem(int folder) {
#ifdef __linux__
    if (::syncfs(folder) != 0) return systemError();
#else
    (void)folder;
    ::sync();
#endif
    return std::nullopt;
}

}  // namespace

Result<std::uint64_t> freeSpace(const std::string& path) {
    std::string existing = path;
    struct statvfs volume {};
    while (::statvfs(existing.c_str(), &volume) != 0) {
        const std::string parent = parentPath(existing);
        if (errno != ENOENT || parent == existing || parent.empty()) return systemError();
        existing = parent;
    }
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

MaybeError flushFolder(const std::string& folder) { return onFolder(folder, ::fsync); }

struct FlushBatch::State {
    explicit State(std::string folderPath) : folderPath(std::move(folderPath)) {}

    // Opened on the first flush: the folder may only be made by the batch's first file.
    std::string folderPath;
    int folder = -1;                  // used by the thread while it runs, then by finish()
    std::optional<Error> firstError;  // guarded by `mutex` while the thread runs
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t sinceLastRun = 0;  // bytes added since the last run was asked for
    bool runWanted = false;
    bool closing = false;
    std::jthread thread;

    void runWhenAsked() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return runWanted || closing; });
            if (closing) return;
            runWanted = false;
            lock.unlock();
            MaybeError error = flush();
            lock.lock();
            if (error && !firstError) firstError = std::move(error);
        }
    }

    MaybeError flush() {
        if (folder < 0) folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return systemError();
        return flushFileSystem(folder);
    }

    void stopThread() {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_one();
        if (thread.joinable()) thread.join();
    }
};

FlushBatch::FlushBatch(const std::string& folder) : state_(std::make_unique<State>(folder)) {
    try {
        state_->thread = std::jthread([state = state_.get()] { state->runWhenAsked(); });
    } catch (const std::system_error&) {
        // No thread: finish() alone flushes everything.
    }
}

FlushBatch::~FlushBatch() {
    state_->stopThread();
    if (state_->folder >= 0) ::close(state_->folder);
}

MaybeError FlushBatch::add(File&, std::uint64_t bytes) {
    {
        std::lock_guard lock(state_->mutex);
        state_->sinceLastRun += bytes;
        if (state_->sinceLastRun < kFlushBatchRun) return std::nullopt;
        state_->sinceLastRun = 0;
        state_->runWanted = true;
    }
    state_->changed.notify_one();
    return std::nullopt;
}

MaybeError FlushBatch::finish() {
    state_->stopThread();
    if (state_->firstError) return state_->firstError;
    return state_->flush();
}

bool keepsChangeTime(const std::string&) { return true; }

}  // namespace quivex::platform
