/*
 * Checks what the shortcut and icon writers leave on disk, with temporary folders standing in for
 * the home and installation folders. HOME decides where the desktop is, so the tests set it before
 * each call that looks it up. The expected entry is built with shortcutPaths() and desktopEntry(),
 * so the shortcut test covers the file's place and mode rather than its wording.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "maintenance/desktop.h"
#include "maintenance/shortcut_text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support.h"
#include "support/temp_dir.h"
#include "util/embedded_icon.h"

using namespace quivex::maintenance;
using quivex::platform::joinPath;
using quivex::testing::contentOf;
using quivex::testing::exists;
using quivex::testing::ScopedEnv;
using quivex::testing::TempDir;

namespace {

// The mask can be read only by setting it, so it is 0 for a moment and then put back. It belongs
// to the whole process: a file created by another thread in between would get too wide a mode.
mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

TEST(GetDesktopPath, IsHomeJoinedWithDesktop) {
    {
        // The trailing slash must not give a double one in the result.
        ScopedEnv home("HOME", "/home/jo\xC3\xA3o/");
        EXPECT_EQ(getDesktopPath(), "/home/jo\xC3\xA3o/Desktop");
    }
    {
        ScopedEnv home("HOME", "");
        // Joining an empty home would name a folder relative to the current directory or the root;
        // an empty result says there is no desktop.
        EXPECT_EQ(getDesktopPath(), "");
    }
    {
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(getDesktopPath(), "");
    }
}

#ifndef _WIN32
TEST(CreateDesktopShortcut, WritesTheEntryAgainEachTime) {
    TempDir home;
    ScopedEnv homeVariable("HOME", home.path());
    const std::string desktop = joinPath(home.path(), "Desktop");
    ASSERT_FALSE(quivex::platform::createDirectories(desktop));
    const std::string installPath = joinPath(home.path(), "Documents/Quivex");
    const std::string entryPath = joinPath(desktop, "QUIVEX.desktop");

    // The installation folder need not hold a launcher yet.
    createDesktopShortcut(installPath);
    EXPECT_EQ(contentOf(entryPath), desktopEntry(shortcutPaths(desktop, installPath, "QUIVEX.desktop")));
    struct stat st {};
    ASSERT_EQ(::stat(entryPath.c_str(), &st), 0);
    // Some desktops refuse to launch an entry that its owner may not execute.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    ASSERT_FALSE(quivex::platform::removeFile(entryPath));
    createDesktopShortcut(installPath);
    EXPECT_TRUE(exists(entryPath));
}

TEST(CreateDesktopShortcut, NeitherCreatesTheDesktopNorWritesWithoutHome) {
    TempDir home;
    {
        ScopedEnv homeVariable("HOME", home.path());
        createDesktopShortcut(joinPath(home.path(), "Quivex"));
        EXPECT_FALSE(exists(joinPath(home.path(), "Desktop")));
    }
    {
        ScopedEnv homeVariable("HOME", "");
        createDesktopShortcut(joinPath(home.path(), "Quivex"));
        // The home folder being empty also confirms that the first block left nothing there.
        EXPECT_TRUE(quivex::platform::listDirectory(home.path())->empty());
    }
}
#endif

TEST(WriteIconFile, WritesTheEmbeddedIconOverWhateverIsThere) {
    TempDir dir;
    const std::string iconPath = joinPath(dir.path(), "quivex.ico");
    const std::string icon(reinterpret_cast<const char*>(icoData), icoData_size);
    // The old file is 100 bytes longer than the icon, so overwriting without truncating would
    // leave a tail of x.
    ASSERT_FALSE(quivex::platform::writeWholeFile(iconPath, std::string(icoData_size + 100, 'x'), 0600));
    writeIconFile(dir.path());
    EXPECT_EQ(contentOf(iconPath), icon);
    // With the 0600 file gone, the next write creates the icon afresh, and its mode can be
    // checked: 0644 under a mask of 022, 0600 under 077.
    ASSERT_FALSE(quivex::platform::removeFile(iconPath));
    writeIconFile(dir.path());
    EXPECT_EQ(contentOf(iconPath), icon);
    struct stat st {};
    ASSERT_EQ(::stat(iconPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~currentUmask());

    writeIconFile(joinPath(dir.path(), "absent"));  // best effort: nothing to see
    EXPECT_FALSE(exists(joinPath(dir.path(), "absent")));
}
