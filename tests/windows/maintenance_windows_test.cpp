// The launcher's own upkeep against real Windows programs: cmd runs the
// hand-over script, a recorder stands in for the successor and for powershell
// (Wine's is a stub), and the running test executable plays the launcher for
// copyLauncher.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <map>
#include <optional>
#include <set>

#include "maintenance/desktop.h"
#include "maintenance/hand_over.h"
#include "maintenance/hand_over_script.h"
#include "maintenance/launcher_files.h"
#include "maintenance/running_launcher.h"
#include "maintenance/support.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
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

namespace {

// An installation folder with the old launcher and a recorder as the
// successor. No "%" in its name: Wine's cmd expands percent signs again inside
// the result of %~dp0, which Windows' cmd does not; the other awkward letters
// all pass.
std::string installForHandOver(const TempDir& root) {
    const std::string installPath = joinPath(root.path(), "Jo\xC3\xA3o O'Neil & (co)\\Documents\\Quivex");
    EXPECT_FALSE(createDirectories(installPath));
    EXPECT_FALSE(writeWholeFile(joinPath(installPath, kLauncherFileName), "the old launcher", 0666));
    EXPECT_TRUE(placeHelper("recorder", joinPath(installPath, kSuccessorFileName)));
    return installPath;
}

// Waits until the script has started the successor and deleted itself, then
// checks that only the successor, now the launcher, is left.
void expectHandedOver(const std::string& installPath) {
    const std::string launcher = joinPath(installPath, kLauncherFileName);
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

// Opened like a running program or a scanner holds a file: it can be read but
// neither deleted nor renamed.
HANDLE hold(const std::string& path) {
    return ::CreateFileW(quivex::platform::toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// The real cmd and the real system ping; the current directory is not
// searched for programs, so the script must be named by a path.
TEST(WindowsHandOver, CmdReplacesTheLauncherStartsTheSuccessorAndDeletesItself) {
    TempDir root;
    const std::string installPath = installForHandOver(root);
    ScopedEnv noSearch("NoDefaultCurrentDirectoryInExePath", "1");
    ASSERT_TRUE(startHandOver(installPath));
    expectHandedOver(installPath);
}

namespace {

// Every ping.exe that a cmd.exe started by this process has started: the
// script's pauses. A pause that really pauses lives long enough to be seen.
class ScriptPauses {
public:
    std::size_t seen() {
        const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return pauses_.size();
        std::map<DWORD, std::pair<DWORD, std::wstring>> processes;  // id -> parent, name
        PROCESSENTRY32W entry{sizeof entry};
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
            processes[entry.th32ProcessID] = {entry.th32ParentProcessID, entry.szExeFile};
        }
        ::CloseHandle(snapshot);
        for (const auto& [id, process] : processes) {
            const auto parent = processes.find(process.first);
            if (_wcsicmp(process.second.c_str(), L"ping.exe") == 0 && parent != processes.end() &&
                _wcsicmp(parent->second.second.c_str(), L"cmd.exe") == 0 &&
                parent->second.first == ::GetCurrentProcessId()) {
                pauses_.insert(id);
            }
        }
        return pauses_.size();
    }

private:
    std::set<DWORD> pauses_;
};

}  // namespace

// The launcher, then the successor, held: the script pauses before each retry
// of the rename, keeps the old launcher in place meanwhile, and hands over
// once both are free.
TEST(WindowsHandOver, PausesBeforeEachRetryWhileTheLauncherOrTheSuccessorIsHeld) {
    TempDir root;
    const std::string installPath = installForHandOver(root);
    const std::string launcher = joinPath(installPath, kLauncherFileName);
    const std::string successor = joinPath(installPath, kSuccessorFileName);
    ScopedEnv noSearch("NoDefaultCurrentDirectoryInExePath", "1");
    ScriptPauses pauses;

    const HANDLE runningLauncher = hold(launcher);
    const HANDLE scannedSuccessor = hold(successor);
    ASSERT_NE(runningLauncher, INVALID_HANDLE_VALUE);
    ASSERT_NE(scannedSuccessor, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(startHandOver(installPath));

    // The first pause, then one before each new attempt at the rename.
    ASSERT_TRUE(quivex::testing::waitUntil([&] { return pauses.seen() >= 3; }, std::chrono::seconds(60)));
    EXPECT_EQ(contentOf(launcher), "the old launcher");
    ::CloseHandle(runningLauncher);

    // The launcher is free; the rename still fails while the successor is held.
    const std::size_t pausesWithLauncherFree = pauses.seen();
    ASSERT_TRUE(quivex::testing::waitUntil([&] { return pauses.seen() >= pausesWithLauncherFree + 2; },
                                           std::chrono::seconds(60)));
    EXPECT_EQ(contentOf(launcher), "the old launcher");
    EXPECT_TRUE(exists(successor));
    ::CloseHandle(scannedSuccessor);

    expectHandedOver(installPath);
}

// A launcher file that can never be replaced (read-only): the script gives up
// after its attempts and starts the launcher in place instead of looping on.
// Two attempts here stand for the minute the launcher's script tries. Wine
// renames over a read-only file, which Windows refuses, so the file is also
// held open (readable, as a scanner holds it) for the whole run.
TEST(WindowsHandOver, ReadOnlyLauncherEndsTheRetriesAndStartsTheOldLauncher) {
    TempDir root;
    const std::string installPath = joinPath(root.path(), "Quivex");
    ASSERT_FALSE(createDirectories(installPath));
    const std::string launcher = joinPath(installPath, kLauncherFileName);
    ASSERT_TRUE(placeHelper("recorder", launcher));
    ASSERT_FALSE(writeWholeFile(joinPath(installPath, kSuccessorFileName), "the successor", 0666));
    ASSERT_TRUE(::SetFileAttributesW(quivex::platform::toWide(launcher).c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE held = hold(launcher);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const HandOverScript script = batchHandOverScript(2);
    ASSERT_FALSE(writeWholeFile(joinPath(installPath, script.fileName), script.text, 0666));
    const std::string cmd = quivex::platform::findProgramOnPath("cmd");
    ASSERT_FALSE(cmd.empty());
    ASSERT_FALSE(quivex::platform::startProcess(handOverProcess(script, cmd, installPath)));

    ASSERT_TRUE(quivex::testing::waitUntil(
        [&] {
            return recordedInvocation(launcher).size() >= 2 && !exists(joinPath(installPath, script.fileName));
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(contentOf(launcher), contentOf(helperProgram("recorder")));  // still the old one
    EXPECT_TRUE(exists(joinPath(installPath, kSuccessorFileName)));
    ::CloseHandle(held);
    ASSERT_TRUE(::SetFileAttributesW(quivex::platform::toWide(launcher).c_str(), FILE_ATTRIBUTE_NORMAL));
}

// Without a profile folder nothing is started; without powershell on PATH
// nothing happens either, and the call still returns.
TEST(WindowsShortcut, NoProfileFolderOrNoPowerShellWritesNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> profile;  // relative to the test folder
        bool powershellOnPath;
    } cases[] = {
        {"no USERPROFILE", std::nullopt, true},
        {"empty USERPROFILE", "", true},
        {"no powershell", "home", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string tools = joinPath(root.path(), "tools");
        ASSERT_FALSE(createDirectories(joinPath(root.path(), "home\\Desktop")));
        ASSERT_FALSE(createDirectories(tools));
        const std::string powershell = joinPath(tools, "powershell.exe");
        if (c.powershellOnPath) {
            ASSERT_TRUE(placeHelper("recorder", powershell));
        }
        ScopedEnv path("PATH", tools);
        ScopedEnv profile("USERPROFILE", c.profile && !c.profile->empty() ? joinPath(root.path(), *c.profile)
                                                                          : c.profile);

        createDesktopShortcut(joinPath(root.path(), "home\\Documents\\Quivex"));

        EXPECT_TRUE(recordedInvocation(powershell).empty());
        EXPECT_TRUE(quivex::testing::namesIn(joinPath(root.path(), "home\\Desktop")).empty());
    }
}

// PowerShell is started with the shortcut's script; the start does not wait
// for it, so the recorder's record is waited for here.
TEST(WindowsShortcut, PowerShellIsStartedWithTheScript) {
    TempDir root;
    const std::string tools = joinPath(root.path(), "tools");
    ASSERT_FALSE(createDirectories(joinPath(root.path(), "home\\Desktop")));
    ASSERT_FALSE(createDirectories(tools));
    const std::string powershell = joinPath(tools, "powershell.exe");
    ASSERT_TRUE(placeHelper("recorder", powershell));
    ScopedEnv path("PATH", tools);
    ScopedEnv profile("USERPROFILE", joinPath(root.path(), "home"));

    createDesktopShortcut(joinPath(root.path(), "home\\Documents\\Quivex"));

    // The record ends with the script, one line per argument after the command line.
    const auto arguments = [&] {
        const std::vector<std::string> lines = recordedInvocation(powershell);
        return lines.size() < 2 ? lines : std::vector<std::string>(lines.begin() + 2, lines.end());
    };
    ASSERT_TRUE(quivex::testing::waitUntil(
        [&] {
            const auto recorded = arguments();
            return !recorded.empty() && recorded.back().find("QUIVEX.lnk") != std::string::npos;
        },
        std::chrono::seconds(60)));
    const std::vector<std::string> recorded = arguments();
    ASSERT_GE(recorded.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(recorded.begin(), recorded.begin() + 4),
              (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"}));
}

// A destination that a launcher still running holds, or that is read-only,
// is never left truncated, and no partial copy stays beside it.
TEST(WindowsLauncherCopy, AHeldOrReadOnlyDestinationIsNeverLeftPartial) {
    auto exe = runningLauncherPath();
    ASSERT_TRUE(exe.ok());
    const std::string whole = contentOf(*exe);
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "held");
        TempDir dir;
        const std::string dest = joinPath(dir.path(), kLauncherFileName);
        ASSERT_FALSE(writeWholeFile(dest, "the installed launcher", readOnly ? 0444 : 0666));
        ASSERT_EQ((quivex::testing::fileAttributes(dest) & FILE_ATTRIBUTE_READONLY) != 0, readOnly);
        const HANDLE running = readOnly ? INVALID_HANDLE_VALUE : hold(dest);

        copyLauncher(dest);

        if (!readOnly) {
            ASSERT_NE(running, INVALID_HANDLE_VALUE);
            ::CloseHandle(running);
            EXPECT_TRUE(contentOf(dest) == "the installed launcher");
        } else {
            // Windows refuses to rename onto a read-only file; Wine replaces it.
            const std::string after = contentOf(dest);
            EXPECT_TRUE(after == "the installed launcher" || after == whole) << after.size() << " bytes";
        }
        EXPECT_EQ(quivex::testing::namesIn(dir.path()), std::vector<std::string>{kLauncherFileName});
        ::SetFileAttributesW(quivex::platform::toWide(dest).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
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
