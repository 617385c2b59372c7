/*
 * Writes the icon bytes built into the program to the installation folder, with their length taken
 * from icoData_size and a failed write ignored.
 */
#include <string_view>

#include "maintenance/desktop.h"
#include "maintenance/launcher_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/embedded_icon.h"

namespace quivex::maintenance {

void writeIconFile(const std::string& installPath) {
    const std::string_view icon(reinterpret_cast<const char*>(icoData), icoData_size);
    (void)platform::writeWholeFile(platform::joinPath(installPath, kIconFileName), icon, 0644);
}

}  // namespace quivex::maintenance
