/*
 * Reads, writes and checks minisign key and signature texts with libsodium. Parsing splits text
 * into line views, decodes base64 to an exact byte count and copies fields from fixed offsets, so
 * the length test made while decoding is what keeps the later indexing in bounds. Signing hashes
 * the message, signs the digest, then signs that signature together with the trusted comment.
 * Verifying picks a key by id and repeats both checks before it hands the comment back.
 */
#include "signing/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace quivex::signing {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kSaltBytes = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr std::size_t kChecksumBytes = 32;
// The block that the passphrase stream covers: key id, secret key and checksum, 8 + 64 + 32 = 104
// bytes.
constexpr std::size_t kKeynumBytes = 8 + 64 + kChecksumBytes;
// Adds up to 158 bytes. The order fixes the offsets used below: salt at 6, opslimit at 38,
// memlimit at 46, key number block at 54.
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + kSaltBytes + 8 + 8 + kKeynumBytes;
// A key file asking for more than this is damaged, not careful.
constexpr unsigned long long kMaxMemlimit = 1ULL << 33;
constexpr std::size_t kSignatureLines = 4;
// More signatures than keys anyone rotates through is not a signature file.
constexpr std::size_t kMaxSignatures = 8;

bool sodiumReady() {
    // The static runs sodium_init once, even with several threads calling, and keeps the outcome.
    // A repeated initialisation returns 1, so only a negative result counts as failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string toBase64(const unsigned char* data, std::size_t size) {
    // The length macro includes the terminating zero that libsodium writes, so the string is cut
    // back to its text afterwards.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Succeeds only when the whole text decodes to exactly `expected` bytes. The spare byte lets a
// result one byte too long decode and then fail the length test; anything longer fails inside
// libsodium. As no end pointer is passed, trailing characters that are not base64 are an error
// too.
std::optional<Bytes> fromBase64(std::string_view text, std::size_t expected) {
    Bytes out(expected + 1);
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != expected) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The views point into `text` and must not outlive it. Blank lines are kept as empty views, but a
// final newline adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// Reads two bytes without a bounds test, so callers pass buffers whose length fromBase64 has
// already fixed.
bool hasTag(const Bytes& bytes, std::size_t at, const char* tag) {
    return bytes[at] == static_cast<unsigned char>(tag[0]) && bytes[at + 1] == static_cast<unsigned char>(tag[1]);
}

// Goes from the last byte to the first, so the first ends up lowest: 00 01 followed by six zero
// bytes gives 256.
std::uint64_t readLittleEndian(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

void writeLittleEndian(unsigned char* p, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::array<unsigned char, kChecksumBytes> checksumOf(const SecretKey& key) {
    Bytes input = {'E', 'd'};
    input.insert(input.end(), key.id.begin(), key.id.end());
    input.insert(input.end(), key.key.begin(), key.key.end());
    std::array<unsigned char, kChecksumBytes> sum{};
    crypto_generichash(sum.data(), sum.size(), input.data(), input.size(), nullptr, 0);
    // The input holds a copy of the secret key, so it is wiped before its memory is released.
    sodium_memzero(input.data(), input.size());
    return sum;
}

// XORs the key number block with scrypt(passphrase, salt).
bool applyKdf(unsigned char* keynum, const std::string& passphrase, const unsigned char* salt,
              unsigned long long opslimit, std::size_t memlimit) {
    std::array<unsigned char, kKeynumBytes> stream{};
    // XOR undoes itself, so this one function both encrypts and decrypts. When scrypt fails, for
    // example for lack of memory, the block is left untouched.
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), passphrase.data(), passphrase.size(), salt,
                                           opslimit, memlimit) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < kKeynumBytes; ++i) keynum[i] ^= stream[i];
    sodium_memzero(stream.data(), stream.size());
    return true;
}

// Takes the first line that is neither blank nor an untrusted comment and ignores what follows.
// With no such line the empty result later fails the length test in fromBase64.
std::string_view keyLine(std::string_view text) {
    for (std::string_view line : lines(text)) {
        if (!line.empty() && !line.starts_with(kUntrustedPrefix)) return line;
    }
    return {};
}

// One decoded four-line block. `signature` covers the message or its digest, depending on
// `prehashed`; `globalSignature` covers `signature` followed by `trustedComment`.
struct ParsedSignature {
    bool prehashed = false;
    KeyId id{};
    std::array<unsigned char, 64> signature{};
    std::string trustedComment;
    std::array<unsigned char, 64> globalSignature{};
};

