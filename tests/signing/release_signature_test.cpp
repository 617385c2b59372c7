// A release document's signature: bound to its document name and serial.
#include <gtest/gtest.h>

#include "signing/release_signature.h"

namespace {

using namespace quivex::signing;

TEST(ReleaseStamp, ReadsBackAndRefusesOtherForms) {
    const ReleaseStamp stamp{"launcher/launcher.json", 18446744073709551615ULL, "2026-12-15T20:10:00Z"};
    const std::string text = formatReleaseStamp(stamp);
    EXPECT_EQ(text, "quivex-release file=launcher/launcher.json serial=18446744073709551615 time=2026-12-15T20:10:00Z");
    const auto back = parseReleaseStamp(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->file, stamp.file);
    EXPECT_EQ(back->serial, stamp.serial);
    EXPECT_EQ(back->time, stamp.time);

    for (const char* bad : {"", "timestamp:1797365319\tfile:f.txt\thashed",
                            "quivex-release file=version.json serial=x time=t",
                            "quivex-release file=version.json serial=-1 time=t",
                            "quivex-release file=version.json serial=18446744073709551616 time=t",
                            "quivex-release file= serial=1 time=t",
                            "quivex-release serial=1 file=version.json time=t",
                            "quivex-release file=version.json serial=1 time=t extra=1",
                            "quivex-release file=version.json serial=1"}) {
        EXPECT_FALSE(parseReleaseStamp(bad)) << bad;
    }
    EXPECT_EQ(currentStampTime().size(), std::string("2026-12-15T20:10:00Z").size());
}

TEST(ReleaseSignature, BindsTheDocumentNameAndTheSerial) {
    const SecretKey key = generateSecretKey();
    const std::vector<PublicKey> keys = {key.publicKey()};
    const std::string body = "{\"version\": \"2.0.0\"}";
    const std::string signature = signReleaseDocument(key, "version.json", body, 7);

    const auto accepted = checkReleaseSignature("version.json", body, signature, keys, 7);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(accepted->stamp.serial, 7u);
    EXPECT_EQ(accepted->key, key.id);

    const auto moved = checkReleaseSignature("manifest.json", body, signature, keys, 0);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().isNotSigned());
    const auto replayed = checkReleaseSignature("version.json", body, signature, keys, 8);
    ASSERT_FALSE(replayed);
    EXPECT_TRUE(replayed.error().isNotSigned());
    EXPECT_TRUE(checkReleaseSignature("version.json", body + " ", signature, keys, 0).error().isNotSigned());
    // Signed by the key but not as a release document.
    EXPECT_FALSE(checkReleaseSignature("version.json", body, signMessage(key, body, "timestamp:1"), keys, 0));
}

}  // namespace
