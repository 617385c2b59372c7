// The minisign texts a release key or signature arrives in, and the trusted
// comment inside: the first byte picks the reader, the rest is its input.
// A key that reads writes back the same; a signature made up by the fuzzer
// never verifies; a stamp that reads survives being written and read again.

#include <string>

#include "check.h"
#include "signing/minisign.h"
#include "signing/release_stamp.h"

using namespace quivex::signing;
using quivex::fuzz::require;

namespace {

// A fixed key: the fuzzer cannot sign with it, so nothing it makes may verify.
const char* const kPublicKey = "RWTdrsD9QBEw+sQzHm8Hvmoo1dNXme1bXAY+m8Xi7VjGQxCVzwdYor4/";

void publicKeys(std::string_view text) {
    const auto keys = parsePublicKeys(text);
    if (!keys) return;
    for (const PublicKey& key : *keys) {
        const auto again = parsePublicKeys(encodePublicKey(key));
        require(again && again->size() == 1 && (*again)[0].id == key.id && (*again)[0].key == key.key,
                "a public key reads back equal");
    }
}

void secretKey(std::string_view text) {
    // No passphrase: an encrypted key stops before its costly derivation.
    const auto key = parseSecretKey(text, [] { return quivex::Result<std::string>(quivex::Error{"none"}); });
    if (!key) return;
    const auto again = parseSecretKey(encodeSecretKey(*key, std::nullopt), nullptr);
    require(again && again->id == key->id && again->key == key->key, "a secret key reads back equal");
}

void signature(std::string_view text) {
    static const auto keys = parsePublicKeys(kPublicKey);
    require(keys.ok(), "the fixed key reads");
    require(!verifySignature("message", text, *keys), "a made-up signature never verifies");
}

void stamp(std::string_view text) {
    const auto read = parseReleaseStamp(text);
    if (!read) return;
    const auto again = parseReleaseStamp(formatReleaseStamp(*read));
    require(again && again->file == read->file && again->serial == read->serial &&
                again->time == read->time && again->expires == read->expires,
            "a stamp reads back equal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text = quivex::fuzz::bytesOf(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: publicKeys(text); break;
        case 1: secretKey(text); break;
        case 2: signature(text); break;
        default: stamp(text); break;
    }
    return 0;
}
