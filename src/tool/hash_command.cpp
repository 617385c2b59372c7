#include <cstdio>

#include "tool/commands.h"

namespace quivex::tool {

int runHash(const Arguments&) {
    std::fputs("not yet available\n", stderr);
    return kUsageError;
}

}  // namespace quivex::tool
