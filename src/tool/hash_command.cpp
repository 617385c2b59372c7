#include <cstdio>

#include "store/file_hash.h"
#include "tool/commands.h"

namespace quivex::tool {

// Only the digest goes to stdout, so a script can take the line as it is; errors go to stderr.
int runHash(const Arguments& args) {
    if (args.size() != 1) return usageError("hash FILE");
    auto digest = store::hashFileSHA256(args[0]);
    if (!digest) {
        std::fprintf(stderr, "%s\n", digest.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", digest->c_str());
    return 0;
}

}  // namespace quivex::tool
