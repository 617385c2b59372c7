/*
 * Decides whether the running launcher is outdated and, if so, downloads the successor and starts
 * the hand-over. Each step needs the one before it, and the first that fails ends the update with
 * false.
 */
#include "maintenance/self_update.h"

#include "build_config.h"
#include "maintenance/hand_over.h"
#include "maintenance/launcher_files.h"
#include "maintenance/running_launcher.h"
#include "maintenance/successor_download.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/fetch.h"
#include "store/file_hash.h"

namespace quivex::maintenance {

bool checkLauncherUpdate(const std::string &installPath, const StatusSink &setStatus) {
    if (build::isTestBuild()) return false;
    auto published = service::getRemoteLauncherInfo();
    if (!published) return false;
    auto running = runningLauncherPath();
    if (!running) return false;
    // The digest is taken from the file that is running, which need not be the one in installPath.
    auto runningHash = store::hashFileSHA256(*running);
    // Exact comparison: a digest in capitals or with blanks never matches.
    if (!runningHash || *runningHash == published->Hash) return false;

    setStatus("Atualizando launcher...");
    const std::string newPath = platform::joinPath(installPath, kSuccessorFileName);
    // The verified successor must be in place before the script starts, since the script moves
    // that file.
    if (!downloadVerifiedSuccessor(newPath, published->Hash)) return false;
    if (!startHandOver(installPath)) {
        // Ending now would leave the player with no launcher starting.
        (void)platform::removeFile(newPath);
        return false;
    }
    return true;
}

}  // namespace quivex::maintenance
