/*
 * Asks Windows for free space and for the file system's name, and flushes written files one by
 * one. FlushBatch keeps no state here: add() does the flushing and returns its error to the
 * writer, so finish() has nothing left to wait for or report.
 */
#include <windows.h>

#include "platform/paths.h"
#include "platform/volume.h"
#include "platform/wide_text.h"

namespace quivex::platform {

Result<std::uint64_t> freeSpace(const std::string& path) {
    std::string existing = path;
    ULARGE_INTEGER available{};
    while (!::GetDiskFreeSpaceExW(toWide(existing).c_str(), &available, nullptr, nullptr)) {
        const DWORD code = ::GetLastError();
        const std::string parent = parentPath(existing);
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        // Climbs only while the path is missing: "C:\a\b" tries "C:\a", then "C:\". A root is its
        // own parent, which ends the loop.
        if (!missing || parent == existing || parent.empty()) return Error{windowsErrorText(code)};
        existing = parent;
    }
    return static_cast<std::uint64_t>(available.QuadPart);
}

bool keepsChangeTime(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory.
    const HANDLE folder = ::CreateFileW(toWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // When in doubt the answer is no, so a change time is not relied on.
    if (folder == INVALID_HANDLE_VALUE) return false;
    wchar_t name[MAX_PATH + 1] = L"";
    const BOOL named =
        ::GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1);
    ::CloseHandle(folder);
    return named && fileSystemKeepsChangeTime(toUtf8(name));
}

MaybeError flushFolder(const std::string&) { return std::nullopt; }

// No volume flush without administrator rights: each file flushes itself.
struct FlushBatch::State {};

FlushBatch::FlushBatch(const std::string&) {}
// Defined after State, because unique_ptr needs the complete type to delete it.
FlushBatch::~FlushBatch() = default;

MaybeError FlushBatch::add(File& file, std::uint64_t) { return file.flush(); }

MaybeError FlushBatch::finish() { return std::nullopt; }

}  // namespace quivex::platform
