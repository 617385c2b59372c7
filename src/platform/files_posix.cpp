/*
 * Carries out the file operations with POSIX calls; an open File holds its descriptor in handle_,
 * with -1 for closed. Most failures pass through errnoError, whose kinds let callers tell a
 * missing path or a full disk from other trouble. The members of namespace system are the
 * primitives from which removeTree, listDirectory and createDirectories are built. Calls on a File
 * other than close() expect it to be open.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_files.h"

namespace quivex::platform {
namespace {

// The default argument is evaluated at the call, so call this before anything else can change
// errno. ENOTDIR counts as missing too: if "a" is a plain file, "a/b" cannot exist.
Error errnoError(int code = errno) {
    Error error{std::strerror(code), ErrorKind::other};
    if (code == ENOENT || code == ENOTDIR) error.kind = ErrorKind::notFound;
    if (code == ENOSPC || code == EDQUOT) error.kind = ErrorKind::diskFull;
    return error;
}

}  // namespace

Result<FileInfo> fileStatus(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errnoError();
    // The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give
    // 2'000'000'005.
    return FileInfo{S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// Execute bits do not count: 0644 gives true, 0600 and 0711 give false.
Result<bool> openToOtherUsers(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errnoError();
    return (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0;
}

Result<File> File::open(const std::string& path, OpenMode mode, unsigned permissions) {
    // Close-on-exec keeps the descriptor from leaking into programs this process starts.
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::read: flags |= O_RDONLY; break;
        case OpenMode::writeCreateTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case OpenMode::readWriteCreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case OpenMode::appendExisting: flags |= O_WRONLY | O_APPEND; break;
        case OpenMode::writeCreate: flags |= O_WRONLY | O_CREAT; break;
    }
    // The permissions matter only when the call creates the file, and the umask still trims them:
    // 0666 under umask 022 becomes 0644.
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    if (fd < 0) return errnoError();
    return File(fd);
}

// A signal that interrupts the call before any byte arrives only repeats it. The count may be
// below `capacity` before the end of the file, so only 0 means the end.
Result<std::size_t> File::read(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return Error{std::strerror(errno)};
    }
}

// pread leaves the file position alone, so these reads do not disturb read().
Result<std::size_t> File::readAt(std::uint64_t offset, char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle_), buffer, capacity, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return Error{std::strerror(errno)};
    }
}

// write may take only part: if it accepts 4 of 10 bytes, the next round offers the other 6. After
// an error, the bytes accepted so far stay in the file.
MaybeError File::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(handle_), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError();
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

MaybeError File::setLength(std::uint64_t length) {
    for (;;) {
        if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length)) == 0) return std::nullopt;
        if (errno != EINTR) {
            Error error = errnoError();
            error.message = "set length: " + error.message;
            return error;
        }
    }
}

// An inode number is unique only within its file system, so the device goes with it.
Result<FileIdentity> File::identity() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return Error{std::string("stat: ") + std::strerror(errno)};
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

MaybeError File::close() {
    if (handle_ < 0) return std::nullopt;
    const int result = ::close(static_cast<int>(handle_));
    // Cleared even when close reports an error: the number may already belong to another file, and
    // a second close would hit that one. Later calls return at once.
    handle_ = -1;
    if (result != 0) return errnoError();
    return std::nullopt;
}

MaybeError File::flush() {
    if (::fsync(static_cast<int>(handle_)) != 0) return errnoError();
    return std::nullopt;
}

void File::startWriteback(std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
    // Only a hint: a failure leaves the bytes to the flush.
    (void)::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
}

// rename swaps the name in one step, so others see the old file or the new one. It fails across
// file systems.
MaybeError renameReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errnoError();
    return std::nullopt;
}

// unlink removes a link itself, not its target. removeTree tries this first on any path.
MaybeError removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return errnoError();
    return std::nullopt;
}

MaybeError system::removeEmptyDirectory(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return errnoError();
    return std::nullopt;
}

// Entries come in the system's order; listDirectory sorts them, removeTree does not need it.
Result<std::vector<DirectoryEntry>> system::readDirectory(const std::string& path, Listing listing) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) return errnoError();
    std::vector<DirectoryEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDirectory = entry->d_type == DT_DIR;
        std::uint64_t size = 0;
        if (listing == Listing::sizes) {
            // One that vanished since it was listed stays, as an empty file.
            struct stat st {};
            // Flag 0 makes fstatat follow links, so a link to a directory counts as a directory.
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0) {
                isDirectory = S_ISDIR(st.st_mode);
                size = static_cast<std::uint64_t>(st.st_size);
            }
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            auto status = fileStatus(joinPath(path, name));
            isDirectory = status && status->isDirectory;
        }
        entries.push_back({name, isDirectory, size});
    }
    return entries;
}

MaybeError system::makeDirectory(const std::string& path, unsigned permissions) {
    // EEXIST is accepted because another process may create the directory after createDirectories
    // found it missing.
    if (::mkdir(path.c_str(), static_cast<mode_t>(permissions)) != 0 && errno != EEXIST) {
        return errnoError();
    }
    return std::nullopt;
}

Error system::notADirectory() {
    // Built without errnoError, which would class ENOTDIR as notFound, although here something
    // does stand at the path.
    return Error{std::strerror(ENOTDIR)};
}

// Works on the text and the current directory alone: the path need not exist, and links stay
// unresolved. An empty path means the current directory.
Result<std::string> absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return cleanPath(path);
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return errnoError();
    return path.empty() ? cleanPath(cwd) : joinPath(cwd, path);
}

Result<std::string> resolveSymlinks(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence std::free. The path
    // must exist.
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (!resolved) return errnoError();
    return std::string(resolved.get());
}

Result<std::string> executablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0) return errnoError();
    // readlink writes no terminating zero, so the length comes from its result.
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string homeDirectory() { return environmentValue("HOME"); }

// A variable set to nothing and one not set look the same to the caller.
std::string environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

// Compares byte for byte, so case counts.
bool samePathSpelling(std::string_view a, std::string_view b) { return a == b; }

}  // namespace quivex::platform
