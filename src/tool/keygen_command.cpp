/*
 * Makes a release key pair and writes it as two files. The options, the existing files and the
 * passphrase are dealt with before a key is generated, and the secret text is encoded before
 * anything is written. A failure in any of those steps therefore leaves no new file behind.
 */
#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/passphrase.h"
#include "signing/minisign.h"
#include "tool/commands.h"
#include "tool/key_files.h"
#include "tool/tool_options.h"

namespace quivex::tool {
namespace {

constexpr const char* kSynopsis = "keygen KEYFILE [--passphrase-file FILE | --unencrypted] [--public-key PUBFILE]";
// Read and write for the owner only; checkPrivateFile refuses a secret key that is open to others
// when it is read back.
constexpr unsigned kSecretKeyPermissions = 0600;

// Asked twice on the terminal, so a typing mistake does not lock the key away.
Result<std::string> newPassphrase(const std::string& passphraseFile) {
    auto first = passphraseSource(passphraseFile)();
    if (!first) return first;
    // Stands before the return for files, so an empty first line in a passphrase file is refused
    // as well.
    if (first->empty()) return Error{"an empty passphrase protects nothing (use --unencrypted on purpose)"};
    if (!passphraseFile.empty()) return first;
    auto again = platform::readPassphraseFromTerminal("Passphrase again: ");
    if (!again) return again;
    if (*again != *first) return Error{"the passphrases differ"};
    return first;
}

}  // namespace

int runKeygen(const Arguments& args) {
    Arguments rest = args;
    const bool unencrypted = takeFlag(rest, "unencrypted");
    const auto parsed = parseArguments(rest, {"passphrase-file", "public-key"});
    // This runs before the usage check, so parsed may hold nothing and is tested first.
    const std::string passphraseFile = passphraseFileOption(parsed ? parsed->option("passphrase-file") : "");
    // The conflict test looks at the option itself, not at passphraseFile, which the environment
    // may have filled. So --unencrypted still works where QUIVEX_PASSPHRASE_FILE is set.
    if (!parsed || parsed->positional.size() != 1 || (unencrypted && !parsed->option("passphrase-file").empty())) {
        return usageError(kSynopsis);
    }
    const std::string secretPath = parsed->positional[0];
    // By default "release.key" gets its public half in "release.key.pub".
    const std::string publicPath = parsed->option("public-key").empty() ? secretPath + ".pub" : parsed->option("public-key");
    // A key is never replaced by accident: releases signed with it could no longer be followed by the launcher.
    if (platform::fileStatus(secretPath) || platform::fileStatus(publicPath)) {
        std::fprintf(stderr, "quivex-tool keygen: %s or %s exists already\n", secretPath.c_str(), publicPath.c_str());
        return 1;
    }
    // Left without a value under --unencrypted, which is how encodeSecretKey learns that there is
    // no passphrase.
    std::optional<std::string> passphrase;
    if (!unencrypted) {
        auto read = newPassphrase(passphraseFile);
        if (!read) {
            std::fprintf(stderr, "quivex-tool keygen: %s\n", read.error().message.c_str());
            return 1;
        }
        passphrase = std::move(read.value());
    }
    const signing::SecretKey key = signing::generateSecretKey();
    const std::string secretText = signing::encodeSecretKey(key, passphrase);
    if (passphrase) std::fill(passphrase->begin(), passphrase->end(), '\0');
    // An empty text means the encoding failed. Without this test an empty key file would be
    // written and reported as a key.
    if (secretText.empty()) {
        std::fputs("quivex-tool keygen: cannot encrypt the key (not enough memory?)\n", stderr);
        return 1;
    }
    if (auto error = platform::writeWholeFile(secretPath, secretText, kSecretKeyPermissions)) {
        std::fprintf(stderr, "quivex-tool keygen: %s\n", error->message.c_str());
        return 1;
    }
    // If this write fails, the secret file is already in place, and a new run with the same path
    // stops at the existence test.
    if (auto error = platform::writeWholeFile(publicPath, signing::encodePublicKey(key.publicKey()), 0644)) {
        std::fprintf(stderr, "quivex-tool keygen: %s\n", error->message.c_str());
        return 1;
    }
    std::printf("secret key: %s\npublic key: %s (key id %s)\n", secretPath.c_str(), publicPath.c_str(),
                signing::keyIdText(key.id).c_str());
    return 0;
}

}  // namespace quivex::tool
