/*
 * Starts real child processes through runProcess and looks programs up through findProgramOnPath,
 * checking both against what Windows itself delivers. In the argument test a recorder copy writes
 * down what reached it, and the record is read back after runProcess returns. The lookup test
 * starts nothing; it changes the process-wide current directory, PATH and PATHEXT, so the order of
 * its steps matters.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "windows/windows_test_support.h"

using namespace quivex::platform;
using quivex::testing::kUnusualName;
using quivex::testing::placeHelper;
using quivex::testing::recordedInvocation;
using quivex::testing::ScopedEnv;
using quivex::testing::TempDir;

TEST(WindowsProcess, ArgumentsAndWorkingDirectoryArriveIntact) {
    TempDir dir;
    const std::string workDir = joinPath(dir.path(), kUnusualName);
    ASSERT_FALSE(createDirectories(joinPath(workDir, "bin")));
    const std::string program = joinPath(workDir, "bin\\client.exe");
    ASSERT_TRUE(placeHelper("recorder", program));
    // Each entry strains the quoting differently. "C:\trailing dir\" needs quotes for its space,
    // and its last backslash would then escape the closing quote unless doubled.
    const std::vector<std::string> arguments = {
        "-NoProfile", "", "two words", "it's 100%", "say \"hi\"", "C:\\trailing dir\\", "a\\\\b",
        "\xE2\x80\x94\xE2\x86\x92\xE2\x80\xA6"};
    for (bool hidden : {false, true}) {
        // Emptied before each round, so the second cannot pass on the record the first one left.
        ASSERT_FALSE(writeWholeFile(program + ".txt", "", 0644));
        ProcessSpec spec{program, arguments, workDir, hidden, hidden};
        auto exitCode = runProcess(spec);
        ASSERT_TRUE(exitCode.ok()) << exitCode.error().message;
        ASSERT_EQ(*exitCode, 0);
        // The recorder's order: folder, raw command line, arguments. The empty argument comes back
        // as an empty line.
        std::vector<std::string> expected = {workDir, windowsCommandLine(program, arguments)};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(recordedInvocation(program), expected);
    }
}

TEST(WindowsProcess, RunWaitsAndReturnsTheExitCode) {
    const std::string cmd = findProgramOnPath("cmd");
    ASSERT_FALSE(cmd.empty());
    EXPECT_EQ(toLowerAscii(lastElement(cmd)), "cmd.exe");
    auto code = runProcess({cmd, {"/c", "exit 7"}, "", true, true});
    ASSERT_TRUE(code.ok()) << code.error().message;
    EXPECT_EQ(*code, 7);
    // A program that cannot be started gives an error, not an exit code.
    EXPECT_FALSE(runProcess({"C:\\no\\such\\program.exe", {}, "", false, true}).ok());
}

TEST(WindowsProcess, LooksUpOnlyAbsolutePathEntriesWithPathextSuffixes) {
    TempDir dir;
    const std::string tools = joinPath(dir.path(), kUnusualName);
    ASSERT_FALSE(createDirectories(tools));
    ASSERT_FALSE(writeWholeFile(joinPath(tools, "tool.exe"), "MZ", 0644));
    ASSERT_FALSE(writeWholeFile(joinPath(tools, "script.cmd"), "@echo off", 0644));
    // A folder whose name matches with a suffix added must not count as a program.
    ASSERT_FALSE(createDirectories(joinPath(tools, "folder.exe")));

    // A planted program in the current directory or behind a relative entry is never found.
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(toWide(tools).c_str()));
    {
        // From inside tools, "." and the empty entry after the last semicolon would both lead to
        // tool.exe.
        ScopedEnv path("PATH", ".;" + kUnusualName + ";");
        EXPECT_EQ(findProgramOnPath("tool"), "");
    }
    ::SetCurrentDirectoryW(previous);

    // The missing folder must not end the search, and the quotes are not part of the second
    // folder's name.
    ScopedEnv path("PATH", "C:\\no\\such\\dir;\"" + tools + "\"");
    ScopedEnv pathext("PATHEXT", ".COM;.EXE;.BAT;.CMD");
    EXPECT_TRUE(samePathSpelling(findProgramOnPath("tool"), joinPath(tools, "tool.exe")));
    EXPECT_TRUE(samePathSpelling(findProgramOnPath("tool.exe"), joinPath(tools, "tool.exe")));
    // Matches only at .CMD, the last suffix in PATHEXT.
    EXPECT_TRUE(samePathSpelling(findProgramOnPath("script"), joinPath(tools, "script.cmd")));
    EXPECT_EQ(findProgramOnPath("folder"), "");
    EXPECT_EQ(findProgramOnPath("absent"), "");
}
