#include <cstdio>
#include <string_view>

#include "tool/commands.h"

namespace {

struct Command {
    std::string_view name;
    int (*run)(const quivex::tool::Arguments&);
    std::string_view usage;
};

constexpr Command kCommands[] = {
    {"parse", quivex::tool::runParse, "parse version|launcher|manifest|config FILE"},
    {"fetch", quivex::tool::runFetch,
     "fetch version|manifest|launcher --base-url URL [--ca-file PEM] [--public-key FILE...]"},
    {"download", quivex::tool::runDownload, "download URL DEST [--ca-file PEM]"},
    {"hash", quivex::tool::runHash, "hash FILE"},
    {"verify", quivex::tool::runVerify, "verify INSTALL_DIR MANIFEST_FILE"},
    {"extract", quivex::tool::runExtract, "extract ZIP DEST"},
    {"mirror", quivex::tool::runMirror, "mirror INSTALL_DIR"},
    {"install", quivex::tool::runInstall,
     "install INSTALL_DIR --base-url URL [--ca-file PEM] [--public-key FILE...] [--plan]"},
    {"keygen", quivex::tool::runKeygen,
     "keygen KEYFILE [--passphrase-file FILE | --unencrypted] [--public-key PUBFILE]"},
    {"publish", quivex::tool::runPublish,
     "publish CLIENT_DIR VERSION OUT --package-url URL [--changelog TEXT] [--launcher EXE]\n"
     "          [--key SECRET_KEY [--passphrase-file FILE]] [--serial N] [--valid-for DAYS]"},
    {"verify-release", quivex::tool::runVerifyRelease, "verify-release DIR --public-key FILE [--public-key FILE...]"},
};

int usage() {
    std::fputs("usage:\n", stderr);
    for (const Command& command : kCommands) {
        std::fprintf(stderr, "  quivex-tool %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
    }
    return quivex::tool::kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view name = argv[1];
    for (const Command& command : kCommands) {
        if (command.name == name) return command.run(quivex::tool::Arguments(argv + 2, argv + argc));
    }
    return usage();
}
