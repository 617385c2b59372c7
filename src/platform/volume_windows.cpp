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
        if (!missing || parent == existing || parent.empty()) return Error{windowsErrorText(code)};
        existing = parent;
    }
    return static_cast<std::uint64_t>(available.QuadPart);
}

MaybeError flushFolder(const std::string&) { return std::nullopt; }

// No volume flush without administrator rights: each file flushes itself.
struct FlushBatch::State {};

FlushBatch::FlushBatch(const std::string&) {}
FlushBatch::~FlushBatch() = default;

MaybeError FlushBatch::add(File& file, std::uint64_t) { return file.flush(); }

MaybeError FlushBatch::finish() { return std::nullopt; }

}  // namespace quivex::platform
