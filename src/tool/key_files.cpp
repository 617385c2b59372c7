/*
 * Holds the key handling that several commands share. Options are first taken out of the caller's
 * argument list; secret keys then pass a permission check and get a passphrase source that asks
 * only when called. Public keys from several files are joined into one list, which
 * applyPublicKeyOptions puts into the process-wide release trust.
 */
#include "tool/key_files.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/passphrase.h"
#include "service/release_trust.h"

namespace quivex::tool {

std::vector<std::string> takeRepeatedOption(Arguments& args, const std::string& name) {
    std::vector<std::string> values;
    const std::string flag = "--" + name;
    // The index advances only when nothing was erased, because erasing moves the next argument
    // into place i. With name "k", the list "--k a x --k b" gives the values a and b and leaves x.
    // A flag at the very end has no value and stays in args.
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == flag && i + 1 < args.size()) {
            values.push_back(args[i + 1]);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else {
            ++i;
        }
    }
    return values;
}

// Takes out the first match only; a repeated flag stays in args for the later parsing.
bool takeFlag(Arguments& args, const std::string& name) {
    const auto found = std::find(args.begin(), args.end(), "--" + name);
    if (found == args.end()) return false;
    args.erase(found);
    return true;
}

// A failed permission query is refused just like an open file; only a clear "not open" gives
// nullopt.
MaybeError checkPrivateFile(const std::string& path, const std::string& what) {
    auto open = platform::openToOtherUsers(path);
    if (!open) return Error{"cannot read the " + what + " " + path + ": " + open.error().message};
    if (*open) {
        return Error{"the " + what + " " + path + " can be read or written by other users; mend it with: chmod 600 " +
                     path};
    }
    return std::nullopt;
}

std::string passphraseFileOption(const std::string& given) {
    return given.empty() ? platform::environmentValue("QUIVEX_PASSPHRASE_FILE") : given;
}

signing::PassphraseSource passphraseSource(const std::string& passphraseFile) {
    if (passphraseFile.empty()) {
        return [] { return platform::readPassphraseFromTerminal("Passphrase of the secret key: "); };
    }
    // The path is captured by value because the source outlives this call. The permission check
    // runs at each use, right before the file is read.
    return [passphraseFile]() -> Result<std::string> {
        if (auto error = checkPrivateFile(passphraseFile, "passphrase file")) return *error;
        auto content = platform::readWholeFile(passphraseFile);
        if (!content) return Error{"cannot read the passphrase file: " + content.error().message};
        // Without a newline, find gives npos and substr keeps the whole content. "abc\r\ndef"
        // gives "abc", and an empty file gives an empty passphrase rather than an error.
        std::string line = content->substr(0, content->find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    };
}

Result<signing::SecretKey> readSecretKey(const std::string& path, const std::string& passphraseFile) {
    if (auto error = checkPrivateFile(path, "secret key")) return *error;
    auto text = platform::readWholeFile(path);
    if (!text) return Error{"cannot read the secret key " + path + ": " + text.error().message};
    return signing::parseSecretKey(*text, passphraseSource(passphraseFile));
}

Result<std::vector<signing::PublicKey>> readPublicKeys(const std::vector<std::string>& paths) {
    std::vector<signing::PublicKey> all;
    for (const std::string& path : paths) {
        auto text = platform::readWholeFile(path);
        if (!text) return Error{"cannot read " + path + ": " + text.error().message};
        auto keys = signing::parsePublicKeys(*text);
        if (!keys) return Error{path + ": " + keys.error().message};
        if (keys->empty()) return Error{path + ": no public key"};
        all.insert(all.end(), keys->begin(), keys->end());
    }
    return all;
}

bool applyPublicKeyOptions(const char* command, const std::vector<std::string>& paths, const std::string& installPath) {
    if (paths.empty()) return true;
    auto keys = readPublicKeys(paths);
    if (!keys) {
        std::fprintf(stderr, "quivex-tool %s: %s\n", command, keys.error().message.c_str());
        return false;
    }
    // Reached only after every file was read and parsed, so one bad file leaves the trust settings
    // as they were.
    service::setReleaseTrust({true, std::move(keys.value()), installPath});
    return true;
}

}  // namespace quivex::tool
