/*
 * Exercises the platform's file and path functions on a real Windows file system, mostly inside a
 * fresh temporary folder for each test. Paths go in and come out as UTF-8, while raw Win32 calls
 * set up or inspect what those functions do not show: attributes, exclusive handles and the
 * current directory. Many of these functions return an error or nothing, so ASSERT_FALSE around a
 * call means that it must succeed. Handles are kept in inner blocks where a later step needs the
 * file closed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/state_files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "windows/windows_test_support.h"

using namespace quivex::platform;
using quivex::testing::fileAttributes;
using quivex::testing::kUnusualName;
using quivex::testing::ScopedEnv;
using quivex::testing::TempDir;

// Takes one file through the whole cycle of create, read, copy, list, resolve, replace and remove,
// with names outside ASCII at each step. The steps build on one another, so their order matters.
TEST(WindowsFiles, EveryOperationKeepsUnusualNames) {
    TempDir dir;
    const std::string folder = joinPath(dir.path(), kUnusualName + "/sub folder");
    ASSERT_FALSE(createDirectories(folder));
    const std::string file = joinPath(folder, kUnusualName + ".txt");
    const std::string other = joinPath(folder, "\xE2\x80\x94\xE2\x86\x92\xE2\x80\xA6 100%.bin");
    ASSERT_FALSE(writeWholeFile(file, "content", 0644));

    // The name on disk is the real one, not a code-page approximation.
    EXPECT_TRUE(std::filesystem::exists(quivex::testing::pathFromUtf8(file)));
    EXPECT_EQ(fileStatus(file)->size, 7u);
    EXPECT_EQ(readWholeFile(file).value(), "content");
    {
        // The block closes both handles before the files are listed, replaced and removed further
        // down.
        auto from = File::open(file, OpenMode::read);
        auto to = File::open(other, OpenMode::readWriteCreateTruncate, 0666);
        ASSERT_TRUE(from && to);
        ASSERT_FALSE(copyStream(from.value(), to.value()));
    }
    auto entries = listDirectory(folder);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 2u);
    // The order is fixed by the bytes of the names: the second name starts with 0xE2, and
    // kUnusualName has to sort before it.
    EXPECT_EQ((*entries)[0].name, kUnusualName + ".txt");
    EXPECT_EQ((*entries)[1].name, "\xE2\x80\x94\xE2\x86\x92\xE2\x80\xA6 100%.bin");

    EXPECT_EQ(absolutePath(file).value(), file);
    auto resolved = resolveSymlinks(file);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    // Compared by spelling rather than byte for byte, because the resolved path may come back in
    // other letter case.
    EXPECT_TRUE(samePathSpelling(*resolved, file)) << *resolved;

    // New content sets the source apart from the copy made earlier; otherwise reading `other`
    // after the rename could not tell whether it had been replaced.
    ASSERT_FALSE(writeWholeFile(file, "replacement", 0644));
    ASSERT_FALSE(renameReplacing(file, other));
    EXPECT_EQ(readWholeFile(other).value(), "replacement");
    EXPECT_TRUE(fileStatus(file).error().isNotFound());
    ASSERT_FALSE(removeFile(other));
    EXPECT_TRUE(listDirectory(folder)->empty());
}

TEST(WindowsFiles, ListsInByteOrderOfUtf8Names) {
    TempDir dir;
    // UTF-16 order would put the supplementary-plane name before U+FF41.
    const std::string names[] = {"Zeta", "alpha", "\xC3\xA9t\xC3\xA9", "\xEF\xBD\x81", "\xF0\x9F\x8E\xAE"};
    for (const std::string& name : names) ASSERT_FALSE(writeWholeFile(joinPath(dir.path(), name), "", 0644));
    auto entries = listDirectory(dir.path());
    ASSERT_TRUE(entries.ok());
    std::vector<std::string> listed;
    for (const auto& entry : *entries) listed.push_back(entry.name);
    // The first bytes rise as 0x5A, 0x61, 0xC3, 0xEF, 0xF0. Case is not folded, so "Zeta" comes
    // before "alpha", unlike in the usual Windows order.
    EXPECT_EQ(listed, (std::vector<std::string>{"Zeta", "alpha", "\xC3\xA9t\xC3\xA9", "\xEF\xBD\x81",
                                                "\xF0\x9F\x8E\xAE"}));
}

// The mode counts only when a file is created: without the owner write bit (0200) the new file
// becomes read-only. For a file that exists the mode changes nothing.
TEST(WindowsFiles, OwnerWriteBitDecidesTheReadOnlyAttributeOfNewFilesOnly) {
    TempDir dir;
    const std::string readOnly = joinPath(dir.path(), "readonly.dat");
    {
        auto file = File::open(readOnly, OpenMode::writeCreateTruncate, 0444);
        ASSERT_TRUE(file.ok()) << file.error().message;
        // The handle that created the file may still write it.
        ASSERT_FALSE(file.value().writeAll("data", 4));
    }
    EXPECT_TRUE(fileAttributes(readOnly) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(readWholeFile(readOnly).value(), "data");
    auto again = File::open(readOnly, OpenMode::writeCreateTruncate, 0644);
    // The read-only file refuses the second open. The error must not pass for a missing file, and
    // the old data must survive, so the refusal comes before any truncation.
    ASSERT_FALSE(again.ok());
    EXPECT_FALSE(again.error().isNotFound());
    EXPECT_EQ(readWholeFile(readOnly).value(), "data");

    const std::string normal = joinPath(dir.path(), "normal.dat");
    ASSERT_FALSE(writeWholeFile(normal, "long old content", 0644));
    EXPECT_FALSE(fileAttributes(normal) & FILE_ATTRIBUTE_READONLY);
    ASSERT_FALSE(writeWholeFile(normal, "new", 0444));  // existing: truncated in place, stays writable
    EXPECT_FALSE(fileAttributes(normal) & FILE_ATTRIBUTE_READONLY);
    // Just the three new bytes remain; nothing of the 16 old ones is left behind them.
    EXPECT_EQ(readWholeFile(normal).value(), "new");

    // Truncating in place keeps attributes that re-creating the file would drop or refuse.
    const std::string hidden = joinPath(dir.path(), "hidden.dat");
    ASSERT_FALSE(writeWholeFile(hidden, "old old old", 0644));
    ASSERT_TRUE(::SetFileAttributesW(toWide(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
    // CREATE_ALWAYS would be denied on a hidden file unless the call named that attribute too, so
    // this write succeeds only by opening the existing file and truncating it.
    ASSERT_FALSE(writeWholeFile(hidden, "x", 0666));
    EXPECT_TRUE(fileAttributes(hidden) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(readWholeFile(hidden).value(), "x");
}

TEST(WindowsFiles, SharesLikeTheCRuntime) {
    TempDir dir;
    const std::string path = joinPath(dir.path(), "held.dll");
    ASSERT_FALSE(writeWholeFile(path, "library", 0644));
    {
        // Our own handles let other readers and writers in.
        auto reader = File::open(path, OpenMode::read);
        ASSERT_TRUE(reader.ok());
        // The reader is still open at this point, so the writer gets in only if both handles share
        // reading and writing.
        auto writer = File::open(path, OpenMode::writeCreateTruncate, 0644);
        EXPECT_TRUE(writer.ok());
    }
    // A process that holds the file without sharing keeps every writer out.
    const HANDLE exclusive = ::CreateFileW(toWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // Share mode 0 also fails while another handle is open, so this relies on the block above
    // having closed the reader and the writer.
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    auto blocked = File::open(path, OpenMode::writeCreateTruncate, 0644);
    EXPECT_FALSE(blocked.ok());
    ::CloseHandle(exclusive);
    // The same open works once the exclusive handle is gone, which shows that the handle alone was
    // in the way.
    EXPECT_TRUE(File::open(path, OpenMode::writeCreateTruncate, 0644).ok());
}

TEST(WindowsFiles, StatusTellsMissingFromOtherFailures) {
    TempDir dir;
    // A missing file, a missing parent folder and an unreachable server all count as not found. A
    // name with characters that Windows forbids is a different failure, even though no such file
    // can exist.
    struct Case {
        std::string path;
        bool notFound;
    } cases[] = {
        {joinPath(dir.path(), "absent.txt"), true},
        {joinPath(dir.path(), "absent\\child.txt"), true},
        {"\\\\quivex-no-such-server\\share\\x.txt", true},
        {joinPath(dir.path(), "bad<name>.txt"), false},
    };
    for (const Case& c : cases) {
        auto status = fileStatus(c.path);
        ASSERT_FALSE(status.ok()) << c.path;
        EXPECT_EQ(status.error().isNotFound(), c.notFound) << c.path << ": " << status.error().message;
    }
    EXPECT_TRUE(fileStatus(dir.path())->isDirectory);
}

TEST(WindowsPaths, ProfileExecutableAndSpelling) {
    {
        ScopedEnv profile("USERPROFILE", "C:\\users\\" + kUnusualName);
        EXPECT_EQ(homeDirectory(), "C:\\users\\" + kUnusualName);
        // The installation path is derived from the profile folder and must carry its unusual name
        // through unchanged.
        EXPECT_EQ(quivex::store::getInstallPath(), "C:\\users\\" + kUnusualName + "\\Documents\\Quivex");
    }
    {
        ScopedEnv profile("USERPROFILE", "");
        // With an empty profile there is no home folder to build on, and the path falls back to a
        // fixed folder on drive C.
        EXPECT_EQ(quivex::store::getInstallPath(), "C:\\Quivex");
    }

    auto exe = executablePath();
    ASSERT_TRUE(exe.ok());
    // Ties the test to the name of its own executable: renaming the build target breaks this line.
    // Lowering the case allows for any spelling used at the start.
    EXPECT_EQ(toLowerAscii(lastElement(*exe)), "windows_tests.exe");
    auto resolved = resolveSymlinks(*exe);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->rfind("\\\\?\\", 0), std::string::npos);
    EXPECT_TRUE(samePathSpelling(*resolved, *exe));

    wchar_t current[MAX_PATH];
    // The view merely stores the pointer, so it does not matter that the buffer is filled while
    // the arguments are evaluated. The call returns the length without the terminating zero, which
    // is what the view needs.
    const std::string cwd = toUtf8(std::wstring_view(current, ::GetCurrentDirectoryW(MAX_PATH, current)));
    // An empty path stands for the current directory; a relative one is joined to it, with its
    // forward slash turned into a backslash.
    EXPECT_EQ(absolutePath("").value(), cwd);
    EXPECT_EQ(absolutePath("rel/x").value(), joinPath(cwd, "rel\\x"));

    // The accented letters differ in case as well, so the comparison has to fold more than ASCII.
    EXPECT_TRUE(samePathSpelling("C:\\Users\\JO\xC3\x83O\\Quivex-Launcher.EXE",
                                 "c:\\users\\jo\xC3\xA3o\\quivex-launcher.exe"));
    EXPECT_FALSE(samePathSpelling("C:\\Users\\a\\x.exe", "C:\\Users\\b\\x.exe"));
    // A path that merely begins with the other is not the same file.
    EXPECT_FALSE(samePathSpelling("C:\\x.exe", "C:\\x.exe.new"));
}
