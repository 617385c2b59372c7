/*
 * Runs entryMode over a table of creator and attribute pairs and compares the folder flag, link
 * flag and permissions of each row.
 */
#include <gtest/gtest.h>

#include "archive/zip_entry_mode.h"

using quivex::store::entryMode;

// The rows for creators 0, 11 and 14 expect the low attribute bits to decide: 0x10 makes a folder,
// 0x01 removes write permission. Those for 3 and 19 expect a Unix mode in the upper 16 bits, of
// which only the last nine bits remain as permissions: 0106777 gives 0777.
TEST(EntryMode, FollowsTheCreatorSystem) {
    struct Case {
        const char* label;
        std::uint8_t creator;
        std::uint32_t attributes;
        bool isDirectory;
        bool isSymlink;
        unsigned permissions;
    } cases[] = {
        {"MS-DOS file", 0, 0x20, false, false, 0666},
        {"MS-DOS read-only file", 0, 0x21, false, false, 0444},
        {"MS-DOS folder", 0, 0x10, true, false, 0777},
        {"MS-DOS read-only folder", 0, 0x11, true, false, 0555},
        {"NTFS ignores the upper bits", 11, (0120777u << 16) | 0x01, false, false, 0444},
        {"VFAT", 14, 0x10, true, false, 0777},
        {"Unix file", 3, 0100755u << 16, false, false, 0755},
        {"Unix read-only file", 3, 0100444u << 16, false, false, 0444},
        {"Unix folder", 3, 0040700u << 16, true, false, 0700},
        {"Unix link", 3, 0120777u << 16, false, true, 0777},
        {"Unix special bits dropped", 3, 0106777u << 16, false, false, 0777},
        {"Unix pipe counts as a file", 3, 0010644u << 16, false, false, 0644},
        {"Unix without a mode", 3, 0x10, false, false, 0},
        {"OS X link", 19, 0120755u << 16, false, true, 0755},
        {"other creator: nothing", 10, 0xffffffffu, false, false, 0},
    };
    // EXPECT keeps going after a mismatch, so one run reports every wrong row, named by its label.
    for (const Case& c : cases) {
        const auto mode = entryMode(c.creator, c.attributes);
        EXPECT_EQ(mode.isDirectory, c.isDirectory) << c.label;
        EXPECT_EQ(mode.isSymlink, c.isSymlink) << c.label;
        EXPECT_EQ(mode.permissions, c.permissions) << c.label;
    }
}
