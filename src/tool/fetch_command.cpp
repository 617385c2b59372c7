/*
 * Fetches one published document through the launcher's service code and prints its record. The
 * endpoint and the optional public keys are process-wide settings, so runFetch puts both in place
 * before it calls a getter. It then pairs the getter with the encoder for the same record type,
 * and printOrFail turns the result into output and an exit code.
 */
#include <cstdio>

#include "service/fetch.h"
#include "service/service_settings.h"
#include "tool/commands.h"
#include "tool/key_files.h"
#include "tool/tool_options.h"

namespace quivex::tool {
namespace {

// Prints the record as `quivex-tool parse` does: one line of compact JSON.
template <class Record>
int printOrFail(const Result<Record>& record, std::string (*encode)(const Record&)) {
    if (!record) {
        std::fprintf(stderr, "quivex-tool fetch: %s\n", record.error().message.c_str());
        return 1;
    }
    const std::string line = encode(*record) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // The bytes may still sit in stdio's buffer, so a full disk can first show up here.
    if (std::fflush(stdout) != 0) {
        std::fputs("quivex-tool fetch: cannot write the output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int runFetch(const Arguments& args) {
    Arguments rest = args;
    const auto keyFiles = takeRepeatedOption(rest, "public-key");
    const auto parsed = parseArguments(rest, {"base-url", "ca-file"});
    // Stays empty when parsing failed or there is not exactly one positional. The test below then
    // succeeds on kind alone and short-circuits, so an empty parsed is not dereferenced.
    const std::string kind = parsed && parsed->positional.size() == 1 ? parsed->positional[0] : "";
    if ((kind != "version" && kind != "manifest" && kind != "launcher") ||
        parsed->option("base-url").empty()) {
        std::fputs("usage: quivex-tool fetch version|manifest|launcher --base-url URL [--ca-file PEM] "
                   "[--public-key FILE...]\n",
                   stderr);
        return kUsageError;
    }
    service::setServiceEndpoint({parsed->option("base-url"), parsed->option("ca-file")});
    if (!applyPublicKeyOptions("fetch", keyFiles, "")) return 1;
    if (kind == "version") return printOrFail(service::getRemoteVersion(), documents::encodeVersionInfo);
    if (kind == "manifest") return printOrFail(service::getManifest(), documents::encodeManifest);
    return printOrFail(service::getRemoteLauncherInfo(), documents::encodeLauncherInfo);
}

}  // namespace quivex::tool
