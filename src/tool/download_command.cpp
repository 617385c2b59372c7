#include <cstdio>

#include "tool/commands.h"

namespace quivex::tool {

int runDownload(const Arguments&) {
    std::fputs("not yet available\n", stderr);
    return kUsageError;
}

}  // namespace quivex::tool