// Expects exactly four lines, which parseSignatures ensures before calling; the indexing here has
// no test of its own.
Result<ParsedSignature> parseSignatureBlock(const std::vector<std::string_view>& block) {
    const Error malformed{"malformed signature file"};
    if (!block[0].starts_with(kUntrustedPrefix) || !block[2].starts_with(kTrustedPrefix)) return malformed;
    const auto body = fromBase64(block[1], kSignatureBytes);
    const auto global = fromBase64(block[3], 64);
    if (!body || !global) return malformed;
    ParsedSignature parsed;
    if (hasTag(*body, 0, "ED")) {
        parsed.prehashed = true;
    } else if (!hasTag(*body, 0, "Ed")) {
        return Error{"signature algorithm not supported"};
    }
    // The body is 74 bytes: the tag at 0, the key id at 2 to 9 and the signature at 10 to 73.
    std::copy_n(body->begin() + 2, 8, parsed.id.begin());
    std::copy_n(body->begin() + 10, 64, parsed.signature.begin());
    std::copy_n(global->begin(), 64, parsed.globalSignature.begin());
    parsed.trustedComment = std::string(block[2].substr(kTrustedPrefix.size()));
    return parsed;
}

// One or more four-line signatures one after another; blank lines only
// between them and at the end.
Result<std::vector<ParsedSignature>> parseSignatures(std::string_view text) {
    const Error malformed{"malformed signature file"};
    const auto all = lines(text);
    std::vector<ParsedSignature> out;
    for (std::size_t i = 0; i < all.size();) {
        if (all[i].empty()) {
            ++i;
            continue;
        }
        // The subtraction cannot wrap because i is below the size. With nine lines and a blank
        // fifth, the blocks start at 0 and 5, and 9 - 5 leaves just the four needed. A blank line
        // inside a block is not skipped and makes that block malformed, which in turn rejects the
        // whole text.
        if (all.size() - i < kSignatureLines || out.size() == kMaxSignatures) return malformed;
        const std::vector<std::string_view> block(all.begin() + static_cast<std::ptrdiff_t>(i),
                                                  all.begin() + static_cast<std::ptrdiff_t>(i + kSignatureLines));
        auto parsed = parseSignatureBlock(block);
        if (!parsed) return parsed.error();
        out.push_back(std::move(parsed.value()));
        i += kSignatureLines;
    }
    if (out.empty()) return malformed;
    return out;
}

// Unkeyed BLAKE2b with 64 bytes of output. Signing and checking must both go through it, or
// prehashed signatures stop matching.
std::array<unsigned char, 64> prehash(std::string_view message) {
    std::array<unsigned char, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    return digest;
}

Bytes signatureAndComment(const std::array<unsigned char, 64>& signature, std::string_view comment) {
    Bytes out(signature.begin(), signature.end());
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

// Both signatures must hold under the same key. The second one binds the trusted comment to this
// very signature, so a comment taken from another signature fails even though the message itself
// checks out.
MaybeError checkOne(std::string_view message, const ParsedSignature& parsed, const PublicKey& key) {
    const auto digest = prehash(message);
    const bool signatureValid =
        parsed.prehashed
            ? crypto_sign_verify_detached(parsed.signature.data(), digest.data(), digest.size(), key.key.data()) == 0
            : crypto_sign_verify_detached(parsed.signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size(), key.key.data()) == 0;
    if (!signatureValid) return Error{"signature does not match the document"};
    const Bytes global = signatureAndComment(parsed.signature, parsed.trustedComment);
    if (crypto_sign_verify_detached(parsed.globalSignature.data(), global.data(), global.size(), key.key.data()) != 0) {
        return Error{"trusted comment does not match its signature"};
    }
    return std::nullopt;
}

}  // namespace

// sodium_memzero is used because a plain memset on a dying object may be optimised away. Each copy
// wipes its own bytes; the id is not secret and stays.
SecretKey::~SecretKey() { sodium_memzero(key.data(), key.size()); }

// The public half already sits inside the 64-byte secret form, so it is extracted here rather than
// stored separately.
PublicKey SecretKey::publicKey() const {
    PublicKey out;
    out.id = id;
    crypto_sign_ed25519_sk_to_pk(out.key.data(), key.data());
    return out;
}

std::string keyIdText(const KeyId& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The id is stored least significant byte first, so it is printed from the end: bytes 01 to 08
    // give 0807060504030201.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        out += kHex[*it >> 4];
        out += kHex[*it & 15];
    }
    return out;
}

