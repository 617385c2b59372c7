/*
 * Turns an entry's external attributes into a type and permission bits, taking them as DOS flags
 * in the low byte or as a Unix mode in the high 16 bits, depending on the system that made the
 * entry.
 */
#include "archive/zip_entry_mode.h"

namespace quivex::store {
namespace {

enum CreatorSystem : std::uint8_t { msDos = 0, unix = 3, ntfs = 11, vfat = 14, osx = 19 };

constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosDirectory = 0x10;

constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kUnixSymlink = 0120000;

EntryMode fromDosAttributes(std::uint32_t attributes) {
    EntryMode mode;
    mode.isDirectory = (attributes & kDosDirectory) != 0;
    mode.permissions = mode.isDirectory ? 0777 : 0666;
    // Read-only clears the three write bits: a file goes from 0666 to 0444, a directory from 0777
    // to 0555.
    if (attributes & kDosReadOnly) mode.permissions &= ~0222u;
    return mode;
}

EntryMode fromUnixMode(std::uint32_t unixMode) {
    // The type is compared as a whole, because types share bits: a block device, 0060000, contains
    // the directory bit. A mode of 0100755 sets neither flag and gives 0755.
    const std::uint32_t type = unixMode & kUnixTypeMask;
    return EntryMode{type == kUnixDirectory, type == kUnixSymlink, unixMode & 0777};
}

}  // namespace

EntryMode entryMode(std::uint8_t creatorSystem, std::uint32_t externalAttributes) {
    switch (creatorSystem) {
        case msDos:
        case ntfs:
        case vfat: return fromDosAttributes(externalAttributes & 0xff);
        case unix:
        case osx: return fromUnixMode(externalAttributes >> 16);
        // For other systems the attributes are not interpreted: neither flag is set and the
        // permissions are 0, which callers can meet.
        default: return EntryMode{};
    }
}

}  // namespace quivex::store
