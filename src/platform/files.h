#pragma once
// File system operations. Paths are UTF-8 text; on Windows they go through the
// wide API. Permission bits follow POSIX; on Windows only the owner-write bit
// counts (clear: a new file gets the read-only attribute).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quivex::platform {

struct FileInfo {
    bool isDirectory = false;
    std::uint64_t size = 0;
    // Together they change whenever the file's bytes may have: POSIX's inode
    // and status-change time (which no program can set back), Windows' file
    // index and last-write time. The time is in nanoseconds since 1970, as
    // the system clock counts.
    std::uint64_t identity = 0;
    std::int64_t changeTime = 0;
};

// Follows symbolic links. A missing path (or missing parent) gives an error
// whose kind is ErrorKind::notFound.
Result<FileInfo> fileStatus(const std::string& path);

// POSIX: whether users other than the owner may read or write the file (the
// group and other bits). Windows: false; access there is the folder's ACL,
// which a user's profile keeps to its owner.
Result<bool> openToOtherUsers(const std::string& path);

enum class OpenMode {
    read,
    writeCreateTruncate,      // write-only | create | truncate
    readWriteCreateTruncate,  // read-write | create | truncate
    appendExisting,           // write-only | append; the file must exist
    writeCreate,              // write-only | create; old bytes stay until overwritten or cut by setLength
};

// Which file an open handle refers to, whatever path reached it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// An open file; closed by close() or when destroyed.
class File {
public:
    static Result<File> open(const std::string& path, OpenMode mode, unsigned permissions = 0666);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool isOpen() const;
    // Bytes read; 0 at end of file.
    Result<std::size_t> read(char* buffer, std::size_t capacity);
    // Bytes read from `offset` on; 0 at or past the end. For reads in any order.
    Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity);
    MaybeError writeAll(const char* data, std::size_t size);
    // Cuts or extends the file to `length` bytes; the position stays.
    MaybeError setLength(std::uint64_t length);
    Result<FileIdentity> identity() const;
    // The file's data and size reach the disk (fsync, FlushFileBuffers).
    MaybeError flush();
    // Starts writing bytes [offset, offset + length) back to the disk without
    // waiting, so that a later flush waits only for the rest. Linux only
    // (sync_file_range); elsewhere nothing, as no system call starts it alone.
    void startWriteback(std::uint64_t offset, std::uint64_t length);
    MaybeError close();

private:
    explicit File(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

inline constexpr std::size_t kCopyBufferSize = 1 << 20;

// Copies the rest of `from` into `to` through one fixed buffer.
MaybeError copyStream(File& from, File& to);

Result<std::string> readWholeFile(const std::string& path);
// Write-only | create | truncate with `permissions`.
MaybeError writeWholeFile(const std::string& path, std::string_view bytes, unsigned permissions);

// Through a temporary sibling that reaches the disk before a rename puts it
// in place, and the folder after it: a power cut leaves either the old
// content or the new one, never a short or empty file.
MaybeError replaceFileDurably(const std::string& path, std::string_view bytes, unsigned permissions);

MaybeError renameReplacing(const std::string& from, const std::string& to);
MaybeError removeFile(const std::string& path);

// Removes `path` and everything under it; links are removed, never followed.
// A missing path is no error.
MaybeError removeTree(const std::string& path);

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;  // following links
    std::uint64_t size = 0;    // following links; listed only when asked for
};

enum class Listing { names, sizes };

// Entries other than "." and "..", in ascending byte order of their names.
// With Listing::sizes each one's size too: Windows lists it anyway; POSIX
// reads it relative to the open directory, cheaper than a stat by path.
Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path, Listing listing = Listing::names);

// Creates `path` and every missing parent with `permissions`; an existing directory is fine.
MaybeError createDirectories(const std::string& path, unsigned permissions = 0755);

Result<std::string> absolutePath(const std::string& path);
Result<std::string> resolveSymlinks(const std::string& path);
Result<std::string> executablePath();

// The user's profile directory (USERPROFILE on Windows, HOME elsewhere); empty when unknown.
std::string homeDirectory();

// An environment variable's value as UTF-8 (on Windows through the wide API,
// which also sees changes made after start); empty when unset.
std::string environmentValue(const std::string& name);

// Where the launcher installs when the profile directory is unknown.
#ifdef _WIN32
inline constexpr const char* kHomelessInstallPath = "C:\\Quivex";
#else
inline constexpr const char* kHomelessInstallPath = "/tmp/Quivex";
#endif

}  // namespace quivex::platform
