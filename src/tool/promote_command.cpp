/*
 * Runs the promote command: it parses the arguments, loads the public keys, has the release folder
 * verified and then copied live, and prints a line for each step. Verification has to come before
 * promoteRelease, because that call changes the live folder. A failure in any of these stages
 * returns before the next one starts.
 */
#include <cstdio>

#include "tool/commands.h"
#include "tool/key_files.h"
#include "tool/release_promotion.h"
#include "tool/release_verification.h"

namespace quivex::tool {
namespace {

constexpr const char* kSynopsis = "promote RELEASE_DIR LIVE_DIR --public-key FILE... | --unsigned";

}  // namespace

int runPromote(const Arguments& args) {
    Arguments rest = args;
    const bool unsignedRelease = takeFlag(rest, "unsigned");
    const auto keyFiles = takeRepeatedOption(rest, "public-key");
    // Exactly one mode must be chosen: with neither a key nor --unsigned both sides are true, with
    // both given both are false, and either way the usage is shown.
    if (rest.size() != 2 || rest[0].starts_with("--") || rest[1].starts_with("--") ||
        keyFiles.empty() == !unsignedRelease) {
        return usageError(kSynopsis);
    }
    std::vector<signing::PublicKey> keys;
    if (!keyFiles.empty()) {
        auto read = readPublicKeys(keyFiles);
        if (!read) {
            std::fprintf(stderr, "quivex-tool promote: %s\n", read.error().message.c_str());
            return 1;
        }
        keys = std::move(read.value());
    }
    if (auto error = verifyReleaseFolder(rest[0], keys)) {
        std::fprintf(stderr, "quivex-tool promote: refused: %s\n", error->message.c_str());
        return 1;
    }
    auto steps = promoteRelease(rest[0], rest[1]);
    if (!steps) {
        std::fprintf(stderr, "quivex-tool promote: %s\n", steps.error().message.c_str());
        return 1;
    }
    for (const PromotionStep& step : *steps) {
        std::printf("%s %s\n", step.copied ? "live     " : "unchanged", step.file.c_str());
    }
    return 0;
}

}  // namespace quivex::tool
