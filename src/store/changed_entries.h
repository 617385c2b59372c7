#pragma once
// Which entries of a package would change the installation if extracted.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "store/known_crcs.h"
#include "store/zip_directory.h"

namespace quivex::store {

// Indices, in directory order, of the entries that extraction would write
// and whose target differs from the entry: a file that is missing or
// differs in size, then in CRC-32; a folder that is missing. Entries that
// extraction skips for their name or type are left out. A file that `known`
// still vouches for is not read; `found` learns every file's CRC-32.
std::vector<std::size_t> changedEntries(const ZipDirectory& directory, const std::string& installPath,
                                        const KnownCrcs& known, KnownCrcs& found);

// The target of an entry that extraction may write, by the same rules.
std::optional<std::string> writableTarget(const ZipDirectoryEntry& entry, const std::string& installPath);

}  // namespace quivex::store
