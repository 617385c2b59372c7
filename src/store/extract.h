#pragma once
// Unpacks the client package over the installation.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace quivex::store {

// A file the extraction wrote whole, and the SHA-256 of what it wrote.
struct WrittenFile {
    std::string name;  // the entry's
    std::string digest;
};

struct ExtractOptions {
    // Whether to write the entry of this name (as stored in the archive); an
    // entry it refuses is skipped like an unsafe one. Unset: every entry.
    std::function<bool(const std::string& name)> writeEntry;
    // The size the entry of this name must have, instead of the one its
    // record gives; its output never grows past it. Unset: the record's.
    std::function<std::optional<std::uint64_t>(const std::string& name)> expectedSize;
    // When set, receives every file written whole with the SHA-256 of what
    // was written, computed in the same pass.
    std::vector<WrittenFile>* written = nullptr;
};

// Writes every safe entry of the archive at `zipPath` into `dest`, in
// archive order, skipping the launcher's own files and keeping the player's
// settings. Files that stay unavailable do not stop the extraction; they are
// named together in the returned error at the end.
MaybeError extractZip(const std::string& zipPath, const std::string& dest, const ExtractOptions& options = {});

}  // namespace quivex::store
