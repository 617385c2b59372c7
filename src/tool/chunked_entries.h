#pragma once
// The package's large files, deflated with a flush at every content-defined
// chunk boundary (archive/chunked_deflate.h) before libzip writes the
// package, and the chunk index that describes them, published beside it as
// PACKAGE.chunks and named by its table's SHA-256 in version.json.

#include <zip.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/chunked_deflate.h"
#include "util/result.h"

namespace quivex::tool {

// Files from this size on are chunked: below it a changed file costs little whole.
inline constexpr std::uint64_t kChunkedFileSize = 1 << 20;

class ChunkedEntries {
public:
    // Compresses each file of `files` (full path, package name) of at least
    // kChunkedFileSize bytes into a scratch file beside `packagePath`;
    // `onProgress` hears the fraction of their bytes done after each file.
    static Result<ChunkedEntries> compress(const std::vector<std::pair<std::string, std::string>>& files,
                                           const std::string& packagePath,
                                           const std::function<void(double fraction)>& onProgress);
    ChunkedEntries(ChunkedEntries&& other) noexcept
        : scratchPath_(std::exchange(other.scratchPath_, {})), entries_(std::move(other.entries_)) {}
    ChunkedEntries& operator=(ChunkedEntries&&) = delete;
    ~ChunkedEntries();

    bool empty() const { return entries_.empty(); }
    // The source of a compressed file's entry, null for a file not chunked here
    // (or with `archive`'s error set when the source cannot be made).
    zip_source_t* sourceFor(zip_t* archive, const std::string& name, bool& failed) const;
    // Writes the index of the written package to `indexPath`; returns its table's SHA-256 text.
    Result<std::string> writeIndex(const std::string& packagePath, const std::string& indexPath) const;

private:
    ChunkedEntries() = default;

    struct Entry {
        std::uint64_t offset = 0;  // in the scratch file
        archive::ChunkedEntry chunks;
    };
    std::string scratchPath_;
    std::map<std::string, Entry> entries_;  // by package name
};

}  // namespace quivex::tool
