/*
 * Builds the text of the desktop shortcut for both platforms without touching the disk.
 * shortcutPaths() gathers the paths, which then go either into a PowerShell command run through
 * shortcutProcess() or into a desktop entry. Each path is quoted for the syntax that receives it,
 * so special characters in a folder name stay part of the name.
 */
#include "maintenance/shortcut_text.h"

#include "maintenance/launcher_files.h"
#include "platform/paths.h"

namespace quivex::maintenance {
namespace {

// Five pieces enclose four values. Each value lands between single quotes, which is why it must be
// quoted first.
constexpr std::string_view kPowerShellTemplate[] = {
    "$ws = New-Object -ComObject WScript.Shell; $s = $ws.CreateShortcut('",
    "'); $s.TargetPath = '",
    "'; $s.WorkingDirectory = '",
    "'; $s.IconLocation = '",
    ",0'; $s.Description = 'Quivex'; $s.Save()",
};

// Length of the single-quote character starting at `text[i]`: "'" or one of
// U+2018..U+201B in UTF-8; 0 for anything else.
std::size_t singleQuoteLength(std::string_view text, std::size_t i) {
    if (text[i] == '\'') return 1;
    // Near the end of the text substr() returns fewer bytes and the comparison fails; the size
    // check then covers the third byte.
    if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size()) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the range test
        // without this cast.
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last >= 0x98 && last <= 0x9B) return 3;
    }
    return 0;
}

// A desktop-entry string value: backslash and control characters escaped.
std::string escapeEntryValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    // Blanks before a value are skipped by readers of the entry, so a leading one is written as
    // "\s". Later blanks can stay.
    if (!out.empty() && out[0] == ' ') out.replace(0, 1, "\\s");
    return out;
}

// One Exec argument: always quoted, with the characters that stay special
// inside quotes escaped, and "%" doubled so it is no field code.
std::string quoteExecArgument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        // The file name "a$b" becomes "a\$b" within the quotes, and "50%" becomes "50%%".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

ShortcutPaths shortcutPaths(const std::string& desktop, const std::string& installPath,
                            std::string_view shortcutName) {
    return {platform::joinPath(desktop, shortcutName), platform::joinPath(installPath, kLauncherFileName),
            installPath, platform::joinPath(installPath, kIconFileName)};
}

std::string quotePowerShellSingle(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t quote = singleQuoteLength(text, i);
        // A quote is added here and again below, so "O'Neil" becomes "O''Neil". A typographic
        // quote is repeated as its whole three bytes.
        if (quote > 0) out.append(text.substr(i, quote));
        const std::size_t length = quote > 0 ? quote : 1;
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string shortcutPowerShellScript(const ShortcutPaths& paths) {
    // The order must match the gaps in the template: link file, target, working directory, icon.
    const std::string* values[] = {&paths.shortcutPath, &paths.launcherFullPath, &paths.clientDir,
                                   &paths.iconPath};
    std::string script(kPowerShellTemplate[0]);
    for (std::size_t i = 0; i < 4; ++i) {
        script += quotePowerShellSingle(*values[i]);
        script += kPowerShellTemplate[i + 1];
    }
    return script;
}

platform::ProcessSpec shortcutProcess(const std::string& powershellPath, const std::string& psScript) {
    platform::ProcessSpec spec;
    spec.program = powershellPath;
    spec.arguments = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", psScript};
    spec.hidden = true;
    spec.nullStdio = true;
    return spec;
}

// The Exec value is escaped twice, first as a quoted argument and then as an entry string, because
// a reader undoes both layers. One backslash in the launcher's path therefore becomes four, while
// in Path and Icon it becomes two.
std::string desktopEntry(const ShortcutPaths& paths) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quivex\n"
           "Comment=Quivex\n"
           "Exec=" +
           escapeEntryValue(quoteExecArgument(paths.launcherFullPath)) +
           "\n"
           "Path=" +
           escapeEntryValue(paths.clientDir) +
           "\n"
           "Icon=" +
           escapeEntryValue(paths.iconPath) +
           "\n"
           "Terminal=false\n";
}

}  // namespace quivex::maintenance
