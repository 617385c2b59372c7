/*
 * Carries out the same file operations through the wide Win32 calls. UTF-8 paths mostly pass
 * through verbatimPath on the way in, and names and resolved paths return through toUtf8. A File
 * keeps its HANDLE as an integer; INVALID_HANDLE_VALUE is -1, which matches the closed mark in
 * handle_. Failures are read from GetLastError, which must happen before another call replaces the
 * code, and windowsError sorts them into the kinds that the shared code tests.
 */
#include <windows.h>

#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_files.h"
#include "platform/wide_text.h"

namespace quivex::platform {
namespace {

// The default argument reads the error code at the call site, so call this straight after the
// failure. An unreachable network path counts as missing, like an absent file or folder.
Error windowsError(DWORD code = ::GetLastError()) {
    Error error{windowsErrorText(code), ErrorKind::other};
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH) {
        error.kind = ErrorKind::notFound;
    }
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) error.kind = ErrorKind::diskFull;
    return error;
}

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A handle closed when it goes out of scope.
struct ScopedHandle {
    HANDLE handle;
    ~ScopedHandle() {
        // Lets callers wrap the result of an open before checking it: a failed open leaves nothing
        // to close.
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// Opens `path` for queries only, following links; works for directories too.
HANDLE openForQuery(const std::wstring& path) {
    // Asking only for attributes and sharing everything lets this succeed while others have the
    // file open. Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW refuses directories.
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::wstring withoutVerbatimPrefix(std::wstring path) {
    // The longer prefix has to be tested first, since it also starts with the shorter one:
    // "\\?\UNC\server\share" would otherwise become "UNC\server\share". Its 8 characters are
    // replaced by the two backslashes of a network path.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// FILETIME counts 100 ns steps since 1601.
std::int64_t unixNanoseconds(FILETIME time) {
    constexpr std::int64_t kStepsFrom1601To1970 = 116'444'736'000'000'000;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. A
    // time one step after the start of 1970 gives 1 * 100 = 100 ns.
    const auto steps = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                 time.dwLowDateTime);
    return (steps - kStepsFrom1601To1970) * 100;
}

// NTFS's change time moves with every write, rename or attribute change;
// SetFileTime cannot set it, but any program that may write the file's
// attributes can, through SetFileInformationByHandle(FileBasicInfo). It
// still moves with any write made without that extra step. FAT and exFAT
// keep none: the last-write time, which SetFileTime sets, stands in, and
// the known digests then vouch for nothing (keepsChangeTime, volume.h).
std::int64_t changeTimeOf(HANDLE file, FILETIME lastWrite) {
    FILE_BASIC_INFO basic{};
    // A change time of zero means the file system keeps none, and is treated like a failed query.
    if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) || basic.ChangeTime.QuadPart == 0) {
        return unixNanoseconds(lastWrite);
    }
    FILETIME change;
    // Split into the two halves of a FILETIME so that both sources go through the same conversion.
    change.dwLowDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart & 0xffffffff);
    change.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart) >> 32);
    return unixNanoseconds(change);
}

// An absolute path in the "\\?\" form, which Win32 hands to the file system
// as it is: no trailing dots or spaces dropped, no device names, no length
// limit. Such a path must be clean, with "\" only. Relative paths and paths
// already in that form stay as they are.
std::wstring verbatimPath(const std::string& path) {
    if (path.rfind("\\\\?\\", 0) == 0) return toWide(path);
    const std::string clean = cleanPath(path);
    // The backslash after the colon is required: "C:x" is relative to the current directory of
    // drive C and must not get the prefix.
    const bool driveAbsolute = clean.size() >= 3 && clean[1] == ':' && clean[2] == '\\' &&
                               ((clean[0] >= 'A' && clean[0] <= 'Z') || (clean[0] >= 'a' && clean[0] <= 'z'));
    if (driveAbsolute) return L"\\\\?\\" + toWide(clean);
    // "\\server\share" loses its two leading backslashes and becomes "\\?\UNC\server\share".
    if (clean.size() > 2 && clean[0] == '\\' && clean[1] == '\\') return L"\\\\?\\UNC\\" + toWide(clean.substr(2));
    return toWide(path);
}

}  // namespace

Result<bool> openToOtherUsers(const std::string& path) {
    // The status is fetched only for its error, so that a missing path fails here as it does on
    // POSIX.
    if (auto status = fileStatus(path); !status) return status.error();
    return false;
}

