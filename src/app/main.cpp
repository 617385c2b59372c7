// The window arrives with the launcher shell; until then the launcher only
// resolves where it would install.
#include <cstdio>

#include "store/state_files.h"

int main() {
    std::printf("%s\n", quivex::store::getInstallPath().c_str());
    return 0;
}
