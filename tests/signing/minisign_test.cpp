// minisign's key and signature files: what we write reads back, and every
// change to a signed message, its comment or its signature is refused.
#include <gtest/gtest.h>

#include "signing/minisign.h"

namespace {

using namespace quivex::signing;

// Cheap enough for many tests; the key file carries its own cost.
constexpr KdfCost kQuickKdf{1024, 1 << 20};

// Index counts from 0. Each line of the text, the last included, must end in a newline, since the
// scan moves on from the newline it finds. In a signature, index 1 is the base64 signature and
// index 2 the trusted comment.
std::string replaceLine(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // at() throws when the text has fewer lines than expected, so a test cannot go on with an
    // unchanged text and pass by accident.
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Minisign, SignatureCoversTheMessageAndTheTrustedComment) {
    const SecretKey key = generateSecretKey();
    const std::vector<PublicKey> keys = {key.publicKey()};
    const std::string signature = signMessage(key, "the document", "the comment");
    // The prehashed form ("ED" in base64), which minisign writes by default.
    EXPECT_EQ(signature.substr(signature.find('\n') + 1, 2), "RU");

    const auto accepted = verifySignature("the document", signature, keys);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(accepted->trustedComment, "the comment");
    // The result also tells which key's signature held, which matters once several keys are
    // trusted.
    EXPECT_EQ(accepted->key, key.id);

    // One added space is enough to refuse the message: it is compared byte for byte, with no
    // trimming.
    EXPECT_FALSE(verifySignature("the document ", signature, keys));
    EXPECT_FALSE(verifySignature("", signature, keys));
    // A changed trusted comment breaks the global signature.
    EXPECT_FALSE(verifySignature("the document", replaceLine(signature, 2, "trusted comment: the commenT"), keys));
}

// A signature counts only if its key is in the list the caller passes. The id inside the signature
// is a claim, so both an unknown id and a known id with the wrong key behind it must be refused.
TEST(Minisign, OnlyTheGivenKeysAreBelieved) {
    const SecretKey key = generateSecretKey();
    const SecretKey other = generateSecretKey();
    const std::string signature = signMessage(other, "doc", "c");
    const auto unknown = verifySignature("doc", signature, {key.publicKey()});
    ASSERT_FALSE(unknown);
    // The refusal names the id that the signature carries, not the one that was trusted.
    EXPECT_NE(unknown.error().message.find(keyIdText(other.id)), std::string::npos) << unknown.error().message;

    // Another key posing under the trusted key's id.
    SecretKey impostor = generateSecretKey();
    // Only the id is copied and the key pair stays the impostor's own. The ids now match, so
    // nothing but the check against the trusted public key can refuse this signature.
    impostor.id = key.id;
    EXPECT_FALSE(verifySignature("doc", signMessage(impostor, "doc", "c"), {key.publicKey()}));

    // Rotation: either of two keys.
    EXPECT_TRUE(verifySignature("doc", signature, {key.publicKey(), other.publicKey()}));
    // An empty list trusts nobody; it must not be taken as "no check wanted".
    EXPECT_FALSE(verifySignature("doc", signature, {}));
}

// Message and key are right in each case, so a refusal can only come from the damage done to the
// signature text.
TEST(Minisign, DamagedSignatureFilesAreRefused) {
    const SecretKey key = generateSecretKey();
    const std::string good = signMessage(key, "doc", "c");
    // The signature line holds 2 bytes of algorithm, 8 of key id and 64 of signature: 74 bytes,
    // which base64 writes as 100 characters. So body has no newline, the find in the "unknown
    // algorithm" case gives npos, and substr cuts the huge count down to the 97 characters left.
    const std::string body = good.substr(good.find('\n') + 1, 100);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"last line cut", good.substr(0, good.size() - 10)},
        {"no untrusted comment", good.substr(good.find('\n') + 1)},
        {"bad base64", replaceLine(good, 1, "RUR!!!!")},
        {"unknown algorithm", replaceLine(good, 1, "RUX" + body.substr(3, body.find('\n') - 3))},
        {"no trusted comment prefix", replaceLine(good, 2, "comment: c")},
        {"trailing text", good + "more\n"},
        {"an HTML error page", "<html><body>404 Not Found</body></html>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(verifySignature("doc", c.text, {key.publicKey()})) << c.name;
    }
    // Windows line ends are still the same signature.
    std::string crlf;
    for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_TRUE(verifySignature("doc", crlf, {key.publicKey()}));
}

