#pragma once
// Whether what an installation is about to write fits on its volume, and the
// one message a player reads when it does not, before the writing or after a
// write met a full disk.

#include <cstdint>
#include <string>

#include "archive/zip_directory.h"
#include "util/result.h"

namespace quivex::store {

// "Espaço insuficiente em disco: são necessários 1.432 MB livres e há 512 MB
// em <where>." MB are 2^20 bytes, as Windows counts them; the need is rounded
// up and the free space down.
std::string notEnoughSpaceMessage(std::uint64_t neededBytes, const std::string& where, std::uint64_t freeBytes);

// A full-disk error with that message, naming the free space of
// `installPath`'s volume as it is now.
Error diskFullError(const std::string& installPath, std::uint64_t neededBytes);

// The full-disk error when `neededBytes` exceed the free space of
// `installPath`'s volume; nothing when they fit or the free space is unknown.
MaybeError checkFreeSpace(const std::string& installPath, std::uint64_t neededBytes);

// What writing the files of `directory` over `dest` adds to the volume: for
// each file, its size less the size of the installed file it replaces, both
// rounded up to whole allocation blocks.
std::uint64_t extractionGrowth(const ZipDirectory& directory, const std::string& dest);

// The same for the archive at `zipPath`; 0 when its directory cannot be read
// (the extraction then reports the archive's fault itself).
std::uint64_t extractionGrowthOfFile(const std::string& zipPath, const std::string& dest);

}  // namespace quivex::store