Result<FileInfo> fileStatus(const std::string& path) {
    ScopedHandle file{openForQuery(verbatimPath(path))};
    if (file.handle == INVALID_HANDLE_VALUE) return windowsError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.handle, &info)) return windowsError();
    // Sizes and file indexes come as two 32-bit halves: high 1 and low 5 make 4294967301.
    return FileInfo{(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                    (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                    changeTimeOf(file.handle, info.ftLastWriteTime)};
}

Result<File> File::open(const std::string& path, OpenMode mode, unsigned permissions) {
    DWORD access = GENERIC_READ;
    // The three modes that create a file keep this default, which opens an existing file or makes
    // a new one.
    DWORD disposition = OPEN_ALWAYS;
    switch (mode) {
        case OpenMode::read: disposition = OPEN_EXISTING; break;
        case OpenMode::writeCreateTruncate: access = GENERIC_WRITE; break;
        case OpenMode::readWriteCreateTruncate: access = GENERIC_READ | GENERIC_WRITE; break;
        case OpenMode::writeCreate: access = GENERIC_WRITE; break;
        case OpenMode::appendExisting:
            // With append access but no general write access, each write lands at the end of the
            // file, wherever the position is.
            access = FILE_APPEND_DATA;
            disposition = OPEN_EXISTING;
            break;
    }
    const bool truncates = mode == OpenMode::writeCreateTruncate || mode == OpenMode::readWriteCreateTruncate;
    // Only the owner-write bit counts: without it a new file is read-only.
    // The attribute applies to a file this call creates; an existing file
    // keeps its attributes and is truncated in place below.
    const DWORD attributes = (permissions & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // Delete sharing is left out, so while this handle is open the file can be neither deleted nor
    // renamed. replaceFileDurably therefore closes its temporary before the rename.
    const HANDLE handle = ::CreateFileW(verbatimPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windowsError();
    // On success OPEN_ALWAYS sets ERROR_ALREADY_EXISTS if the file was there before. The position
    // of a fresh handle is 0, so SetEndOfFile cuts the file to nothing.
    if (truncates && ::GetLastError() == ERROR_ALREADY_EXISTS && !::SetEndOfFile(handle)) {
        // Saved first, because CloseHandle may replace the error code.
        const DWORD code = ::GetLastError();
        ::CloseHandle(handle);
        return windowsError(code);
    }
    return File(reinterpret_cast<std::intptr_t>(handle));
}

Result<std::size_t> File::read(char* buffer, std::size_t capacity) {
    DWORD n = 0;
    // ReadFile takes a 32-bit count. Without the cap of 1 GiB, a capacity of exactly 4 GiB would
    // turn into 0, and the empty read would look like the end of the file.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (!::ReadFile(toHandle(handle_), buffer, chunk, &n, nullptr)) {
        return Error{windowsErrorText(::GetLastError())};
    }
    return static_cast<std::size_t>(n);
}

// The OVERLAPPED structure carries the offset; the call still waits, as the handle was not opened
// for overlapped use. Unlike pread, it moves the file position, so a read() afterwards goes on
// from there.
Result<std::size_t> File::readAt(std::uint64_t offset, char* buffer, std::size_t capacity) {
    OVERLAPPED position{};
    // The offset is split into halves: 4294967300 gives OffsetHigh 1 and Offset 4.
    position.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (!::ReadFile(toHandle(handle_), buffer, chunk, &n, &position)) {
        const DWORD code = ::GetLastError();
        // A read with an explicit offset at or past the end fails with this code instead of
        // succeeding with 0 bytes; here it becomes the 0 that callers expect.
        if (code == ERROR_HANDLE_EOF) return std::size_t{0};
        return Error{windowsErrorText(code)};
    }
    return static_cast<std::size_t>(n);
}

MaybeError File::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        // Large texts go out in pieces of at most 1 GiB, as the count is 32 bits wide: 3 GiB take
        // three full writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!::WriteFile(toHandle(handle_), data, chunk, &n, nullptr)) return windowsError();
        data += n;
        size -= n;
    }
    return std::nullopt;
}

// Sets the end by value. SetEndOfFile would cut at the current position, which would have to be
// moved first.
MaybeError File::setLength(std::uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(toHandle(handle_), FileEndOfFileInfo, &end, sizeof end)) {
        Error error = windowsError();
        error.message = "set length: " + error.message;
        return error;
    }
    return std::nullopt;
}

Result<FileIdentity> File::identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(toHandle(handle_), &info)) {
        return Error{"stat: " + windowsErrorText(::GetLastError())};
    }
    // A file index is unique only within its volume, so the volume's serial number goes with it.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

MaybeError File::close() {
    if (handle_ < 0) return std::nullopt;
    const bool closed = ::CloseHandle(toHandle(handle_));
    // Cleared whatever CloseHandle said, so that the destructor cannot close the same value again
    // after it was reused.
    handle_ = -1;
    if (!closed) return windowsError();
    return std::nullopt;
}

// FlushFileBuffers needs a handle opened for writing; on one opened with OpenMode::read it fails.
MaybeError File::flush() {
    if (!::FlushFileBuffers(toHandle(handle_))) return windowsError();
    return std::nullopt;
}

void File::startWriteback(std::uint64_t, std::uint64_t) {}

