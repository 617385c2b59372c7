/*
 * Fetches the version, manifest and launcher documents from the test server and checks what is
 * decoded and what counts as a failure. pointAt() chooses a folder of the served tree and the way
 * the server delivers it, and the getters then run against that address. FetchTest covers size
 * caps, statuses, redirects, broken transfers and time limits without release keys.
 * SignedFetchTest installs a key pair of its own for each test, publishes documents with
 * signatures, and puts the earlier trust settings back afterwards.
 */
#include "service/fetch.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>

#include "service/release_trust.h"
#include "service/service_fixture.h"
#include "signing/release_signature.h"

using namespace quivex::service;

class FetchTest : public quivex::testing::ServiceTest {};

namespace {

// `size` bytes of white space then `value`, gzip-compressed: a few kilobytes
// on the wire that inflate past any document's cap.
std::string gzipBomb(std::size_t size, const std::string& value) {
    // Zeroed because deflateInit2 reads the allocator fields, where null selects zlib's own
    // functions.
    z_stream stream{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer in place of
    // its own format.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    // One block of 1 MiB is compressed again and again, so even a 64 MiB body is never held in
    // memory here.
    const std::string spaces(1 << 20, ' ');
    const auto pump = [&](const std::string& in, int flush) {
        // zlib's input pointer is not const by default, though deflate only reads through it.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        char buffer[65536];
        // A buffer filled to its end may mean that more output is waiting, so deflate runs again
        // until some room is left over.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    // Whole blocks only, so `size` is rounded up by less than 1 MiB. The "fits" manifest below
    // stays 2 MiB under the cap, which leaves room for that and for the document itself.
    for (std::size_t done = 0; done < size; done += spaces.size()) pump(spaces, Z_NO_FLUSH);
    // Z_FINISH flushes what is pending and writes the gzip trailer; without it the stream would be
    // incomplete.
    pump(value, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

}  // namespace

// A hostile server cannot fill the memory: each document has a cap on the
// bytes received and on the bytes decoded, and a longer one fails like any
// failed fetch.
TEST_F(FetchTest, DocumentsLongerThanTheirCapFail) {
    // The valid value stands behind the white space, so a reader without a cap would succeed, and
    // a failure can come only from the length.
    const std::string versionValue = R"({"version":"9.9.9"})";
    const std::string longVersion = std::string(kMaxVersionDocumentBytes, ' ') + versionValue;
    const std::string longManifest = std::string(kMaxManifestBytes, ' ') + "[]";
    writeTreeFile("long/downloads/version.json", longVersion);
    writeTreeFile("long/downloads/launcher/launcher.json", longVersion);
    writeTreeFile("long/downloads/manifest.json", longManifest);
    writeTreeFile("bomb/downloads/version.json", gzipBomb(64 << 20, versionValue));
    writeTreeFile("bomb/downloads/launcher/launcher.json", gzipBomb(64 << 20, versionValue));
    // Only 1 MiB over the manifest's cap once decoded, but far below it on the wire, so the limit
    // on decoded bytes has to catch it.
    writeTreeFile("bomb/downloads/manifest.json", gzipBomb(kMaxManifestBytes + (1 << 20), "[]"));
    // Just under the caps: still read.
    writeTreeFile("fits/downloads/version.json",
                  std::string(kMaxVersionDocumentBytes - versionValue.size(), ' ') + versionValue);
    writeTreeFile("fits/downloads/manifest.json",
                  gzipBomb(kMaxManifestBytes - (2 << 20), quivex::testing::kManifestDocument));

    // "/long" is too long as sent, "/chunked/long" is so without announcing its length, and
    // "/as-gzip/bomb" becomes so when decoded.
    for (const char* prefix : {"/long", "/chunked/long", "/as-gzip/bomb"}) {
        pointAt(prefix);
        EXPECT_FALSE(getRemoteVersion().ok()) << prefix;
        EXPECT_FALSE(getRemoteLauncherInfo().ok()) << prefix;
        const auto manifest = getManifest();
        ASSERT_FALSE(manifest.ok()) << prefix;
        // A document over its cap is an ordinary failed fetch, not a release that was refused.
        EXPECT_FALSE(manifest.error().isRefused());
    }
    // This version document is white space up to the cap less the value's length, then the value:
    // exactly kMaxVersionDocumentBytes, which is still allowed.
    pointAt("/fits");
    EXPECT_EQ(getRemoteVersion()->Version, "9.9.9");
    pointAt("/as-gzip/fits");
    EXPECT_EQ(getManifest()->Entries.size(), 2u);
}

TEST_F(FetchTest, ReadsThePublishedDocuments) {
    auto version = getRemoteVersion();
    ASSERT_TRUE(version.ok()) << version.error().message;
    EXPECT_EQ(version->Version, "2.0.1");
    EXPECT_EQ(version->File, "Quivex-Client.zip");
    EXPECT_EQ(version->Size, 52428800);
    EXPECT_EQ(version->URL, "https://127.0.0.1/files/Quivex-Client.zip");
    EXPECT_EQ(version->Changelog, "Novos mapas");
    EXPECT_EQ(version->ZipSha256, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

    auto manifest = getManifest();
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    ASSERT_EQ(manifest->Entries.size(), 2u);
    EXPECT_EQ(manifest->Entries[0].Path, "bin/client.exe");
    EXPECT_EQ(manifest->Entries[0].Size, 3);
    EXPECT_EQ(manifest->Files, (std::vector<std::string>{"bin/client.exe", "data/things/1511/items.otb"}));

    auto launcher = getRemoteLauncherInfo();
    ASSERT_TRUE(launcher.ok()) << launcher.error().message;
    EXPECT_EQ(launcher->Version, "1.4.5");
    EXPECT_EQ(launcher->Hash, "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae");
    EXPECT_EQ(launcher->Size, 4096);
}

TEST_F(FetchTest, DecodesWhateverBodyComesWithAnyStatus) {
    struct Case {
        const char* prefix;
        bool ok;
    };
    // An HTML error page fails to decode; a JSON error object reads as empty records.
    for (const Case& c : {Case{"/status/404/body/html", false}, Case{"/status/404/body/json-error", true},
                          Case{"/status/500", true}, Case{"/status/404/body/empty", false},
                          Case{"/gzip", true}, Case{"/chunked", true}}) {
        // The status plays no part for these documents, unlike in downloadFile(), which takes only
        // 200. The body alone decides whether the fetch succeeds.
        pointAt(c.prefix);
        auto version = getRemoteVersion();
        auto launcher = getRemoteLauncherInfo();
        auto manifest = getManifest();
        EXPECT_EQ(version.ok(), c.ok) << c.prefix;
        EXPECT_EQ(launcher.ok(), c.ok) << c.prefix;
        EXPECT_EQ(manifest.ok(), c.ok) << c.prefix;
    }

    pointAt("/status/404/body/json-error");
    // A JSON error object gives a successful result with empty fields, so ok() alone does not
    // prove that a version was published.
    EXPECT_EQ(getRemoteVersion()->Version, "");
    EXPECT_EQ(getRemoteLauncherInfo()->Hash, "");
    EXPECT_TRUE(getManifest()->Files.empty());

    // The modes stack in one address: status 500, gzip and two redirects together still give the
    // document.
    pointAt("/status/500/gzip/redirect/2");
    EXPECT_EQ(getRemoteVersion()->Version, "2.0.1");
    EXPECT_EQ(getManifest()->Entries.size(), 2u);
}

TEST_F(FetchTest, FollowsNineRedirectsAndFailsOnTheTenth) {
    pointAt("/redirect/9");
    EXPECT_TRUE(getRemoteVersion().ok());
    EXPECT_TRUE(getManifest().ok());
    pointAt("/redirect/10");
    EXPECT_FALSE(getRemoteVersion().ok());
    EXPECT_FALSE(getManifest().ok());
    EXPECT_FALSE(getRemoteLauncherInfo().ok());
}

TEST_F(FetchTest, TransportFailuresAreErrors) {
    for (const char* prefix : {"/truncate/20", "/redirect-scheme/file"}) {
        pointAt(prefix);
        EXPECT_FALSE(getRemoteVersion().ok()) << prefix;
        EXPECT_FALSE(getManifest().ok()) << prefix;
        EXPECT_FALSE(getRemoteLauncherInfo().ok()) << prefix;
    }
    // The CA is the right one, so the certificate's host name is all that can make this fetch
    // fail.
    quivex::service::setServiceEndpoint({server().wrongHostUrl(""), server().caFile()});
    EXPECT_FALSE(getRemoteVersion().ok());
}

TEST_F(FetchTest, VersionDocumentIsReadOnlyUpToItsFirstValue) {
    // The value is complete in the first half of the body; the second half
    // would come 100 s later, far beyond the 30 s limit.
    writeTreeFile("trailing/downloads/version.json", R"({"version":"3.1"} )" + std::string(300, 'x'));
    // `null` is a whole value and reads as an empty record. The brackets behind it would make the
    // document invalid if they were parsed.
    writeTreeFile("trailing/downloads/launcher/launcher.json", R"(null )" + std::string(300, '['));
    pointAt("/stall/100/trailing");
    auto version = getRemoteVersion();
    ASSERT_TRUE(version.ok()) << version.error().message;
    EXPECT_EQ(version->Version, "3.1");
    auto launcher = getRemoteLauncherInfo();
    ASSERT_TRUE(launcher.ok()) << launcher.error().message;
    EXPECT_EQ(launcher->Version, "");
}

// Takes the real 30 s.
TEST_F(FetchTest, ManifestTricklingPastThirtySecondsFails) {
    // Data keeps arriving all the time, so it is the limit on the whole fetch that ends this one,
    // not a limit on silence.
    pointAt("/trickle/45");
    const auto start = std::chrono::steady_clock::now();
    auto manifest = getManifest();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(manifest.ok());
    EXPECT_NE(manifest.error().message.find("timed out"), std::string::npos) << manifest.error().message;
    // The lower bound shows that the fetch used its 30 s and did not fail early for another
    // reason; the upper one leaves room for a slow machine.
    EXPECT_GE(elapsed, std::chrono::seconds(29));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
}

// With release keys the documents come only with their signatures, whatever
// way the server delivers them.
class SignedFetchTest : public quivex::testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Trust is set for the whole process, so TearDown() has to restore it or later tests would
        // demand signatures too.
        setReleaseTrust({true, {key_.publicKey()}, ""});
    }
    void TearDown() override {
        setReleaseTrust(originalTrust_);
        ServiceTest::TearDown();
    }
    // Publishes `document` under the folder `site` with its signature.
    void publishSigned(const std::string& site, const std::string& document, const std::string& body) {
        // The signature is made over the same bytes and the same document name that are published,
        // and goes beside the document with ".minisig" added.
        writeTreeFile(site + "/downloads/" + document, body);
        writeTreeFile(site + "/downloads/" + document + ".minisig",
                      quivex::signing::signReleaseDocument(key_, document, body, 1));
    }

    const quivex::signing::SecretKey key_ = quivex::signing::generateSecretKey();
    // Read while the fixture is constructed, which is before SetUp() replaces the trust.
    const ReleaseTrust originalTrust_ = releaseTrust();
};

TEST_F(SignedFetchTest, SignedDocumentsAreReadWholeThroughEveryDelivery) {
    // Bytes after the first value are signed too, so they are read.
    publishSigned("signed", "version.json", R"({"version":"3.1"} )" + std::string(300, ' '));
    publishSigned("signed", "manifest.json", quivex::testing::kManifestDocument);
    publishSigned("signed", "launcher/launcher.json", quivex::testing::kLauncherDocument);
    // No delivery may change the bytes that are checked: the signature covers the decoded body,
    // not its form on the wire.
    for (const char* delivery : {"", "/gzip", "/chunked", "/redirect/2"}) {
        SCOPED_TRACE(delivery);
        pointAt(std::string(delivery) + "/signed");
        auto version = getRemoteVersion();
        ASSERT_TRUE(version.ok()) << version.error().message;
        EXPECT_EQ(version->Version, "3.1");
        EXPECT_TRUE(getManifest().ok());
        EXPECT_TRUE(getRemoteLauncherInfo().ok());
    }

    // The signature cut short, or far longer than any signature.
    pointAt("/truncate/100/signed");
    EXPECT_FALSE(getRemoteVersion().ok());
    // The manifest itself still matches what was signed; only its signature file is replaced, so
    // the "too long" error is about the signature.
    writeTreeFile("signed/downloads/manifest.json.minisig", std::string(20000, 'A'));
    pointAt("/signed");
    const auto long_ = getManifest();
    ASSERT_FALSE(long_.ok());
    EXPECT_NE(long_.error().message.find("too long"), std::string::npos) << long_.error().message;

    // The unsigned tree of the fixture: refused, not offline.
    pointAt("");
    const auto unsigned_ = getRemoteVersion();
    ASSERT_FALSE(unsigned_.ok());
    EXPECT_TRUE(unsigned_.error().isNotSigned()) << unsigned_.error().message;
    // No server at all is no verdict on the release.
    setServiceEndpoint({"https://127.0.0.1:1", server().caFile()});
    const auto offline = getRemoteVersion();
    ASSERT_FALSE(offline.ok());
    // Callers can thus tell a server they cannot reach from a release that lacks its signature;
    // both are errors, but only the second sets isNotSigned().
    EXPECT_FALSE(offline.error().isNotSigned());
}
