// The launcher's own upkeep against real Windows programs: cmd runs the
// hand-over script, a recorder stands in for powershell (Wine's is a stub),
// and the running test executable plays the launcher for copyLauncher.
#include <gtest/gtest.h>
#include <windows.h>

#include "maintenance/desktop.h"
#include "maintenance/hand_over.h"
#include "maintenance/launcher_files.h"
#include "maintenance/running_launcher.h"
#include "maintenance/support.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_dir.h"
#include "windows/windows_test_support.h"

using namespace quivex::maintenance;
using quivex::platform::createDirectories;
using quivex::platform::joinPath;
using quivex::platform::writeWholeFile;
using quivex::testing::contentOf;
using quivex::testing::exists;
using quivex::testing::helperProgram;
using quivex::testing::kUnusualName;
using quivex::testing::placeHelper;
using quivex::testing::recordedInvocation;
using quivex::testing::ScopedEnv;
using quivex::testing::TempDir;

TEST(WindowsHandOver, CmdReplacesTheLauncherStartsTheSuccessorAndDeletesItself) {
    TempDir root;
    // No "%" here: Wine's cmd expands percent signs again inside the result of
    // %~dp0, which Windows' cmd does not; the other awkward letters all pass.
    const std::string installPath = joinPath(root.path(), "Jo\xC3\xA3o O'Neil & (co)\\Documents\\Quivex");
    ASSERT_FALSE(createDirectories(installPath));
    const std::string launcher = joinPath(installPath, kLauncherFileName);
    ASSERT_FALSE(writeWholeFile(launcher, "the old launcher", 0666));
    ASSERT_TRUE(placeHelper("recorder", joinPath(installPath, kSuccessorFileName)));

    // Wine has no timeout.exe; the script finds this one on PATH.
    const std::string tools = joinPath(root.path(), "tools");
    ASSERT_FALSE(createDirectories(tools));
    ASSERT_TRUE(placeHelper("timeout_stand_in", joinPath(tools, "timeout.exe")));
    ScopedEnv path("PATH", tools + ";" + quivex::platform::environmentVariable(L"PATH"));

    // Held like a launcher that is still running: the script must keep trying.
    const HANDLE running = ::CreateFileW(quivex::platform::toWide(launcher).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(startHandOver(installPath));
    ::Sleep(3500);  // past the script's first wait and at least one failed delete
    EXPECT_TRUE(exists(joinPath(installPath, kSuccessorFileName)));
    ::CloseHandle(running);

    ASSERT_TRUE(quivex::testing::waitUntil(
        [&] {
            return recordedInvocation(launcher).size() >= 2 && !exists(joinPath(installPath, "update-launcher.bat"));
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(contentOf(launcher), contentOf(helperProgram("recorder")));
    const std::vector<std::string> invocation = recordedInvocation(launcher);
    EXPECT_EQ(invocation.size(), 2u);  // no arguments
    EXPECT_NE(invocation[1].find(kLauncherFileName), std::string::npos) << invocation[1];
    EXPECT_EQ(quivex::testing::namesIn(installPath),
              (std::vector<std::string>{"Quivex-Launcher.exe", "Quivex-Launcher.exe.txt"}));
}

TEST(WindowsShortcut, PowerShellGetsTheWholeCommandAsOneArgument) {
    TempDir root;
    const std::string home = joinPath(root.path(), kUnusualName);
    const std::string installPath = joinPath(home, "Documents\\Quivex");
    const std::string tools = joinPath(root.path(), "tools");
    ASSERT_FALSE(createDirectories(tools));
    const std::string powershell = joinPath(tools, "powershell.exe");
    ASSERT_TRUE(placeHelper("recorder", powershell));
    ScopedEnv path("PATH", tools);
    ScopedEnv profile("USERPROFILE", home);

    createDesktopShortcut(installPath);

    // Every apostrophe doubled inside the single-quoted PowerShell strings.
    std::string quotedHome = home;
    for (std::size_t at = quotedHome.find('\''); at != std::string::npos; at = quotedHome.find('\'', at + 2)) {
        quotedHome.insert(at, 1, '\'');
    }
    const std::string quotedInstall = quotedHome + "\\Documents\\Quivex";
    const std::string script =
        "$ws = New-Object -ComObject WScript.Shell; $s = $ws.CreateShortcut('" + quotedHome +
        "\\Desktop\\QUIVEX.lnk'); $s.TargetPath = '" + quotedInstall +
        "\\Quivex-Launcher.exe'; $s.WorkingDirectory = '" + quotedInstall + "'; $s.IconLocation = '" +
        quotedInstall + "\\quivex.ico,0'; $s.Description = 'Quivex'; $s.Save()";
    const std::vector<std::string> invocation = recordedInvocation(powershell);
    ASSERT_EQ(invocation.size(), 7u);
    EXPECT_EQ(invocation[1], quivex::platform::quoteWindowsArgument(powershell) +
                                 " -NoProfile -ExecutionPolicy Bypass -Command \"" + script + "\"");
    EXPECT_EQ(std::vector<std::string>(invocation.begin() + 2, invocation.end()),
              (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script}));
}

TEST(WindowsLauncherCopy, ADestinationDifferingOnlyInLetterCaseIsNotCopied) {
    auto exe = runningLauncherPath();
    ASSERT_TRUE(exe.ok());
    const std::string folder = quivex::platform::parentPath(*exe);
    std::string upperName(quivex::platform::lastElement(*exe));
    for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string dest = joinPath(folder, upperName);
    ASSERT_NE(dest, *exe);

    // A copy would go through this file first and remove it afterwards.
    const std::string partial = dest + kPartialCopySuffix;
    ASSERT_FALSE(writeWholeFile(partial, "untouched", 0644));
    copyLauncher(dest);
    EXPECT_EQ(contentOf(partial), "untouched");
    ASSERT_FALSE(quivex::platform::removeFile(partial));

    // Another folder is a real destination.
    TempDir other;
    const std::string elsewhere = joinPath(other.path(), kLauncherFileName);
    copyLauncher(elsewhere);
    EXPECT_EQ(contentOf(elsewhere), contentOf(*exe));
}
