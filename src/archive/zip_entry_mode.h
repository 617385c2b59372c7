#pragma once
// What an archive entry's creator system and external attributes say about
// its type and permission bits.

#include <cstdint>

namespace quivex::store {

struct EntryMode {
    bool isDirectory = false;
    bool isSymlink = false;
    unsigned permissions = 0;  // the nine rwx bits
};

// `creatorSystem` is the high byte of "version made by".
EntryMode entryMode(std::uint8_t creatorSystem, std::uint32_t externalAttributes);

}  // namespace quivex::store
