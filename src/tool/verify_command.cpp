/*
 * Compares an installed client folder with a manifest file and reports the problems, as lines of
 * text or, with --json, as one object. The manifest is read and parsed before the folder is looked
 * at, so an unusable one ends the run with a message on stderr and no report.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "documents/documents.h"
#include "platform/files.h"
#include "store/integrity.h"
#include "tool/commands.h"
#include "tool/key_files.h"

namespace quivex::tool {

// Exit 0: no problem; 1: problems listed on stdout, or the manifest cannot be used; 2: wrong usage.
int runVerify(const Arguments& args) {
    Arguments rest = args;
    // Taken out first, so the count below sees the two paths alone.
    const bool json = takeFlag(rest, "json");
    if (rest.size() != 2) return usageError("verify INSTALL_DIR MANIFEST_FILE [--json]");
    auto content = platform::readWholeFile(rest[1]);
    if (!content) {
        std::fprintf(stderr, "quivex-tool verify: %s\n", content.error().message.c_str());
        return 1;
    }
    auto manifest = documents::parseManifest(*content);
    if (!manifest) {
        std::fprintf(stderr, "quivex-tool verify: %s\n", manifest.error().message.c_str());
        return 1;
    }
    const auto problems = store::checkIntegrity(rest[0], *manifest);
    if (json) {
        // Problem texts that are not valid UTF-8 are patched rather than making dump throw.
        const nlohmann::ordered_json out = {{"ok", problems.empty()}, {"problems", problems}};
        std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    } else {
        for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
    }
    return problems.empty() ? 0 : 1;
}

}  // namespace quivex::tool
