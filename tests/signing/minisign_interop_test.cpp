// Interoperability with Debian's minisign: keys and signatures pass both ways.
// Linux only: the minisign command is not part of the Windows test run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"
#include "signing/release_signature.h"
#include "support/temp_dir.h"

namespace {

using namespace quivex::signing;
using quivex::platform::joinPath;

// Gives each test a temporary folder in which the minisign command and this program's own signing
// code exchange files by name.
class MinisignInterop : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "minisign runs on Linux only";
#else
        // Runs before each test, so a machine without the command reports skipped tests instead of
        // failures.
        if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
#endif
    }

    std::string path(const std::string& name) const { return joinPath(dir_.path(), name); }
    std::string read(const std::string& name) const { return quivex::platform::readWholeFile(path(name)).value(); }
    void write(const std::string& name, const std::string& text) const {
        // The write returns an error value that is empty on success, hence ASSERT_FALSE. Mode 0600
        // keeps the secret keys written here readable by their owner only.
        ASSERT_FALSE(quivex::platform::writeWholeFile(path(name), text, 0600));
    }
    // Runs a shell command in the test's folder; its exit status.
    int run(const std::string& command) const {
        // The folder is quoted for the shell, but the command is passed on as it is, so callers
        // quote their own arguments. Callers compare the result only with 0, since the encoding of
        // other values depends on the platform.
        return std::system(("cd '" + dir_.path() + "' && " + command + " >/dev/null 2>&1").c_str());
    }

    quivex::testing::TempDir dir_;
};

// For keys made without a password: if the parser asks for one anyway, it gets an error and the
// test fails.
quivex::Result<std::string> noPassphrase() { return quivex::Error{"asked for a passphrase"}; }

TEST_F(MinisignInterop, WeSignWithAMinisignKeyAndMinisignVerifies) {
    // -G makes a key pair and -W leaves the secret key unencrypted, so the command does not wait
    // for input.
    ASSERT_EQ(run("minisign -G -W -p key.pub -s key.sec"), 0);
    const auto key = parseSecretKey(read("key.sec"), noPassphrase);
    ASSERT_TRUE(key) << key.error().message;
    const auto publicKeys = parsePublicKeys(read("key.pub"));
    ASSERT_TRUE(publicKeys);
    ASSERT_EQ(publicKeys->size(), 1u);
    // The public half derived from the secret key must equal the one minisign wrote, and so must
    // the key id that ties signatures to keys.
    EXPECT_EQ((*publicKeys)[0].key, key->publicKey().key);
    EXPECT_EQ((*publicKeys)[0].id, key->id);

    write("version.json", "{\"version\": \"1.0.0\"}\n");
    write("version.json.minisig", signReleaseDocument(*key, "version.json", read("version.json"), 3));
    EXPECT_EQ(run("minisign -V -q -p key.pub -m version.json"), 0);
    // The new text has the same length, so only its content can make the signature fail.
    write("version.json", "{\"version\": \"6.6.6\"}\n");
    EXPECT_NE(run("minisign -V -q -p key.pub -m version.json"), 0);
}

TEST_F(MinisignInterop, MinisignSignsAndWeVerify) {
    ASSERT_EQ(run("minisign -G -W -p key.pub -s key.sec"), 0);
    write("manifest.json", "[]\n");
    // -t puts this stamp in the signature's trusted comment, where checkReleaseSignature reads the
    // file name and serial back.
    const std::string stamp = formatReleaseStamp({"manifest.json", 12, "2026-12-15T20:10:00Z"});
    ASSERT_EQ(run("minisign -S -s key.sec -m manifest.json -t '" + stamp + "'"), 0);
    const auto keys = parsePublicKeys(read("key.pub")).value();
    // The stamp's serial is 12 and so is the last argument: an equal serial is accepted, not only
    // a higher one.
    const auto accepted = checkReleaseSignature("manifest.json", read("manifest.json"), read("manifest.json.minisig"), keys, 12);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(accepted->stamp.serial, 12u);
    // The legacy form too.
    ASSERT_EQ(run("minisign -S -l -s key.sec -m manifest.json -x legacy.minisig -t '" + stamp + "'"), 0);
    EXPECT_TRUE(checkReleaseSignature("manifest.json", read("manifest.json"), read("legacy.minisig"), keys, 0));
}

