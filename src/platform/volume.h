#pragma once
// What the installation's volume offers: its free space, and making what was
// written there survive a power cut at the least cost each system allows.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "util/result.h"

namespace quivex::platform {

// Bytes this user may still write on the volume holding `path`; a path not
// created yet counts for its nearest existing parent.
Result<std::uint64_t> freeSpace(const std::string& path);

// Whether the volume holding `path` keeps a change time apart from the
// last-write time that any program may set (SetFileTime, utimensat): NTFS
// and ReFS on Windows; FAT and exFAT keep none, and then a file's recorded
// state vouches for nothing. Always true on POSIX, whose status-change time
// no program sets.
bool keepsChangeTime(const std::string& path);
// The Windows decision by the file system's name ("NTFS", "FAT32", "exFAT"...).
inline bool fileSystemKeepsChangeTime(std::string_view name) { return name == "NTFS" || name == "ReFS"; }

// A rename or a new name in `folder` reaches the disk (fsync of the folder
// on POSIX; Windows renames write through, so nothing is left to do there).
MaybeError flushFolder(const std::string& folder);

// Many files written in one go (an extraction) reach the disk at the least
// cost each system allows. Each file is added once written, before it is
// closed; finish() returns once all of them are on the disk.
// Linux: after every kFlushBatchRun bytes added, a thread of the batch runs
// syncfs on the folder's file system, so the kernel writes them back in long
// merged runs while the writing goes on, and finish() waits only for the
// rest. (Starting each file's writeback as it was closed cost far more: one
// small disk request after another. Every syncfs also commits the journal,
// which holds up file creation meanwhile: runs of 256 MiB extracted faster
// than runs of 16 or 64 MiB, and no slower than 1 GiB.)
// Windows offers no volume flush to a user without administrator rights:
// each file is flushed as it is added, on the thread that wrote it.
class FlushBatch {
public:
    explicit FlushBatch(const std::string& folder);
    ~FlushBatch();
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;

    // `file` holds `bytes` newly written. Safe to call from several threads.
    MaybeError add(File& file, std::uint64_t bytes);
    // Everything added has reached the disk, or the first error met on the way.
    MaybeError finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

inline constexpr std::uint64_t kFlushBatchRun = 256 << 20;

}  // namespace quivex::platform