MaybeError renameReplacing(const std::string& from, const std::string& to) {
    // Write-through: the new name is on the disk when this returns.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!::MoveFileExW(verbatimPath(from).c_str(), verbatimPath(to).c_str(), flags)) {
        return windowsError();
    }
    return std::nullopt;
}

// DeleteFileW refuses directories and links to directories; removeTree then turns to
// removeEmptyDirectory.
MaybeError removeFile(const std::string& path) {
    if (!::DeleteFileW(verbatimPath(path).c_str())) return windowsError();
    return std::nullopt;
}

// On a link to a directory this removes the link and leaves the target alone, which keeps
// removeTree from descending into it.
MaybeError system::removeEmptyDirectory(const std::string& path) {
    if (!::RemoveDirectoryW(verbatimPath(path).c_str())) return windowsError();
    return std::nullopt;
}

// The listing holds every size; `listing` changes nothing here.
Result<std::vector<DirectoryEntry>> system::readDirectory(const std::string& path, Listing) {
    WIN32_FIND_DATAW data;
    // The "*" pattern matches every name. FindExInfoBasic leaves out the short 8.3 names, which
    // nothing here uses.
    const HANDLE find = ::FindFirstFileExW(verbatimPath(joinPath(path, "*")).c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return windowsError();
    // A search handle must be closed with FindClose, not CloseHandle, so ScopedHandle does not
    // fit.
    std::unique_ptr<void, BOOL (*)(HANDLE)> closer(find, ::FindClose);
    std::vector<DirectoryEntry> entries;
    // The first entry came with the opening call, so it is handled before FindNextFileW is asked
    // for another.
    do {
        const std::string name = toUtf8(data.cFileName);
        if (name == "." || name == "..") continue;
        bool isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // The listing describes the link; what counts is what it leads to.
            auto status = fileStatus(joinPath(path, name));
            // A link whose target cannot be reached stays in the list as a file of size 0.
            isDirectory = status && status->isDirectory;
            size = status ? status->size : 0;
        }
        entries.push_back({name, isDirectory, size});
    } while (::FindNextFileW(find, &data));
    // FindNextFileW returns false both at the end and on failure; only the error code tells a
    // complete list from a broken one.
    if (::GetLastError() != ERROR_NO_MORE_FILES) return windowsError();
    return entries;
}

// Only the owner-write bit counts on Windows, and it means nothing for a directory.
MaybeError system::makeDirectory(const std::string& path, unsigned /*permissions*/) {
    // A directory that appeared since createDirectories looked is accepted.
    if (!::CreateDirectoryW(verbatimPath(path).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return windowsError();
    }
    return std::nullopt;
}

Error system::notADirectory() {
    // windowsError gives this code the kind `other`, so it is not mistaken for a missing path.
    return windowsError(ERROR_DIRECTORY);
}

Result<std::string> absolutePath(const std::string& path) {
    const std::wstring wide = toWide(path.empty() ? "." : path);
    // Asked with no buffer, the call returns the size needed with the terminating zero; the second
    // call returns the length without it. For "C:\a" that is 5, then 4. An empty path is passed as
    // ".", the current directory.
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return windowsError();
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return windowsError();
    full.resize(length);
    return toUtf8(full);
}

// The path is opened, so it must exist; the handle then reports the name of what the links led to.
Result<std::string> resolveSymlinks(const std::string& path) {
    ScopedHandle file{openForQuery(toWide(path))};
    if (file.handle == INVALID_HANDLE_VALUE) return windowsError();
    std::wstring resolved(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(file.handle, resolved.data(),
                                                         static_cast<DWORD>(resolved.size()), VOLUME_NAME_DOS);
        if (length == 0) return windowsError();
        // A length below the buffer size means success. Otherwise it is the size needed,
        // terminating zero included, and the next round has that much room.
        if (length < resolved.size()) {
            resolved.resize(length);
            return toUtf8(withoutVerbatimPrefix(resolved));
        }
        resolved.resize(length);
    }
}

Result<std::string> executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return windowsError();
        if (length < buffer.size()) {
            buffer.resize(length);
            return toUtf8(withoutVerbatimPrefix(buffer));
        }
        // When the buffer is too short, GetModuleFileNameW returns only the buffer's size, not the
        // size needed, so the room is doubled: 260, 520, 1040.
        buffer.resize(buffer.size() * 2);
    }
}

std::string homeDirectory() { return environmentVariable(L"USERPROFILE"); }

std::string environmentValue(const std::string& name) { return environmentVariable(toWide(name).c_str()); }

// Ignores case, as Windows file names usually do, by ordinal rules that do not depend on the
// user's language. Only the text is compared: two spellings of one file, such as through a link,
// count as different.
bool samePathSpelling(std::string_view a, std::string_view b) {
    const std::wstring wa = toWide(a);
    const std::wstring wb = toWide(b);
    return ::CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                                  TRUE) == CSTR_EQUAL;
}

}  // namespace quivex::platform
