/*
 * Runs the file and folder functions against the real file system, mostly inside a fresh TempDir
 * per test, so expected results depend on nothing left by another test. Steps that change the disk
 * return an optional error: ASSERT_FALSE on such a call means it worked, and has_value() means it
 * failed. Set-up steps use ASSERT, because what follows would be meaningless without them;
 * outcomes mostly use EXPECT. Several tests read the state back through a different function from
 * the one that changed it, so a call that reports success without doing its work is caught.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

using namespace quivex::platform;

#ifndef _WIN32
// Reports a failed link in the same optional-error form as the platform calls, so tests can wrap
// it in ASSERT_FALSE. The target is stored as text and not checked: a relative one is resolved
// from the folder that holds the link, and a missing one still makes a link.
static quivex::MaybeError symlinkOrError(const std::string& target, const std::string& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) return quivex::Error{"symlink failed"};
    return std::nullopt;
}
#endif

TEST(FileStatus, TellsMissingFromOtherFailures) {
    quivex::testing::TempDir dir;
    auto missing = fileStatus(joinPath(dir.path(), "absent"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isNotFound());
    // Here the folder on the way is missing too, not just the last element; that must still count
    // as "not found" and not as some other failure.
    auto missingParent = fileStatus(joinPath(dir.path(), "absent/child"));
    ASSERT_FALSE(missingParent.ok());
    EXPECT_TRUE(missingParent.error().isNotFound());

    ASSERT_FALSE(writeWholeFile(joinPath(dir.path(), "f"), "12345", 0644));
    auto file = fileStatus(joinPath(dir.path(), "f"));
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(file->isDirectory);
    EXPECT_EQ(file->size, 5u);
    EXPECT_TRUE(fileStatus(dir.path())->isDirectory);
}

TEST(Files, WriteReadCopyRenameRemove) {
    quivex::testing::TempDir dir;
    const std::string a = joinPath(dir.path(), "a.bin");
    const std::string b = joinPath(dir.path(), "b.bin");
    // Three full buffers plus 17 bytes make the copy loop several times and end on a partly filled
    // buffer, where a copy that wrote whole buffers only would lose or add bytes.
    std::string big(3 * kCopyBufferSize + 17, '\0');
    // The cast keeps the low eight bits, so i = 9 gives 279 - 256 = 23. As 31 is odd, every 256
    // bytes in a row hold each byte value once, NUL and line ends included, which shows up any
    // text-mode translation.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    ASSERT_FALSE(writeWholeFile(a, big, 0644));
    {
        // The inner block ends the life of both File objects before b is read back and later
        // replaced; Windows can refuse to replace a file that is still open.
        auto from = File::open(a, OpenMode::read);
        auto to = File::open(b, OpenMode::readWriteCreateTruncate, 0666);
        ASSERT_TRUE(from && to);
        ASSERT_FALSE(copyStream(from.value(), to.value()));
    }
    EXPECT_EQ(readWholeFile(b).value(), big);

    // The short text goes over the big content of a, so leftover bytes would show in the
    // comparison below. b still exists at this point, which makes the rename replace a file and
    // not just move one.
    ASSERT_FALSE(writeWholeFile(a, "new", 0644));
    ASSERT_FALSE(renameReplacing(a, b));
    EXPECT_EQ(readWholeFile(b).value(), "new");
    EXPECT_TRUE(fileStatus(a).error().isNotFound());
    ASSERT_FALSE(removeFile(b));
    // Removing a file that is already gone is an error here, unlike removeTree, which accepts a
    // missing tree.
    EXPECT_TRUE(removeFile(b).has_value());
}

TEST(Directories, CreateWithParentsAndListInByteOrder) {
    quivex::testing::TempDir dir;
    const std::string deep = joinPath(dir.path(), "x/y/z");
    ASSERT_FALSE(createDirectories(deep));
    EXPECT_FALSE(createDirectories(deep));  // already there
    // Made out of order on purpose. By byte value C (0x43) comes before _ (0x5F), a (0x61) and b
    // (0x62); an order that ignores case would put C after b.
    for (const char* name : {"b", "C", "a", "_"}) ASSERT_FALSE(writeWholeFile(joinPath(deep, name), "", 0644));
    ASSERT_FALSE(createDirectories(joinPath(deep, "sub")));
    auto entries = listDirectory(deep);
    ASSERT_TRUE(entries.ok());
    std::vector<std::string> names;
    for (const auto& entry : *entries) names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"C", "_", "a", "b", "sub/"}));

    ASSERT_FALSE(writeWholeFile(joinPath(dir.path(), "file"), "", 0644));
    // A plain file stands where a parent folder is needed, so creation has to fail instead of
    // replacing the file.
    EXPECT_TRUE(createDirectories(joinPath(dir.path(), "file/below")).has_value());
    EXPECT_FALSE(listDirectory(joinPath(dir.path(), "absent")).ok());
}

// Sizes in a listing are those of what a name leads to, as fileStatus gives them.
TEST(Directories, ListingWithSizes) {
    quivex::testing::TempDir dir;
    ASSERT_FALSE(writeWholeFile(joinPath(dir.path(), "five"), "12345", 0644));
    ASSERT_FALSE(writeWholeFile(joinPath(dir.path(), "empty"), "", 0644));
    ASSERT_FALSE(createDirectories(joinPath(dir.path(), "sub")));
    std::vector<std::string> expected = {"empty 0", "five 5", "sub/"};
#ifndef _WIN32
    ASSERT_FALSE(symlinkOrError("five", joinPath(dir.path(), "link")));
    // Position 2 lies between "five 5" and "sub/", where byte order puts "link". The size must be
    // the 5 bytes of the target; the link's own size on POSIX would be 4, the length of the text
    // "five".
    expected.insert(expected.begin() + 2, "link 5");
#endif
    auto entries = listDirectory(dir.path(), Listing::sizes);
    ASSERT_TRUE(entries.ok());
    std::vector<std::string> listed;
    for (const auto& entry : *entries) {
        listed.push_back(entry.name + (entry.isDirectory ? "/" : " " + std::to_string(entry.size)));
    }
    EXPECT_EQ(listed, expected);
}

// The staging folder goes whole; a link inside it goes, never what it points at.
TEST(Directories, RemoveTreeRemovesLinksNotTheirTargets) {
    quivex::testing::TempDir dir;
    const std::string outside = joinPath(dir.path(), "outside");
    const std::string tree = joinPath(dir.path(), "tree");
    ASSERT_FALSE(createDirectories(outside));
    ASSERT_FALSE(writeWholeFile(joinPath(outside, "keep.txt"), "keep", 0644));
    ASSERT_FALSE(createDirectories(joinPath(tree, "a/b")));
    ASSERT_FALSE(writeWholeFile(joinPath(tree, "a/b/f.txt"), "f", 0644));
    ASSERT_FALSE(writeWholeFile(joinPath(tree, "top.txt"), "t", 0644));
#ifndef _WIN32
    // The link leads to a folder, the risky kind: a removal that walked through it would delete
    // keep.txt, which is read back below.
    ASSERT_FALSE(symlinkOrError(outside, joinPath(tree, "a/link")));
#endif
    EXPECT_FALSE(removeTree(tree));
    EXPECT_TRUE(fileStatus(tree).error().isNotFound());
    EXPECT_EQ(readWholeFile(joinPath(outside, "keep.txt")).value(), "keep");
    EXPECT_FALSE(removeTree(tree));  // nothing left: no error
}

TEST(Paths, AbsoluteAndExecutable) {
    auto exe = executablePath();
    ASSERT_TRUE(exe.ok());
    EXPECT_TRUE(fileStatus(*exe).ok());
    // Nothing exists at this path, so the result must come from the text and the current folder
    // alone. That folder differs between runs, hence the checks on parts of the path instead of
    // the whole.
    auto absolute = absolutePath("relative/x");
    ASSERT_TRUE(absolute.ok());
    EXPECT_EQ(lastElement(*absolute), "x");
    EXPECT_NE(absolute->find("relative"), std::string::npos);
}
