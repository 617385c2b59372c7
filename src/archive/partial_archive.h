#pragma once
// Writes a smaller archive made of some entries of a larger one: each entry's
// local header, data and descriptor copied byte for byte, and a central
// directory holding the entries' original records with their new offsets.
// The result extracts exactly as those entries of the original would.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/zip_directory.h"
#include "platform/files.h"
#include "util/result.h"

namespace quivex::store {

class PartialArchive {
public:
    static Result<PartialArchive> create(const std::string& path);

    // The entries' bytes must come in ascending order of their original
    // offsets: each entry (an index into the directory) starts with
    // beginEntry, then its span in pieces.
    void beginEntry(std::size_t index);
    MaybeError append(std::string_view bytes);

    // Writes the central directory, with the records of `directory`'s
    // entries `indices` in that order, and closes the file.
    MaybeError finish(const ZipDirectory& directory, const std::vector<std::size_t>& indices);

private:
    explicit PartialArchive(platform::File file) : file_(std::move(file)) {}

    platform::File file_;
    std::uint64_t written_ = 0;
    std::unordered_map<std::size_t, std::uint64_t> offsets_;  // new local header offsets
};

}  // namespace quivex::store