Result<std::vector<PublicKey>> parsePublicKeys(std::string_view text) {
    std::vector<PublicKey> keys;
    std::size_t number = 0;
    for (std::string_view line : lines(text)) {
        // Counted before the skip, so comment and blank lines keep the reported number equal to
        // the line's position in the text.
        ++number;
        if (line.empty() || line.starts_with(kUntrustedPrefix)) continue;
        // The line itself is never repeated: it may be a secret key pasted in the wrong place.
        if (fromBase64(line, kSecretKeyBytes)) {
            return Error{"line " + std::to_string(number) + " is a secret key, not a public key"};
        }
        // The lengths tell the two kinds apart: 42 bytes for a public key, 158 for a secret one.
        // The first bad line ends the parse, and no partial list is returned.
        const auto bytes = fromBase64(line, kPublicKeyBytes);
        if (!bytes || !hasTag(*bytes, 0, "Ed")) {
            return Error{"line " + std::to_string(number) + " is not a minisign public key"};
        }
        PublicKey key;
        std::copy_n(bytes->begin() + 2, 8, key.id.begin());
        std::copy_n(bytes->begin() + 10, 32, key.key.begin());
        keys.push_back(key);
    }
    return keys;
}

std::string encodePublicKey(const PublicKey& key) {
    Bytes bytes = {'E', 'd'};
    bytes.insert(bytes.end(), key.id.begin(), key.id.end());
    bytes.insert(bytes.end(), key.key.begin(), key.key.end());
    return std::string(kUntrustedPrefix) + "minisign public key " + keyIdText(key.id) + "\n" +
           toBase64(bytes.data(), bytes.size()) + "\n";
}

SecretKey generateSecretKey() {
    (void)sodiumReady();
    SecretKey key;
    // libsodium demands room for the public key, but it is not kept because the secret form
    // contains it. The id is random and not derived from the key; it serves to find the matching
    // key.
    std::array<unsigned char, 32> publicKey{};
    crypto_sign_keypair(publicKey.data(), key.key.data());
    randombytes_buf(key.id.data(), key.id.size());
    return key;
}

// Decodes the key line, decrypts its last block in place when needed, and lets the checksum decide
// whether the result is a key. The passphrase is asked for only after the tags and the memory
// limit have passed.
Result<SecretKey> parseSecretKey(std::string_view text, const PassphraseSource& passphrase) {
    if (!sodiumReady()) return Error{"libsodium cannot start"};
    auto bytes = fromBase64(keyLine(text), kSecretKeyBytes);
    if (!bytes || !hasTag(*bytes, 0, "Ed") || !hasTag(*bytes, 4, "B2")) {
        return Error{"not a minisign secret key"};
    }
    const bool encrypted = hasTag(*bytes, 2, "Sc");
    if (!encrypted && ((*bytes)[2] != 0 || (*bytes)[3] != 0)) return Error{"secret key encryption not supported"};
    // 6 + 32 + 16 = 54, just past the salt and the two limits.
    unsigned char* keynum = bytes->data() + 6 + kSaltBytes + 16;
    if (encrypted) {
        const unsigned char* salt = bytes->data() + 6;
        const std::uint64_t opslimit = readLittleEndian(salt + kSaltBytes);
        const std::uint64_t memlimit = readLittleEndian(salt + kSaltBytes + 8);
        // The limit comes from the file, so it is tested before scrypt tries to allocate it.
        // Exactly 8 GiB still passes.
        if (memlimit > kMaxMemlimit) return Error{"secret key asks for too much memory to decrypt"};
        auto secret = passphrase();
        if (!secret) return secret.error();
        // The outcome is held in a flag so that the passphrase is wiped on both paths before an
        // error can return.
        const bool derived = applyKdf(keynum, *secret, salt, opslimit, static_cast<std::size_t>(memlimit));
        sodium_memzero(secret.value().data(), secret->size());
        if (!derived) return Error{"cannot derive the key from the passphrase (not enough memory?)"};
    }
    SecretKey key;
    std::copy_n(keynum, 8, key.id.begin());
    std::copy_n(keynum + 8, 64, key.key.begin());
    const unsigned char* stored = keynum + 72;
    const auto expected = checksumOf(key);
    // minisign leaves the checksum of an unencrypted key zero.
    const bool zeroChecksum = std::all_of(stored, stored + kChecksumBytes, [](unsigned char b) { return b == 0; });
    // Compares in constant time. This and the zero test must come before the wipe below, because
    // `stored` points into the bytes being wiped.
    const bool matches = sodium_memcmp(stored, expected.data(), kChecksumBytes) == 0;
    sodium_memzero(bytes->data(), bytes->size());
    // scrypt gives some stream for any passphrase, so a wrong one shows up only here, as a
    // checksum mismatch. The zero checksum is excused for unencrypted keys alone.
    if (!matches && !(zeroChecksum && !encrypted)) {
        return Error{encrypted ? "wrong passphrase for the secret key" : "damaged secret key (checksum)"};
    }
    return key;
}

