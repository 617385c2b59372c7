// Stands in for a launcher in the hand-over tests. The successor flavour
// starts the way a launcher does, by removing what a hand-over leaves behind
// beside it, then records that it ran in "successor-ran" there, with its own path.
#include "maintenance/hand_over.h"
#include "platform/files.h"
#include "platform/paths.h"

int main() {
#ifdef QUIVEX_FAKE_SUCCESSOR
    using namespace quivex;
    auto self = platform::executablePath();
    if (!self) return 1;
    const std::string folder = platform::parentPath(*self);
    maintenance::removeHandOverLeftovers(folder);
    const std::string marker = platform::joinPath(folder, "successor-ran");
    if (platform::writeWholeFile(marker + ".tmp", *self, 0644)) return 1;
    if (platform::renameReplacing(marker + ".tmp", marker)) return 1;
#endif
    return 0;
}
