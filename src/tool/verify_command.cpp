#include <cstdio>

#include "platform/files.h"
#include "documents/documents.h"
#include "store/integrity.h"
#include "tool/commands.h"

namespace quivex::tool {

// Exit 0: no problem; 1: problems listed on stdout; 2: the manifest cannot be used.
int runVerify(const Arguments& args) {
    if (args.size() != 2) return usageError("verify INSTALL_DIR MANIFEST_FILE");
    auto content = platform::readWholeFile(args[1]);
    if (!content) {
        std::fprintf(stderr, "%s\n", content.error().message.c_str());
        return 2;
    }
    auto manifest = documents::parseManifest(*content);
    if (!manifest) {
        std::fprintf(stderr, "%s\n", manifest.error().message.c_str());
        return 2;
    }
    const auto problems = store::checkIntegrity(args[0], *manifest);
    for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
    return problems.empty() ? 0 : 1;
}

}  // namespace quivex::tool
