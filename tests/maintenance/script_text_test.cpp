// The exact bytes of what the launcher hands to cmd and PowerShell on Windows.

#include <gtest/gtest.h>

#include "maintenance/hand_over_script.h"
#include "maintenance/shortcut_text.h"
#include "platform/command_line.h"

using namespace quivex::maintenance;
using quivex::platform::windowsCommandLine;

namespace {

// Installation folders whose names trip up naive quoting.
const char* const kAwkwardInstallPaths[] = {
    "C:\\Users\\Ana Maria\\Documents\\Quivex",   "C:\\Users\\O'Neil\\Documents\\Quivex",
    "C:\\Users\\50%PATH%\\Documents\\Quivex",    "C:\\Users\\Tom&Jerry (2)\\Documents\\Quivex",
    "C:\\Users\\Jo\xC3\xA3o\\Documents\\Quivex",
};

}  // namespace

// The text can be fixed because cmd expands %~dp0 to the script's own folder, ending in a
// backslash. A move has worked once the .new file is gone; otherwise tries goes up by one and the
// loop repeats, until the 60th failure jumps to starting whichever launcher is there. ping waits
// about a second between echoes, so -n 3 pauses for about two seconds and -n 2 for about one. The
// del comes last because cmd reads a batch file while running it.
TEST(BatchHandOverScript, IsFixedAsciiWithCrLfLines) {
    const HandOverScript script = batchHandOverScript();
    EXPECT_STREQ(script.fileName, "update-launcher.bat");
    EXPECT_STREQ(script.interpreter, "cmd");
    // Pauses through ping by its system path: timeout.exe quits at once when
    // its input is redirected, as the script's is.
    EXPECT_EQ(script.text,
              "@echo off\r\n"
              "\"%SystemRoot%\\System32\\ping.exe\" -n 3 127.0.0.1 >nul\r\n"
              "set tries=0\r\n"
              ":retry\r\n"
              "move /y \"%~dp0Quivex-Launcher.exe.new\" \"%~dp0Quivex-Launcher.exe\" >nul 2>&1\r\n"
              "if not exist \"%~dp0Quivex-Launcher.exe.new\" goto start\r\n"
              "set /a tries+=1\r\n"
              "if %tries% geq 60 goto start\r\n"
              "\"%SystemRoot%\\System32\\ping.exe\" -n 2 127.0.0.1 >nul\r\n"
              "goto retry\r\n"
              ":start\r\n"
              "start \"\" \"%~dp0Quivex-Launcher.exe\"\r\n"
              "del \"%~f0\"\r\n");
    // Plain char may be signed: a byte such as 0xC3 would then be negative and pass the comparison
    // without the cast.
    for (char c : script.text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// cmd splits commands at & and expands %PATH% even within quotes, so a folder name on its command
// line could change what runs. /d skips AutoRun commands and /c ends cmd after the script.
TEST(BatchHandOverScript, CmdGetsTheScriptAsAPathInsideItsFolderWhateverTheFolder) {
    const HandOverScript script = batchHandOverScript();
    const std::string cmd = "C:\\Windows\\system32\\cmd.exe";
    for (const char* installPath : kAwkwardInstallPaths) {
        const auto spec = handOverProcess(script, cmd, installPath);
        // ".\" makes it a path that cmd opens without searching, and the
        // folder's name stays off the command line.
        EXPECT_EQ(windowsCommandLine(spec.program, spec.arguments),
                  "C:\\Windows\\system32\\cmd.exe /d /c .\\update-launcher.bat");
        // The relative script path resolves against this folder, so its name has to arrive
        // unchanged, without quotes or escapes.
        EXPECT_EQ(spec.workingDirectory, installPath);
        EXPECT_TRUE(spec.hidden);
        EXPECT_TRUE(spec.nullStdio);
    }
}

// Unlike the batch file, this script is named by its full path and gets no working directory. $0
// is then that path, so the closing rm finds the file from whatever directory sh runs in.
TEST(ShellHandOverScript, NamesItsFilesBesideItself) {
    const HandOverScript script = shellHandOverScript();
    EXPECT_STREQ(script.fileName, "update-launcher.sh");
    EXPECT_STREQ(script.interpreter, "sh");
    EXPECT_EQ(script.text.find('\r'), std::string::npos);
    // The rm line is 11 bytes with its newline, so a match at size - 11 puts it at the very end.
    EXPECT_EQ(script.text.rfind("rm -f \"$0\"\n"), script.text.size() - 11);

    const auto spec = handOverProcess(script, "/bin/sh", "/home/o'neil/50% & co/Quivex");
    EXPECT_EQ(spec.program, "/bin/sh");
    EXPECT_EQ(spec.arguments, std::vector<std::string>{"/home/o'neil/50% & co/Quivex/update-launcher.sh"});
    EXPECT_EQ(spec.workingDirectory, "");
    EXPECT_TRUE(spec.hidden);
    EXPECT_TRUE(spec.nullStdio);
}

TEST(ShortcutPowerShellScript, TemplateHas178FixedCharacters) {
    // Empty paths leave only the fixed text: 186 less two characters for each of the four paths is
    // 178.
    EXPECT_EQ(shortcutPowerShellScript({}).size(), 186u - 4 * 2);
}

// Two layers of quoting meet here. Each path sits in a single-quoted PowerShell string, where a
// quote is doubled: O'Neil becomes O''Neil. The whole script is then one argument, put in double
// quotes for its spaces. It holds no double quote itself, so backslashes stay single, even in
// 'C:\', where a single quote follows.
TEST(ShortcutPowerShellScript, CommandLineForAwkwardPaths) {
    const std::string powershell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    struct Case {
        ShortcutPaths paths;
        const char* commandLine;
    } cases[] = {
        {{"C:\\Users\\Ana Maria O'Neil\\Desktop\\QUIVEX.lnk",
          "C:\\Users\\Ana Maria O'Neil\\Documents\\Quivex\\Quivex-Launcher.exe",
          "C:\\Users\\Ana Maria O'Neil\\Documents\\Quivex",
          "C:\\Users\\Ana Maria O'Neil\\Documents\\Quivex\\quivex.ico"},
         "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -NoProfile -ExecutionPolicy Bypass "
         "-Command \"$ws = New-Object -ComObject WScript.Shell; "
         "$s = $ws.CreateShortcut('C:\\Users\\Ana Maria O''Neil\\Desktop\\QUIVEX.lnk'); "
         "$s.TargetPath = 'C:\\Users\\Ana Maria O''Neil\\Documents\\Quivex\\Quivex-Launcher.exe'; "
         "$s.WorkingDirectory = 'C:\\Users\\Ana Maria O''Neil\\Documents\\Quivex'; "
         "$s.IconLocation = 'C:\\Users\\Ana Maria O''Neil\\Documents\\Quivex\\quivex.ico,0'; "
         "$s.Description = 'Quivex'; $s.Save()\""},
        {{"C:\\Users\\50%&Jo\xC3\xA3o\\Desktop\\QUIVEX.lnk", "D:\\Q\\Quivex-Launcher.exe", "D:\\Q",
          "D:\\Q\\quivex.ico"},
         "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -NoProfile -ExecutionPolicy Bypass "
         "-Command \"$ws = New-Object -ComObject WScript.Shell; "
         "$s = $ws.CreateShortcut('C:\\Users\\50%&Jo\xC3\xA3o\\Desktop\\QUIVEX.lnk'); "
         "$s.TargetPath = 'D:\\Q\\Quivex-Launcher.exe'; $s.WorkingDirectory = 'D:\\Q'; "
         "$s.IconLocation = 'D:\\Q\\quivex.ico,0'; $s.Description = 'Quivex'; $s.Save()\""},
        // PowerShell also ends a single-quoted string at U+2018..U+201B.
        {{"C:\\Users\\O\xE2\x80\x99"
          "Brien''\\Desktop\\QUIVEX.lnk",
          "C:\\\xE2\x80\x98x\xE2\x80\x9B\\L.exe", "C:\\", "C:\\\xE2\x80\x9A.ico"},
         "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -NoProfile -ExecutionPolicy Bypass "
         "-Command \"$ws = New-Object -ComObject WScript.Shell; "
         "$s = $ws.CreateShortcut('C:\\Users\\O\xE2\x80\x99\xE2\x80\x99"
         "Brien''''\\Desktop\\QUIVEX.lnk'); "
         "$s.TargetPath = 'C:\\\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x9B\xE2\x80\x9B\\L.exe'; "
         "$s.WorkingDirectory = 'C:\\'; "
         "$s.IconLocation = 'C:\\\xE2\x80\x9A\xE2\x80\x9A.ico,0'; $s.Description = 'Quivex'; $s.Save()\""},
    };
    for (const Case& c : cases) {
        const auto spec = shortcutProcess(powershell, shortcutPowerShellScript(c.paths));
        EXPECT_EQ(windowsCommandLine(spec.program, spec.arguments), c.commandLine);
        EXPECT_TRUE(spec.hidden);
        EXPECT_TRUE(spec.nullStdio);
    }
}

TEST(QuotePowerShellSingle, LeavesOtherUnicodeAlone) {
    // These characters share the bytes E2 80 with the quotes that get doubled and differ only in
    // the third byte. The last sequence is cut off after E2 80, so it has no third byte to compare
    // and is copied as it is.
    EXPECT_EQ(quotePowerShellSingle("\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x94\xE2\x80"),
              "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x94\xE2\x80");
    // Only the inside of the string is produced; the surrounding quotes belong to the script's
    // template, so empty text stays empty.
    EXPECT_EQ(quotePowerShellSingle("'"), "''");
    EXPECT_EQ(quotePowerShellSingle(""), "");
}

TEST(DesktopEntry, QuotesPathsForExecAndEscapesValues) {
    const ShortcutPaths paths =
        shortcutPaths("/home/o'neil/Desktop", "/home/o'neil/50% $x \"q\" \\b/Jo\xC3\xA3o", "QUIVEX.desktop");
    EXPECT_EQ(paths.shortcutPath, "/home/o'neil/Desktop/QUIVEX.desktop");
    EXPECT_EQ(desktopEntry(paths),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quivex\n"
              "Comment=Quivex\n"
              "Exec=\"/home/o'neil/50%% \\\\$x \\\\\"q\\\\\" \\\\\\\\b/Jo\xC3\xA3o/Quivex-Launcher.exe\"\n"
              "Path=/home/o'neil/50% $x \"q\" \\\\b/Jo\xC3\xA3o\n"
              "Icon=/home/o'neil/50% $x \"q\" \\\\b/Jo\xC3\xA3o/quivex.ico\n"
              "Terminal=false\n");
}
