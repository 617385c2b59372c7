#pragma once
// Key files for quivex-tool's release commands, and the passphrase that
// protects a secret key: from the terminal, or from the first line of a file
// (--passphrase-file), never from the command line.

#include <optional>
#include <string>
#include <vector>

#include "signing/minisign.h"
#include "tool/commands.h"
#include "util/result.h"

namespace quivex::tool {

// Removes every "--NAME VALUE" pair from `args` and gives the values.
std::vector<std::string> takeRepeatedOption(Arguments& args, const std::string& name);
// Removes "--NAME" from `args`; true when it was there.
bool takeFlag(Arguments& args, const std::string& name);

// Refuses a secret key or passphrase file that other users may read or
// write, naming the chmod that mends it.
MaybeError checkPrivateFile(const std::string& path, const std::string& what);

// --passphrase-file's value, or QUIVEX_PASSPHRASE_FILE's when it is not given
// (a CI sets it once; the passphrase itself is never in the environment).
std::string passphraseFileOption(const std::string& given);

// The passphrase source for a secret key: the file's first line, or the terminal.
signing::PassphraseSource passphraseSource(const std::string& passphraseFile);

Result<signing::SecretKey> readSecretKey(const std::string& path, const std::string& passphraseFile);

// All the keys of all the files; an error when a file holds none.
Result<std::vector<signing::PublicKey>> readPublicKeys(const std::vector<std::string>& paths);

// With --public-key files, the process then behaves as a launcher built with
// those keys; `installPath` keeps the accepted serials (empty: none kept).
// Prints the error and gives false when a file cannot be read.
bool applyPublicKeyOptions(const char* command, const std::vector<std::string>& paths, const std::string& installPath);

}  // namespace quivex::tool
