#pragma once
// quivex-tool's subcommands. Each gets the arguments after its own name and
// returns the process exit code: 0 done, 1 refused or failed, 2 wrong usage.

#include <cstdio>
#include <string>
#include <vector>

namespace quivex::tool {

using Arguments = std::vector<std::string>;

inline constexpr int kUsageError = 2;

// Prints "usage: quivex-tool SYNOPSIS" and gives kUsageError.
inline int usageError(const char* synopsis) {
    std::fprintf(stderr, "usage: quivex-tool %s\n", synopsis);
    return kUsageError;
}

int runParse(const Arguments& args);     // parse version|launcher|manifest|config FILE
int runDownload(const Arguments& args);  // download URL DEST [--ca-file PEM]
int runFetch(const Arguments& args);     // fetch version|manifest|launcher --base-url URL [--ca-file PEM] [--public-key FILE]
int runHash(const Arguments& args);      // hash FILE
int runChunk(const Arguments& args);     // chunk FILE
int runVerify(const Arguments& args);    // verify INSTALL_DIR MANIFEST_FILE
int runExtract(const Arguments& args);   // extract ZIP DEST
int runMirror(const Arguments& args);    // mirror INSTALL_DIR
int runInstall(const Arguments& args);   // install INSTALL_DIR --base-url URL [--ca-file PEM] [--public-key FILE] [--plan]
int runKeygen(const Arguments& args);    // keygen KEYFILE [--passphrase-file FILE | --unencrypted]
int runPublish(const Arguments& args);   // publish CLIENT_DIR VERSION OUT --package-url URL [...]
int runVerifyRelease(const Arguments& args);  // verify-release DIR --public-key FILE
int runPromote(const Arguments& args);        // promote RELEASE_DIR LIVE_DIR --public-key FILE

}  // namespace quivex::tool