// Fills a zeroed buffer, so without a passphrase the kdf tag, salt and limits stay zero, which
// parseSecretKey reads as unencrypted. Returns an empty string when the key derivation fails,
// which callers must tell apart from a key.
std::string encodeSecretKey(const SecretKey& key, const std::optional<std::string>& passphrase, KdfCost cost) {
    (void)sodiumReady();
    Bytes bytes(kSecretKeyBytes, 0);
    bytes[0] = 'E';
    bytes[1] = 'd';
    bytes[4] = 'B';
    bytes[5] = '2';
    unsigned char* salt = bytes.data() + 6;
    unsigned char* keynum = salt + kSaltBytes + 16;
    std::copy(key.id.begin(), key.id.end(), keynum);
    std::copy(key.key.begin(), key.key.end(), keynum + 8);
    const auto sum = checksumOf(key);
    // The checksum must be in place before applyKdf runs, since it is encrypted along with the id
    // and key.
    std::copy(sum.begin(), sum.end(), keynum + 72);
    std::string comment = "minisign secret key";
    if (passphrase) {
        bytes[2] = 'S';
        bytes[3] = 'c';
        // A fresh salt gives a different stream each time, even for the same passphrase. Salt and
        // cost are stored in the clear because decryption needs them to derive the same stream.
        randombytes_buf(salt, kSaltBytes);
        writeLittleEndian(salt + kSaltBytes, cost.opslimit);
        writeLittleEndian(salt + kSaltBytes + 8, cost.memlimit);
        if (!applyKdf(keynum, *passphrase, salt, cost.opslimit, cost.memlimit)) return {};
        comment = "minisign encrypted secret key";
    }
    std::string out = std::string(kUntrustedPrefix) + comment + "\n" + toBase64(bytes.data(), bytes.size()) + "\n";
    sodium_memzero(bytes.data(), bytes.size());
    return out;
}

// The trusted comment must be a single line, since the reader takes exactly four lines per
// signature. The output ends with a newline, so several results can be joined as they are.
std::string signMessage(const SecretKey& key, std::string_view message, std::string_view trustedComment) {
    (void)sodiumReady();
    const auto digest = prehash(message);
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), key.key.data());
    Bytes body = {'E', 'D'};
    body.insert(body.end(), key.id.begin(), key.id.end());
    body.insert(body.end(), signature.begin(), signature.end());
    const Bytes global = signatureAndComment(signature, trustedComment);
    std::array<unsigned char, 64> globalSignature{};
    crypto_sign_detached(globalSignature.data(), nullptr, global.data(), global.size(), key.key.data());
    return std::string(kUntrustedPrefix) + "signature from quivex-tool secret key " + keyIdText(key.id) + "\n" +
           toBase64(body.data(), body.size()) + "\n" + std::string(kTrustedPrefix) + std::string(trustedComment) +
           "\n" + toBase64(globalSignature.data(), globalSignature.size()) + "\n";
}

// Tries the signatures in file order and returns at the first that holds. If a file is signed by
// an old and a new key and `keys` has only the new one, the first block just adds its id to the
// unknown list and the second is accepted.
Result<VerifiedSignature> verifySignature(std::string_view message, std::string_view signatureText,
                                          const std::vector<PublicKey>& keys) {
    if (!sodiumReady()) return Error{"libsodium cannot start"};
    auto parsed = parseSignatures(signatureText);
    if (!parsed) return parsed.error();
    std::optional<Error> firstFailure;
    std::string unknownIds;
    for (const ParsedSignature& signature : *parsed) {
        // Only the first key with a matching id is tried, so a later key with the same id has no
        // effect.
        const auto key =
            std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == signature.id; });
        if (key == keys.end()) {
            unknownIds += (unknownIds.empty() ? "" : ", ") + keyIdText(signature.id);
            continue;
        }
        if (auto failed = checkOne(message, signature, *key)) {
            if (!firstFailure) firstFailure = std::move(failed);
            continue;
        }
        return VerifiedSignature{signature.trustedComment, signature.id};
    }
    // A failure under a known key says more than an unknown id, so it is reported first. Past this
    // point every signature had an unknown key, and at least one id is listed because
    // parseSignatures never succeeds with an empty list.
    if (firstFailure) return *firstFailure;
    return Error{"signed by an unknown key " + unknownIds};
}

// No key is consulted, so the result is fit for display and not for deciding whether to accept a
// document.
std::vector<SignatureClaim> signatureClaims(std::string_view signatureText) {
    std::vector<SignatureClaim> claims;
    if (auto parsed = parseSignatures(signatureText)) {
        for (const ParsedSignature& signature : *parsed) claims.push_back({signature.id, signature.trustedComment});
    }
    return claims;
}

}  // namespace quivex::signing