TEST(Minisign, SecretKeysReadBackEncryptedOrNot) {
    const SecretKey key = generateSecretKey();
    // Stands in for the passphrase prompt. Its error makes the parse fail, so a parse that
    // succeeds with it proves that no passphrase was asked for.
    const auto never = []() -> quivex::Result<std::string> { return quivex::Error{"asked for a passphrase"}; };

    const auto plain = parseSecretKey(encodeSecretKey(key, std::nullopt), never);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->key, key.key);
    EXPECT_EQ(plain->id, key.id);

    const std::string encrypted = encodeSecretKey(key, std::string("correct horse"), kQuickKdf);
    // The id must not be readable in the encrypted file, its comment line included; it comes back
    // with the right passphrase, as checked below.
    EXPECT_EQ(encrypted.find(keyIdText(key.id)), std::string::npos);
    const auto right = parseSecretKey(encrypted, [] { return quivex::Result<std::string>("correct horse"); });
    ASSERT_TRUE(right) << right.error().message;
    EXPECT_EQ(right->key, key.key);
    EXPECT_EQ(right->id, key.id);
    // Differs from the right passphrase in the case of its last letter. The error has to speak of
    // the passphrase, so that a typing mistake can be told from a damaged file.
    const auto wrong = parseSecretKey(encrypted, [] { return quivex::Result<std::string>("correct horsE"); });
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message.find("passphrase"), std::string::npos);
    // Here the passphrase is needed, and a prompt that fails must end in a refusal.
    EXPECT_FALSE(parseSecretKey(encrypted, never));

    // Eight base64 characters carry six bytes, far too few for a key, so the parser must check the
    // length before it reads the fields.
    EXPECT_FALSE(parseSecretKey("untrusted comment: x\nRWQAAEIy\n", never));
    // A public key file has the same shape, a comment line and a base64 line, so the refusal has
    // to come from what the second line holds.
    EXPECT_FALSE(parseSecretKey(encodePublicKey(key.publicKey()), never));
}

TEST(Minisign, PublicKeyFilesHoldOneOrMoreKeys) {
    const SecretKey a = generateSecretKey();
    const SecretKey b = generateSecretKey();
    // An encoded key already ends in a newline, so the extra one makes a blank line between the
    // two, which the parser must skip. The keys come back in file order.
    const auto both = parsePublicKeys(encodePublicKey(a.publicKey()) + "\n" + encodePublicKey(b.publicKey()));
    ASSERT_TRUE(both) << both.error().message;
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[0].key, a.publicKey().key);
    EXPECT_EQ((*both)[1].id, b.id);
    // An empty file is no error but an empty list, with which verifySignature refuses everything.
    EXPECT_TRUE(parsePublicKeys("")->empty());
    // A line that is no key fails the whole file instead of being skipped.
    EXPECT_FALSE(parsePublicKeys("untrusted comment: x\nnot a key\n"));
    // A signature line is no key.
    const std::string signature = signMessage(a, "doc", "c");
    EXPECT_FALSE(parsePublicKeys(signature.substr(signature.find('\n') + 1, 100)));
}

