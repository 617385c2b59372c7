/*
 * Checks the path functions as plain text operations: the paths in the tables need not exist.
 * Tests whose expected results use "/" are built only off Windows, and cleaning has a separate
 * Windows table; the file-name key is tested on both, as its result holds no separator. Table
 * loops use EXPECT and print the input, so one run shows each failing row.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <utility>

using namespace quivex::platform;

#ifndef _WIN32
// The relative part may use either separator on any system, and the joined result is cleaned:
// "rel" with "a\..\b" becomes rel/a/../b, then rel/b. An empty part or "." gives the base back
// without a trailing separator.
TEST(JoinPath, AcceptsBothSeparatorsInRelativeParts) {
    struct Case {
        const char* base;
        const char* relative;
        const char* expected;
    } cases[] = {
        {"/home/p/Quivex", "bin\\client.exe", "/home/p/Quivex/bin/client.exe"},
        {"/home/p/Quivex", "bin/client.exe", "/home/p/Quivex/bin/client.exe"},
        {"/home/p/Quivex/", "./a//b/", "/home/p/Quivex/a/b"},
        {"/home/p/Quivex", "otc/data/things/1511", "/home/p/Quivex/otc/data/things/1511"},
        {"/home/p/Quivex", "", "/home/p/Quivex"},
        {"/home/p/Quivex", ".", "/home/p/Quivex"},
        {"/", "x", "/x"},
        {"rel", "a\\..\\b", "rel/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(joinPath(c.base, c.relative), c.expected) << c.relative;
}

// A ".." removes the element before it when there is one. In "a/../../b" the first cancels a and
// the second stays, giving "../b"; at the root there is nothing above, so it is dropped. An empty
// path becomes "." and never an empty string.
TEST(CleanPath, CollapsesSeparatorsAndDots) {
    EXPECT_EQ(cleanPath("/a//b/./c/"), "/a/b/c");
    EXPECT_EQ(cleanPath("/../a"), "/a");
    EXPECT_EQ(cleanPath("a/../../b"), "../b");
    EXPECT_EQ(cleanPath(""), ".");
    EXPECT_EQ(cleanPath("//"), "/");
}

// A path that is already clean comes back as it is; one a character away is still cleaned.
TEST(CleanPath, GivesACleanPathBackAndStillCleansTheNearMisses) {
    // Dots inside names, as in "..y" or "z.", are not dot elements and must survive. The last pair
    // shows that cleaning treats a backslash as an ordinary character here, while joinPath turns
    // one in its relative part into a separator.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b", "/a/b"}, {"a", "a"},       {"/", "/"},        {".x/..y/z.", ".x/..y/z."},
        {"a/", "a"},      {"a/.", "a"},     {"a/..", "."},     {"./a", "a"},
        {"a//b", "a/b"},  {"../a", "../a"}, {"/a/../b", "/b"}, {"a\\b", "a\\b"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(cleanPath(path), expected) << path;
}

TEST(ParentPath, GivesTheFolder) {
    EXPECT_EQ(parentPath("/a/b/c.exe"), "/a/b");
    EXPECT_EQ(parentPath("/c.exe"), "/");
    EXPECT_EQ(parentPath("c.exe"), ".");
}
#endif

// Names that differ only in case or folder give the same key. A path that ends in a separator has
// an empty last element, so its key is empty and not "dir".
TEST(FileNameKey, LowerCasesTheLastElementOfEitherSeparator) {
    EXPECT_EQ(fileNameKey("bin/Quivex-Launcher.EXE"), "quivex-launcher.exe");
    EXPECT_EQ(fileNameKey("data\\Version.TXT"), "version.txt");
    EXPECT_EQ(fileNameKey("ClientOptions.json"), "clientoptions.json");
    EXPECT_EQ(fileNameKey("dir/"), "");
}

#ifdef _WIN32
// Forward slashes are rewritten even where nothing else needs cleaning. "C:" and "C:\" stay
// distinct, since Windows reads the first as the current folder of that drive, and the leading
// pair of separators of a network share must not collapse into one.
TEST(CleanPath, GivesAWindowsPathBackOnlyWithItsOwnSeparators) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\b", "C:\\a\\b"},
        {"C:/a/b", "C:\\a\\b"},
        {"C:\\a\\", "C:\\a"},
        {"C:", "C:"},
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"\\\\srv\\share\\x", "\\\\srv\\share\\x"},
        {"//srv/share/x", "\\\\srv\\share\\x"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(cleanPath(path), expected) << path;
}
#endif
