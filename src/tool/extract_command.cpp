#include <cstdio>

#include "platform/files.h"
#include "store/extract.h"
#include "tool/commands.h"

namespace quivex::tool {

int runExtract(const Arguments& args) {
    if (args.size() != 2) return usageError("extract ZIP DEST");
    // The containment test compares against an absolute destination, as the launcher passes.
    auto dest = platform::absolutePath(args[1]);
    MaybeError error = dest ? store::extractZip(args[0], *dest) : MaybeError(dest.error());
    if (!error) return 0;
    std::fprintf(stderr, "%s\n", error->message.c_str());
    return 1;
}

}  // namespace quivex::tool
