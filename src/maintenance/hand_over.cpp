/*
 * Puts the hand-over script into the installation folder and starts it, or clears away what an
 * earlier hand-over left there. Starting is all or nothing: a failure at any step removes the
 * script and returns false, and the caller still has to deal with the successor file.
 */
#include "maintenance/hand_over.h"

#include "maintenance/hand_over_script.h"
#include "maintenance/launcher_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quivex::maintenance {
namespace {

constexpr unsigned kScriptPermissions = 0644;

}  // namespace

bool startHandOver(const std::string& installPath) {
    const HandOverScript script = nativeHandOverScript();
    const std::string scriptPath = platform::joinPath(installPath, script.fileName);
    // The platform calls return an optional error, so a true condition here means the write
    // failed, perhaps with part of the script on disk.
    if (platform::writeWholeFile(scriptPath, script.text, kScriptPermissions)) {
        (void)platform::removeFile(scriptPath);
        return false;
    }
    const std::string interpreter = platform::findProgramOnPath(script.interpreter);
    if (interpreter.empty() ||
        platform::startProcess(handOverProcess(script, interpreter, installPath)).has_value()) {
        (void)platform::removeFile(scriptPath);
        return false;
    }
    return true;
}

void removeHandOverLeftovers(const std::string& installPath) {
    // Both script names are tried on every platform.
    for (const char* name : {kOldLauncherFileName, kSuccessorFileName, kBatchScriptName, kShellScriptName}) {
        (void)platform::removeFile(platform::joinPath(installPath, name));
    }
    // A launcher copy cut short by the end of the process.
    (void)platform::removeFile(
        platform::joinPath(installPath, std::string(kLauncherFileName) + kPartialCopySuffix));
}

}  // namespace quivex::maintenance