// A document signed by two keys while they rotate: minisign -V checks the
// first signature and ignores the rest, so the first is the old key's.
TEST_F(MinisignInterop, TwoKeySignatureFilesPassBothWays) {
    const SecretKey oldKey = generateSecretKey();
    const SecretKey newKey = generateSecretKey();
    write("old.pub", encodePublicKey(oldKey.publicKey()));
    write("new.pub", encodePublicKey(newKey.publicKey()));
    write("version.json", "{}\n");
    // The order of the keys is the order of the signatures in the file, so the old key has to come
    // first.
    write("version.json.minisig", signReleaseDocument({&oldKey, &newKey}, "version.json", "{}\n", 5));
    EXPECT_EQ(run("minisign -V -q -p old.pub -m version.json"), 0);
    // Fails although the new key's signature is in the file, because it is second. Clients using
    // minisign itself need the old key until the order changes.
    EXPECT_NE(run("minisign -V -q -p new.pub -m version.json"), 0);

    // Two signatures minisign made, one after the other, are read by either key.
    ASSERT_EQ(run("minisign -G -W -p a.pub -s a.sec && minisign -G -W -p b.pub -s b.sec"), 0);
    write("doc", "bytes");
    ASSERT_EQ(run("minisign -S -s a.sec -m doc -x a.sig && minisign -S -s b.sec -m doc -x b.sig"), 0);
    // Joining the two files whole gives one text with two complete signatures, comments included.
    const std::string both = read("a.sig") + read("b.sig");
    for (const char* pub : {"a.pub", "b.pub"}) {
        // b's signature is second, so success with b.pub shows that verifySignature looks past the
        // first one.
        const auto verified = verifySignature("bytes", both, parsePublicKeys(read(pub)).value());
        EXPECT_TRUE(verified) << pub << ": " << verified.error().message;
    }
}

TEST_F(MinisignInterop, EncryptedKeysPassBothWays) {
    // minisign's own encrypted key, at its own (1 GiB) cost.
    ASSERT_EQ(run("printf 'pass word\\npass word\\n' | minisign -G -p key.pub -s key.sec"), 0);
    // The space is part of the passphrase and must reach the key derivation unchanged.
    const auto theirs = parseSecretKey(read("key.sec"), [] { return quivex::Result<std::string>("pass word"); });
    ASSERT_TRUE(theirs) << theirs.error().message;
    EXPECT_EQ(parsePublicKeys(read("key.pub")).value().at(0).key, theirs->publicKey().key);
    // Without that space the passphrase is wrong, and parsing must fail rather than return a
    // damaged key.
    EXPECT_FALSE(parseSecretKey(read("key.sec"), [] { return quivex::Result<std::string>("password"); }));

    // Ours, encrypted at a lower cost the file records, used by minisign.
    const SecretKey ours = generateSecretKey();
    // Minisign reads the cost from the key file, so the lower cost needs no option on its command
    // line.
    write("ours.sec", encodeSecretKey(ours, std::string("s3cret"), KdfCost{1 << 16, 1 << 24}));
    write("ours.pub", encodePublicKey(ours.publicKey()));
    write("doc", "bytes");
    // One line is enough here, while making a key above took two because the passphrase is
    // confirmed.
    ASSERT_EQ(run("printf 's3cret\\n' | minisign -S -s ours.sec -m doc"), 0);
    EXPECT_EQ(run("minisign -V -q -p ours.pub -m doc"), 0);
    // Without -x, minisign names the signature after the document with .minisig added.
    EXPECT_TRUE(verifySignature("bytes", read("doc.minisig"), {ours.publicKey()}));

    // And unencrypted.
    write("plain.sec", encodeSecretKey(ours, std::nullopt));
    ASSERT_EQ(run("minisign -S -s plain.sec -m doc -x plain.minisig"), 0);
    // The same key as in the encrypted case, so the public key from before must verify this
    // signature too.
    EXPECT_TRUE(verifySignature("bytes", read("plain.minisig"), {ours.publicKey()}));
}

}  // namespace
