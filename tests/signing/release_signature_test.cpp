// A release document's signature: bound to its document name and serial.
#include "signing/release_signature.h"

#include <gtest/gtest.h>

#include "signing/serial_floors.h"

namespace {

using namespace quivex::signing;

TEST(ReleaseStamp, ReadsBackAndRefusesOtherForms) {
    // The serial is 2^64 - 1, the largest that 64 bits hold, to show that neither writing nor
    // reading narrows it. The expiry is left out and so does not appear in the text.
    const ReleaseStamp stamp{"launcher/launcher.json", 18446744073709551615ULL, "2026-12-15T20:10:00Z"};
    const std::string text = formatReleaseStamp(stamp);
    EXPECT_EQ(text, "quivex-release file=launcher/launcher.json serial=18446744073709551615 time=2026-12-15T20:10:00Z");
    const auto back = parseReleaseStamp(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->file, stamp.file);
    EXPECT_EQ(back->serial, stamp.serial);
    EXPECT_EQ(back->time, stamp.time);

    // Each text breaks one rule: the prefix, a serial of digits alone, a serial within 64 bits
    // (the long one is 2^64, one too many), a file name that is not empty, the fixed order of
    // fields, nothing after the last field, and no field missing. "time=t" is not what fails here,
    // since the same value is accepted in the expiry test below.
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
    // The clock's value cannot be known here, so the length stands for the form: 20 characters.
    EXPECT_EQ(currentStampTime().size(), std::string("2026-12-15T20:10:00Z").size());
}

// The last argument is the lowest serial the caller still accepts. Each refusal below changes one
// thing against the accepted call, so it shows which binding caught it.
TEST(ReleaseSignature, BindsTheDocumentNameAndTheSerial) {
    const SecretKey key = generateSecretKey();
    const std::vector<PublicKey> keys = {key.publicKey()};
    const std::string body = "{\"version\": \"2.0.0\"}";
    const std::string signature = signReleaseDocument(key, "version.json", body, 7);

    // Floor 7 with serial 7: an equal serial passes, so the current release can be checked again.
    const auto accepted = checkReleaseSignature("version.json", body, signature, keys, 7);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(accepted->stamp.serial, 7u);
    EXPECT_EQ(accepted->key, key.id);

    // The floor is 0 here, so the serial cannot be the cause: the stamp names version.json, and
    // the same bytes offered under another name are refused.
    const auto moved = checkReleaseSignature("manifest.json", body, signature, keys, 0);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().isNotSigned());
    // Floor 8 is above serial 7: a document that was once valid is refused after a newer one has
    // been seen.
    const auto replayed = checkReleaseSignature("version.json", body, signature, keys, 8);
    ASSERT_FALSE(replayed);
    EXPECT_TRUE(replayed.error().isNotSigned());
    EXPECT_TRUE(checkReleaseSignature("version.json", body + " ", signature, keys, 0).error().isNotSigned());
    // Signed by the key but not as a release document.
    EXPECT_FALSE(checkReleaseSignature("version.json", body, signMessage(key, body, "timestamp:1"), keys, 0));
}

TEST(ReleaseStamp, CarriesAnExpiryInTheSameForm) {
    const ReleaseStamp stamp{"version.json", 3, "2026-12-15T20:10:00Z", "2027-01-14T20:10:00Z"};
    const std::string text = formatReleaseStamp(stamp);
    EXPECT_EQ(
        text,
        "quivex-release file=version.json serial=3 time=2026-12-15T20:10:00Z expires=2027-01-14T20:10:00Z");
    const auto back = parseReleaseStamp(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->expires, stamp.expires);
    // A stamp without the field is valid and reads as an empty expiry, whereas a field that is
    // present but empty is refused below.
    EXPECT_EQ(parseReleaseStamp("quivex-release file=version.json serial=3 time=t")->expires, "");

    // An expiry that does not compare as a time would never expire: the stamp is refused.
    for (const char* bad : {"2027-01-14", "2027-01-14T20:10:00", "2027-01-14 20:10:00Z",
                            "99999-01-14T20:10:00Z", "2027-01-14T20:10:00Zx", "", "never"}) {
        // Expiry is compared as text, which follows time only if each value has the same width and
        // layout. "never", for example, sorts after any date because 'n' comes after the digits.
        EXPECT_FALSE(
            parseReleaseStamp(std::string("quivex-release file=version.json serial=3 time=t expires=") + bad))
            << bad;
    }
    EXPECT_FALSE(parseReleaseStamp(
        "quivex-release file=version.json serial=3 time=t expires=2027-01-14T20:10:00Z x=1"));
    // The computed time must pass the same check that the parser applies to an expiry, or a
    // freshly signed document would be refused.
    EXPECT_TRUE(isStampTime(stampTimeInDays(30)));
    EXPECT_GT(stampTimeInDays(30), currentStampTime());
}

