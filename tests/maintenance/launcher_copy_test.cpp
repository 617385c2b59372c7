// copyLauncher copies the running executable: here, this test program.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>

#include "maintenance/desktop.h"
#include "maintenance/running_launcher.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "support.h"
#include "support/temp_dir.h"

using namespace quivex::maintenance;
using quivex::platform::joinPath;
using quivex::testing::contentOf;
using quivex::testing::exists;
using quivex::testing::TempDir;

namespace {

// Uses lstat so that a symbolic link is described itself, not its target; the link test depends on
// this. A failed call is reported but still returns the zeroed struct.
struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Each test gets an empty folder and a destination path in it where nothing exists yet. The source
// is the test binary itself, so its bytes are read before any copy runs, as the reference to
// compare with.
class CopyLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        auto exe = runningLauncherPath();
        ASSERT_TRUE(exe.ok());
        exe_ = *exe;
        launcherBytes_ = contentOf(exe_);
        dest_ = joinPath(dir_.path(), "Quivex-Launcher.exe");
    }

    TempDir dir_;
    std::string exe_;
    std::string launcherBytes_;
    std::string dest_;
};

}  // namespace

TEST_F(CopyLauncher, CopiesOverAnotherFileAndStaysExecutable) {
    // Mode 0644 has no execute bit, so the check below proves that the copy does not keep the mode
    // of the file it replaces.
    ASSERT_FALSE(quivex::platform::writeWholeFile(dest_, "an older launcher", 0644));
    copyLauncher(dest_);
    EXPECT_EQ(contentOf(dest_), launcherBytes_);
    EXPECT_EQ(quivex::testing::namesIn(dir_.path()), std::vector<std::string>{"Quivex-Launcher.exe"});
    if constexpr (!quivex::platform::kIsWindows) {
        EXPECT_TRUE(statOf(dest_).st_mode & S_IXUSR);
    }
}

TEST_F(CopyLauncher, LeavesTheRunningFileAloneWhenItIsTheDestination) {
    const struct stat before = statOf(exe_);
    // Another spelling of the same absolute path.
    const std::string folder = quivex::platform::parentPath(exe_);
    // The "/./" makes the two strings differ while both still name one file.
    copyLauncher(folder + "/./" + std::string(quivex::platform::lastElement(exe_)));
    const struct stat after = statOf(exe_);
    // A changed inode would reveal a replacement by rename, a changed modification time a rewrite
    // in place.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_FALSE(exists(exe_ + ".partial"));
}

TEST_F(CopyLauncher, AnotherLetterCaseIsTheSameFileOnlyWhereNamesIgnoreCase) {
    std::string name(quivex::platform::lastElement(exe_));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string upper = joinPath(quivex::platform::parentPath(exe_), name);
    // A name without lower-case letters would leave the path unchanged and the test would prove
    // nothing.
    ASSERT_NE(upper, exe_);
    const struct stat before = statOf(exe_);
    copyLauncher(upper);
    EXPECT_EQ(statOf(exe_).st_ino, before.st_ino);
    if constexpr (quivex::platform::kIsWindows) {
        EXPECT_FALSE(exists(upper + ".partial"));
    } else {
        // Here the upper-case name is a second file beside the test program, outside the temporary
        // folder, so it has to be removed by hand.
        EXPECT_EQ(contentOf(upper), launcherBytes_);
        (void)quivex::platform::removeFile(upper);
    }
}

TEST_F(CopyLauncher, ReplacesALinkToTheLauncherWithACopy) {
    // The link resolves to the running file, yet it must be replaced rather than skipped or
    // written through.
    ASSERT_EQ(::symlink(exe_.c_str(), dest_.c_str()), 0);
    const struct stat before = statOf(exe_);
    copyLauncher(dest_);
    EXPECT_TRUE(S_ISREG(statOf(dest_).st_mode));
    EXPECT_EQ(contentOf(dest_), launcherBytes_);
    const struct stat after = statOf(exe_);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST_F(CopyLauncher, FailedCopiesLeaveTheOldLauncherWhole) {
    const std::string old = "an older launcher";
    ASSERT_FALSE(quivex::platform::writeWholeFile(dest_, old, 0644));

    // The file system refuses writes beyond 64 KiB: the copy breaks midway.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit drops, so the process may raise it again afterwards. With SIGXFSZ
    // ignored, a write past 65536 bytes returns an error instead of killing the test; the test
    // program must be larger than that for the copy to fail.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    copyLauncher(dest_);
    // The limit covers every file this process writes, so it is lifted before the results are
    // checked.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(contentOf(dest_), old);
    EXPECT_EQ(quivex::testing::namesIn(dir_.path()), std::vector<std::string>{"Quivex-Launcher.exe"});

    // The temporary file cannot be created.
    ASSERT_FALSE(quivex::platform::createDirectories(dest_ + ".partial"));
    copyLauncher(dest_);
    EXPECT_EQ(contentOf(dest_), old);
    // rmdir takes only an empty directory, so this also shows that the blocking folder was still
    // there with nothing put in it.
    ASSERT_EQ(::rmdir((dest_ + ".partial").c_str()), 0);

    // The destination is a folder: the finished copy cannot take its place.
    const std::string folderDest = joinPath(dir_.path(), "folder");
    // The inner folder shows whether the destination's contents survive.
    ASSERT_FALSE(quivex::platform::createDirectories(joinPath(folderDest, "inside")));
    copyLauncher(folderDest);
    EXPECT_TRUE(exists(joinPath(folderDest, "inside")));
    EXPECT_FALSE(exists(folderDest + ".partial"));

    // Its folder does not exist.
    copyLauncher(joinPath(dir_.path(), "absent/Quivex-Launcher.exe"));
    // A missing parent folder is not created.
    EXPECT_FALSE(exists(joinPath(dir_.path(), "absent")));
}
