#pragma once
// Where stored entries' bytes lie in the archive, so they are copied straight
// from the file. Through libzip they would pass its CRC-32 check, zlib's
// table code, which took a fifth of an extraction's time; the copy checks
// them with libdeflate's instead. The places come from our own reading of
// the central directory, used only for entries where it agrees with libzip's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/zip_directory.h"
#include "platform/files.h"
#include "store/entry_copy.h"

namespace quivex::store {

class StoredEntries {
public:
    // Finds nothing when the directory cannot be read or counts other
    // entries than libzip's `entryCount`: every entry then goes through libzip.
    static StoredEntries ofArchive(const std::string& zipPath, std::uint64_t entryCount);

    // Where the data of entry `index` begins, for a stored entry whose record
    // here matches libzip's `facts` under the same `name` and whose local
    // header carries that name, with all its data before the directory.
    std::optional<std::uint64_t> dataOffset(std::uint64_t index, std::string_view name,
                                            const EntryFacts& facts);

private:
    StoredEntries() = default;

    platform::File archive_;
    std::optional<ZipDirectory> directory_;
};

}  // namespace quivex::store
