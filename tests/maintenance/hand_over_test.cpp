#include "maintenance/hand_over.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "support.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

using namespace quivex::maintenance;
using quivex::platform::joinPath;
using quivex::testing::contentOf;
using quivex::testing::exists;
using quivex::testing::namesIn;
using quivex::testing::ScopedEnv;
using quivex::testing::TempDir;

namespace {

void copyProgram(const std::string &from, const std::string &to) {
    ASSERT_FALSE(quivex::platform::writeWholeFile(to, contentOf(from), 0755));
}

}  // namespace

TEST(RemoveHandOverLeftovers, RemovesOnlyWhatAHandOverLeaves) {
    TempDir dir;
    for (const char *name :
         {"Quivex-Launcher.exe", "Quivex-Launcher.exe.old", "Quivex-Launcher.exe.new", "update-launcher.bat",
          "update-launcher.sh", "Quivex-Launcher.exe.partial", "version.txt", "quivex.ico"}) {
        ASSERT_FALSE(quivex::platform::writeWholeFile(joinPath(dir.path(), name), name, 0644));
    }
    removeHandOverLeftovers(dir.path());
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"Quivex-Launcher.exe", "quivex.ico", "version.txt"}));
    removeHandOverLeftovers(dir.path());  // nothing left to remove
    removeHandOverLeftovers(joinPath(dir.path(), "absent"));
    EXPECT_EQ(namesIn(dir.path()).size(), 3u);
}

TEST(StartHandOver, FailsWithoutAnInterpreterOnPathAndLeavesNoScript) {
#ifdef _WIN32
    const std::string planted = "cmd.exe";
    const std::string program = quivex::testing::builtProgram(QUIVEX_FAKE_OLD_LAUNCHER);
    const char separator = ';';
#else
    const std::string planted = "sh";
    const std::string program = "/bin/sh";
    const char separator = ':';
#endif
    TempDir dir;
    TempDir emptyBin;
    // An interpreter planted in the installation folder, which is also the
    // current directory, is never taken: relative PATH entries are skipped.
    copyProgram(program, joinPath(dir.path(), planted));
    const std::filesystem::path previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(quivex::testing::pathFromUtf8(dir.path()));
    {
        ScopedEnv path("PATH", emptyBin.path() + separator + "." + separator + separator + "sub");
        EXPECT_FALSE(startHandOver(dir.path()));
    }
    std::filesystem::current_path(previousDirectory);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{planted});
}

TEST(StartHandOver, FailsWhenTheScriptCannotBeWritten) {
    TempDir dir;
    EXPECT_FALSE(startHandOver(joinPath(dir.path(), "absent")));
    EXPECT_TRUE(namesIn(dir.path()).empty());
}
