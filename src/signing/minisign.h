#pragma once
// minisign's key and signature files (Ed25519), so releases can be signed and
// checked with Debian's `minisign` as well as with quivex-tool.
//
// Public key:  "untrusted comment: ..." then base64("Ed" | key id (8) | public key (32)).
// Secret key:  "untrusted comment: ..." then base64("Ed" | kdf "Sc" or 00 00 | "B2" |
//              salt (32) | opslimit (8, LE) | memlimit (8, LE) |
//              key id (8) | secret key (64) | checksum (32)); with "Sc" the last
//              104 bytes are XORed with scrypt(passphrase, salt); the checksum is
//              BLAKE2b-256("Ed" | key id | secret key).
// Signature:   "untrusted comment: ..." / base64(algorithm | key id | signature (64)) /
//              "trusted comment: TEXT" / base64(signature over signature (64) | TEXT).
//              Algorithm "ED" signs BLAKE2b-512 of the file, "Ed" the file itself.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quivex::signing {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};
};

// Wiped when destroyed.
struct SecretKey {
    KeyId id{};
    std::array<unsigned char, 64> key{};  // libsodium's form: seed then public key

    SecretKey() = default;
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();

    PublicKey publicKey() const;
};

// The key id as minisign prints it: 16 hex digits, most significant first.
std::string keyIdText(const KeyId& id);

// Every public key in `text`: a minisign .pub file, several of them one after
// another, or bare base64 lines. Comment lines are skipped. An empty text
// gives no keys; a line that is not a key gives an error that names the line
// by number, never its content, and says so when the line is a secret key.
Result<std::vector<PublicKey>> parsePublicKeys(std::string_view text);
std::string encodePublicKey(const PublicKey& key);

SecretKey generateSecretKey();

// Asked only when the key is encrypted; an error ends the reading.
using PassphraseSource = std::function<Result<std::string>()>;

Result<SecretKey> parseSecretKey(std::string_view text, const PassphraseSource& passphrase);

// minisign's own cost for the key derivation (about 1 GiB of memory).
struct KdfCost {
    unsigned long long opslimit = 33554432ULL;
    std::size_t memlimit = 1073741824U;
};
// Unencrypted without a passphrase.
std::string encodeSecretKey(const SecretKey& key, const std::optional<std::string>& passphrase,
                            KdfCost cost = {});

// A detached signature of `message` in the prehashed form.
std::string signMessage(const SecretKey& key, std::string_view message, std::string_view trustedComment);

struct VerifiedSignature {
    std::string trustedComment;
    KeyId key{};  // the key whose signature was accepted
};

// Checks a detached signature file (either form) of `message`. The file may
// hold several signatures one after another, each as minisign writes one, so
// a document can be signed by an old and a new key while keys rotate;
// `minisign -V` reads only the first. Accepted when one signature by one of
// `keys` holds.
Result<VerifiedSignature> verifySignature(std::string_view message, std::string_view signatureText,
                                          const std::vector<PublicKey>& keys);

// Every signature in a signature file, in order, unchecked: who says they
// signed and what their trusted comment says. None when the file is malformed.
struct SignatureClaim {
    KeyId key{};
    std::string trustedComment;
};
std::vector<SignatureClaim> signatureClaims(std::string_view signatureText);

}  // namespace quivex::signing
