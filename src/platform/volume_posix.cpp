#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

MaybeError flushBatch(const std::string& folder) {
#ifdef __linux__
    return onFolder(folder, ::syncfs);
#else
    ::sync();
    (void)folder;
    return std::nullopt;
#endif
}

}  // namespace quivex::platform
