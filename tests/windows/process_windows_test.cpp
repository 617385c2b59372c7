#include <gtest/gtest.h>
#include <windows.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "windows/windows_test_support.h"

using namespace quivex::platform;
using quivex::testing::kUnusualName;
using quivex::testing::ScopedEnvironment;
using quivex::testing::TempDir;

namespace {

std::string argEcho() { return joinPath(parentPath(executablePath().value()), "arg_echo.exe"); }

}  // namespace

TEST(WindowsProcess, ArgumentsAndWorkingDirectoryArriveIntact) {
    TempDir dir;
    const std::string workDir = joinPath(dir.path(), kUnusualName);
    ASSERT_FALSE(createDirectories(workDir));
    const std::string output = joinPath(workDir, "out put.txt");
    const std::vector<std::string> arguments = {
        output, "-NoProfile", "", "two words", "it's 100%", "say \"hi\"", "C:\\trailing dir\\", "a\\\\b",
        "\xE2\x80\x94\xE2\x86\x92\xE2\x80\xA6"};
    for (bool hidden : {false, true}) {
        ProcessSpec spec{argEcho(), arguments, workDir, hidden, hidden};
        auto exitCode = runProcess(spec);
        ASSERT_TRUE(exitCode.ok()) << exitCode.error().message;
        ASSERT_EQ(*exitCode, 0);
        std::string expected = workDir + "\n";
        for (std::size_t i = 1; i < arguments.size(); ++i) expected += arguments[i] + "\n";
        EXPECT_EQ(readWholeFile(output).value(), expected);
    }
}

TEST(WindowsProcess, RunWaitsAndReturnsTheExitCode) {
    const std::string cmd = findProgramOnPath("cmd");
    ASSERT_FALSE(cmd.empty());
    EXPECT_EQ(toLowerAscii(lastElement(cmd)), "cmd.exe");
    auto code = runProcess({cmd, {"/c", "exit 7"}, "", true, true});
    ASSERT_TRUE(code.ok()) << code.error().message;
    EXPECT_EQ(*code, 7);
    EXPECT_FALSE(runProcess({"C:\\no\\such\\program.exe", {}, "", false, true}).ok());
}

TEST(WindowsProcess, LooksUpOnlyAbsolutePathEntriesWithPathextSuffixes) {
    TempDir dir;
    const std::string tools = joinPath(dir.path(), kUnusualName);
    ASSERT_FALSE(createDirectories(tools));
    ASSERT_FALSE(writeWholeFile(joinPath(tools, "tool.exe"), "MZ", 0644));
    ASSERT_FALSE(writeWholeFile(joinPath(tools, "script.cmd"), "@echo off", 0644));
    ASSERT_FALSE(createDirectories(joinPath(tools, "folder.exe")));

    // A planted program in the current directory or behind a relative entry is never found.
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(toWide(tools).c_str()));
    {
        ScopedEnvironment path(L"PATH", ".;" + kUnusualName + ";");
        EXPECT_EQ(findProgramOnPath("tool"), "");
    }
    ::SetCurrentDirectoryW(previous);

    ScopedEnvironment path(L"PATH", "C:\\no\\such\\dir;\"" + tools + "\"");
    ScopedEnvironment pathext(L"PATHEXT", ".COM;.EXE;.BAT;.CMD");
    EXPECT_TRUE(samePathSpelling(findProgramOnPath("tool"), joinPath(tools, "tool.exe")));
    EXPECT_TRUE(samePathSpelling(findProgramOnPath("tool.exe"), joinPath(tools, "tool.exe")));
    EXPECT_TRUE(samePathSpelling(findProgramOnPath("script"), joinPath(tools, "script.cmd")));
    EXPECT_EQ(findProgramOnPath("folder"), "");
    EXPECT_EQ(findProgramOnPath("absent"), "");
}
