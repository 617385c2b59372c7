/*
 * Pins the exact text of quoted Windows arguments and joined command lines, and the exact values
 * left in process creation settings. The checks only compare strings and numbers; no process is
 * started.
 */
#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "platform/hide_cmd_window.h"

using namespace quivex::platform;

TEST(WindowsCommandLine, QuotesOnlyWhatTheArgumentParserWouldSplit) {
    struct Case {
        const char* argument;
        const char* expected;
    } cases[] = {
        {"-NoProfile", "-NoProfile"},
        {"", "\"\""},
        {"C:\\Users\\Jo o\\x.bat", "\"C:\\Users\\Jo o\\x.bat\""},
        {"tab\there", "\"tab\there\""},
        {"100%", "100%"},
        {"it's", "it's"},
        {"a\"b", "a\\\"b"},
        {"a\\\"b", "a\\\\\\\"b"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"$s.Save('C:\\a b')", "\"$s.Save('C:\\a b')\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteWindowsArgument(c.argument), c.expected) << c.argument;
}

TEST(WindowsCommandLine, JoinsProgramAndArguments) {
    EXPECT_EQ(windowsCommandLine("C:\\Windows\\system32\\cmd.exe", {"/c", "C:\\Users\\a b\\update-launcher.bat"}),
              "C:\\Windows\\system32\\cmd.exe /c \"C:\\Users\\a b\\update-launcher.bat\"");
    EXPECT_EQ(windowsCommandLine("C:\\Program Files\\x.exe", {}), "\"C:\\Program Files\\x.exe\"");
}

TEST(HideCmdWindow, ReplacesEverySettingWithHiddenAndNoWindow) {
    // Every field starts nonzero, so merging instead of assigning would show: OR would leave
    // 0xFFFF in startupFlags.
    CreationSettings settings{0xFFFF, 5, 0x10};
    hideCmdWindow(settings);
    EXPECT_EQ(settings.startupFlags, 0x1u);
    EXPECT_EQ(settings.showWindow, 0u);
    EXPECT_EQ(settings.creationFlags, 0x08000000u);
}