TEST(ReleaseSignature, AnExpiredDocumentIsRefusedAsExpired) {
    const SecretKey key = generateSecretKey();
    const std::vector<PublicKey> keys = {key.publicKey()};
    const std::string body = "{\"version\": \"2.0.0\"}";
    const std::string signature = signReleaseDocument(key, "version.json", body, 7, "2027-01-14T20:10:00Z");

    // The expiry is the first moment of refusal: one second before it the document is accepted, at
    // 20:10:00 itself no longer.
    const struct {
        const char* now;
        bool accepted;
    } cases[] = {
        {"2027-01-14T20:09:59Z", true},
        {"2027-01-14T20:10:00Z", false},
        {"2031-06-01T00:00:00Z", false},
    };
    for (const auto& at : cases) {
        // With floor 0 the serial passes, so the time alone decides.
        const auto checked = checkReleaseSignature("version.json", body, signature, keys, 0, at.now);
        EXPECT_EQ(checked.ok(), at.accepted) << at.now;
        if (!checked.ok()) {
            // Expired is a kind of its own, so a caller can tell a stale document from one that is
            // not properly signed, yet it still counts as refused.
            EXPECT_EQ(checked.error().kind, quivex::ErrorKind::expired) << at.now;
            EXPECT_TRUE(checked.error().isRefused());
        }
    }
    // An older serial is refused for its serial, whatever the time.
    EXPECT_TRUE(checkReleaseSignature("version.json", body, signature, keys, 8, "2031-06-01T00:00:00Z")
                    .error()
                    .isNotSigned());
}

TEST(ReleaseSignature, EveryKeysSignatureCarriesTheExpiry) {
    const SecretKey oldKey = generateSecretKey();
    const SecretKey newKey = generateSecretKey();
    const std::string body = "{\"version\": \"2.0.0\"}";
    // Given several keys, the call returns one signature for each, joined in one text, and each
    // has its own stamp. An expiry missing from one of them would leave launchers that trust that
    // key without the check.
    const std::string signature =
        signReleaseDocument({&oldKey, &newKey}, "version.json", body, 7, "2027-01-14T20:10:00Z");
    const auto claims = signatureClaims(signature);
    ASSERT_EQ(claims.size(), 2u);
    for (const auto& claim : claims) {
        EXPECT_NE(claim.trustedComment.find(" expires=2027-01-14T20:10:00Z"), std::string::npos)
            << claim.trustedComment;
    }
    // A launcher trusting only the new key checks the expiry of the new key's signature.
    const std::vector<PublicKey> onlyNew = {newKey.publicKey()};
    const auto before =
        checkReleaseSignature("version.json", body, signature, onlyNew, 0, "2027-01-01T00:00:00Z");
    ASSERT_TRUE(before) << before.error().message;
    // The old key's signature comes from an untrusted key and is passed over; the id shows that
    // the new key's was the one accepted.
    EXPECT_EQ(before->key, newKey.id);
    EXPECT_EQ(checkReleaseSignature("version.json", body, signature, onlyNew, 0, "2027-01-14T20:10:00Z")
                  .error()
                  .kind,
              quivex::ErrorKind::expired);
}

TEST(SerialFloors, ReadOnlyTheWholeForm) {
    const auto floors = parseSerialFloors("version.json=12 manifest.json=12 launcher/launcher.json=7");
    ASSERT_TRUE(floors);
    EXPECT_EQ(serialFloor(*floors, "version.json"), 12u);
    EXPECT_EQ(serialFloor(*floors, "launcher/launcher.json"), 7u);
    // A document without an entry has floor 0, which no serial is below.
    EXPECT_EQ(serialFloor(*floors, "other.json"), 0u);
    // Written in order of name, whatever order was read, so equal floors give equal text.
    EXPECT_EQ(formatSerialFloors(*floors), "launcher/launcher.json=7 manifest.json=12 version.json=12");
    EXPECT_EQ(parseSerialFloors(formatSerialFloors(*floors)), floors);
    EXPECT_TRUE(parseSerialFloors("")->empty());
    // Entries are separated by exactly one space, with none at either end. A name given twice is
    // refused, as it would leave open which floor counts, and so is 2^64, which does not fit in 64
    // bits.
    for (const char* bad : {"version.json", "version.json=", "=12", "version.json=x", "version.json=-1",
                            "version.json=12  manifest.json=12", " version.json=12", "version.json=12 ",
                            "version.json=1 version.json=2", "version.json=18446744073709551616"}) {
        EXPECT_FALSE(parseSerialFloors(bad)) << bad;
    }
}

}  // namespace
