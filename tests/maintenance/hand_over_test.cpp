#include "maintenance/hand_over.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

#ifndef _WIN32
// Stand-ins for the script's rm, mv and sleep, found first on PATH: each call
// is logged as "name arguments" to one log; rm and mv fail while their
// "<name>.failures" file counts down, then do the real work. sleep returns at
// once, so the log shows every pause without waiting for it.
class ScriptTools {
public:
    ScriptTools() {
        for (const char *name : {"rm", "mv", "sleep"}) {
            const std::string real = std::string(name) == "sleep" ? "exit 0" : std::string("exec /bin/") + name + " \"$@\"";
            EXPECT_FALSE(quivex::platform::writeWholeFile(
                joinPath(dir_.path(), name),
                "#!/bin/sh\n"
                "printf '%s\\n' \"" + std::string(name) + " $*\" >>\"" + logPath() + "\"\n"
                "left=$(cat \"$0.failures\" 2>/dev/null || echo 0)\n"
                "if [ \"$left\" -gt 0 ]; then echo $((left - 1)) >\"$0.failures\"; exit 1; fi\n" +
                    real + "\n",
                0755));
        }
    }

    void failNext(const char *name, int times) {
        ASSERT_FALSE(quivex::platform::writeWholeFile(joinPath(dir_.path(), std::string(name) + ".failures"),
                                                      std::to_string(times), 0644));
    }
    std::string searchPath() const { return dir_.path() + ":/usr/bin:/bin"; }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string rest = contentOf(logPath());
        if (rest == "<unreadable>") return lines;
        for (std::size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1)) {
            lines.push_back(rest.substr(0, end));
        }
        return lines;
    }

private:
    std::string logPath() const { return joinPath(dir_.path(), "calls.log"); }
    TempDir dir_;
};
#endif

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

#ifndef _WIN32  // the sh stand-in; tests/windows runs the batch script with the real cmd
// The shell stand-in runs the batch script's steps: pause, rename the
// successor over the launcher with a pause before each retry while the
// successor is there, start it, delete itself.
TEST(StartHandOver, ScriptPausesBeforeEachRetryOfTheRename) {
    struct Case {
        const char *name;
        bool oldLauncher;
        bool successor;
        int moveFailures;
        std::vector<std::string> calls;  // with I for the installation folder
        std::vector<std::string> namesAfter;
    } cases[] = {
        {"held launcher, then a scanned successor", true, true, 2,
         {"sleep 2", "mv -f I/Quivex-Launcher.exe.new I/Quivex-Launcher.exe", "sleep 1",
          "mv -f I/Quivex-Launcher.exe.new I/Quivex-Launcher.exe", "sleep 1",
          "mv -f I/Quivex-Launcher.exe.new I/Quivex-Launcher.exe", "rm -f I/update-launcher.sh"},
         {"Quivex-Launcher.exe", "successor-ran"}},
        {"no installed launcher", false, true, 0,
         {"sleep 2", "mv -f I/Quivex-Launcher.exe.new I/Quivex-Launcher.exe", "rm -f I/update-launcher.sh"},
         {"Quivex-Launcher.exe", "successor-ran"}},
        // Nothing left to move (a scanner took the successor away): no endless
        // loop, and the installed launcher stays.
        {"successor gone", true, false, 0, {"sleep 2", "rm -f I/update-launcher.sh"}, {"Quivex-Launcher.exe"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string installPath = joinPath(root.path(), "Jo\xC3\xA3o O'Neil 50% & (co)");
        ASSERT_FALSE(quivex::platform::createDirectories(installPath));
        if (c.oldLauncher) copyProgram(QUIVEX_FAKE_OLD_LAUNCHER, joinPath(installPath, "Quivex-Launcher.exe"));
        if (c.successor) copyProgram(QUIVEX_FAKE_SUCCESSOR, joinPath(installPath, "Quivex-Launcher.exe.new"));
        ScriptTools tools;
        tools.failNext("mv", c.moveFailures);
        {
            ScopedEnv path("PATH", tools.searchPath());
            ASSERT_TRUE(startHandOver(installPath));
        }
        // The stand-in tools log a call once it is done: the last one may land after its effect.
        ASSERT_TRUE(quivex::testing::waitUntil([&] {
            return !exists(joinPath(installPath, "update-launcher.sh")) &&
                   (!c.successor || exists(joinPath(installPath, "successor-ran"))) &&
                   tools.calls().size() >= c.calls.size();
        }));

        std::vector<std::string> expected = c.calls;
        for (std::string &call : expected) {
            for (std::size_t at = 0; (at = call.find("I/", at)) != std::string::npos; at += installPath.size()) {
                call.replace(at, 1, installPath);
            }
        }
        EXPECT_EQ(tools.calls(), expected);
        EXPECT_EQ(namesIn(installPath), c.namesAfter);
        if (c.successor) {
            EXPECT_EQ(contentOf(joinPath(installPath, "Quivex-Launcher.exe")), contentOf(QUIVEX_FAKE_SUCCESSOR));
        }
    }
}
#endif
