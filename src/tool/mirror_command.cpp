/*
 * Runs the asset mirroring on one installation and prints its messages; the exit code is 0 once
 * the call returns.
 */
#include <cstdio>

#include "store/asset_mirror.h"
#include "tool/commands.h"

namespace quivex::tool {

int runMirror(const Arguments& args) {
    if (args.size() != 1) return usageError("mirror INSTALL_DIR");
    store::replicateOTCAssets(args[0], [](const std::string& message) { std::printf("%s\n", message.c_str()); });
    return 0;
}

}  // namespace quivex::tool