TEST(Minisign, ASecretKeyGivenAsPublicKeyIsNamedNeverShown) {
    const SecretKey key = generateSecretKey();
    for (const std::string& secret : {encodeSecretKey(key, std::nullopt), encodeSecretKey(key, "pass", kQuickKdf)}) {
        const auto parsed = parsePublicKeys(encodePublicKey(key.publicKey()) + secret);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message.find("line 4 is a secret key"), std::string::npos) << parsed.error().message;
        // The start of the secret line is searched for in the error, which may give the line's
        // number but not its text.
        const std::string keyLine = secret.substr(secret.find('\n') + 1, 40);
        EXPECT_EQ(parsed.error().message.find(keyLine), std::string::npos);
    }
    // Begins like a key line, but '-' is not in the standard base64 alphabet. Text that cannot be
    // read may still be a secret, so the error must not quote it.
    const auto garbage = parsePublicKeys("RWQ-not-base64-but-private-looking\n");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().message.find("private-looking"), std::string::npos) << garbage.error().message;
}

// While keys rotate a document carries a signature by each key, one after another.
TEST(Minisign, EitherOfSeveralSignaturesIsEnough) {
    const SecretKey a = generateSecretKey();
    const SecretKey b = generateSecretKey();
    const SecretKey c = generateSecretKey();
    // Each signature is four lines, so in the joined text index 2 is the trusted comment of a and
    // index 6 that of b.
    const std::string both = signMessage(a, "doc", "by a") + signMessage(b, "doc", "by b");
    // Takes no keys and so proves nothing: these are the ids and comments the file states, in file
    // order.
    const auto claims = signatureClaims(both);
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0].key, a.id);
    EXPECT_EQ(claims[1].trustedComment, "by b");

    // Among signatures that hold, file order decides, not the order of the keys: with keys b, a
    // the answer is still "by a". A forged one is passed over if another holds, but a malformed
    // file is refused whole, even when the signature by a is intact. The nine signatures are each
    // valid, so they are refused for their number.
    const struct {
        const char* name;
        std::string file;
        std::vector<PublicKey> keys;
        const char* acceptedComment;  // null: refused
    } cases[] = {
        {"old launcher", both, {a.publicKey()}, "by a"},
        {"new launcher", both, {b.publicKey()}, "by b"},
        {"both keys: the first that holds", both, {b.publicKey(), a.publicKey()}, "by a"},
        {"blank lines between", signMessage(a, "doc", "by a") + "\n\n" + signMessage(b, "doc", "by b"),
         {b.publicKey()}, "by b"},
        {"neither key", both, {c.publicKey()}, nullptr},
        {"first forged, only its key trusted", replaceLine(both, 2, "trusted comment: by A") , {a.publicKey()}, nullptr},
        {"first forged, the second holds", replaceLine(both, 2, "trusted comment: by A"), {a.publicKey(), b.publicKey()},
         "by b"},
        {"a cut second signature", both.substr(0, both.size() - 20), {a.publicKey()}, nullptr},
        {"nine signatures", [&] {
             std::string many;
             for (int i = 0; i < 9; ++i) many += signMessage(a, "doc", "by a");
             return many;
         }(), {a.publicKey()}, nullptr},
    };
    for (const auto& c : cases) {
        const auto verified = verifySignature("doc", c.file, c.keys);
        if (!c.acceptedComment) {
            EXPECT_FALSE(verified) << c.name;
            // A refused result has no value, so the comparison of comments below must not be
            // reached.
            continue;
        }
        ASSERT_TRUE(verified) << c.name << ": " << verified.error().message;
        EXPECT_EQ(verified->trustedComment, c.acceptedComment) << c.name;
    }
    const auto unknown = verifySignature("doc", both, {c.publicKey()});
    ASSERT_FALSE(unknown);
    // With no trusted signer, the error lists the ids of all signatures in file order, separated
    // by a comma and a space.
    EXPECT_NE(unknown.error().message.find(keyIdText(a.id) + ", " + keyIdText(b.id)), std::string::npos)
        << unknown.error().message;
}

}  // namespace
