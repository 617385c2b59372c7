#pragma once
// Packages a hostile server (or a broken cache) might serve in place of the
// published one: built from the honest client folder, then bent in one way.

#include <string>
#include <vector>

#include "store/zip_builder.h"

namespace quivex::testing {

// The files of `clientDir` as deflated entries, in name order ("/"-separated names).
std::vector<ZipEntry> honestEntries(const std::string& clientDir);

// An Info-ZIP Unicode Path field (0x7075) that names an entry stored as
// `storedName` as `shownName`; its CRC matches, so libzip applies it.
std::string unicodePathField(const std::string& storedName, const std::string& shownName);

// The entry named `name` in `entries`; throws when there is none.
ZipEntry& entryNamed(std::vector<ZipEntry>& entries, const std::string& name);

// Data that inflates to `size` bytes while the records claim `claimedSize`.
ZipEntry inflatedEntry(const std::string& name, std::size_t size, std::uint32_t claimedSize);

}  // namespace quivex::testing
