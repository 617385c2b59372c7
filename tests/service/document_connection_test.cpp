// The documents travel over one kept connection: these tests follow which
// connection each fetch used through the server's `connection` mode.
#include "service/document_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "documents/documents.h"
#include "service/fetch.h"
#include "service/service_fixture.h"
#include "support/wine.h"

using namespace quivex::service;

namespace {

class DocumentConnectionTest : public quivex::testing::ServiceTest {
protected:
    // The number of the connection the documents travel on now.
    static std::string documentConnection() {
        pointAt("/connection");
        auto answer = getRemoteVersion();
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        return answer.ok() ? answer->Version : "";
    }

    static void expectThePublishedDocuments() {
        pointAt("");
        const auto version = getRemoteVersion();
        const auto manifest = getManifest();
        const auto launcher = getRemoteLauncherInfo();
        ASSERT_TRUE(version.ok() && manifest.ok() && launcher.ok());
        EXPECT_EQ(version->Version, "2.0.1");
        EXPECT_EQ(manifest->Entries.size(), 2u);
        EXPECT_EQ(launcher->Version, "1.4.5");
    }
};

TEST_F(DocumentConnectionTest, TheDocumentsShareOneConnection) {
    const std::string first = documentConnection();
    ASSERT_FALSE(first.empty());
    expectThePublishedDocuments();
    EXPECT_EQ(documentConnection(), first);

    // Clients of their own (the package, the launcher executable) keep connections of their own.
    std::string body;
    ASSERT_TRUE(getHTTPClient()
                    .get(server().url("/connection/downloads/version.json"),
                         [&](std::string_view chunk) {
                             body.append(chunk);
                             return true;
                         })
                    .ok());
    auto other = quivex::documents::parseVersionInfo(body);
    ASSERT_TRUE(other.ok()) << body;
    EXPECT_NE(other->Version, first);
    EXPECT_EQ(documentConnection(), first);
}

TEST_F(DocumentConnectionTest, EveryFetchStillAsksTheServer) {
    writeTreeFile("fresh/downloads/version.json", R"({"version":"1"})");
    pointAt("/fresh");
    EXPECT_EQ(getRemoteVersion()->Version, "1");
    writeTreeFile("fresh/downloads/version.json", R"({"version":"2"})");
    EXPECT_EQ(getRemoteVersion()->Version, "2");
}

TEST_F(DocumentConnectionTest, AConnectionTheServerEndedIsReplaced) {
    struct Case {
        const char* prefix;
        bool fetched;
    };
    // The server closes it after a whole answer (announced or not), or in
    // the middle of one.
    for (const Case& c : {Case{"/hang-up", true}, Case{"/until-close", true}, Case{"/truncate/20", false},
                          Case{"/hang-up/gzip", true}, Case{"/hang-up/chunked", true}}) {
        SCOPED_TRACE(c.prefix);
        // Wine's Schannel does not report the close_notify that ends such a
        // body, so curl takes it for a cut there (Windows reports it).
        if (std::string_view(c.prefix) == "/until-close" && quivex::testing::runningUnderWine()) continue;
        const std::string before = documentConnection();
        pointAt(c.prefix);
        const auto version = getRemoteVersion();
        EXPECT_EQ(version.ok(), c.fetched) << (version ? "" : version.error().message);
        const auto manifest = getManifest();  // right after the server ended the previous one
        EXPECT_EQ(manifest.ok(), c.fetched) << (manifest ? "" : manifest.error().message);
        EXPECT_NE(documentConnection(), before);
        expectThePublishedDocuments();
    }
}

TEST_F(DocumentConnectionTest, RedirectsLeaveTheKeptConnectionUsable) {
    const std::string kept = documentConnection();
    // The same origin: the redirects and the document come over the kept connection.
    pointAt("/redirect/3/connection");
    EXPECT_EQ(getRemoteVersion()->Version, kept);
    // Another host name, another scheme and port: connections of their own, the kept one stays.
    for (const char* prefix : {"/redirect-localhost", "/redirect-http", "/redirect-http/redirect-https"}) {
        SCOPED_TRACE(prefix);
        pointAt(prefix);
        auto version = getRemoteVersion();
        ASSERT_TRUE(version.ok()) << version.error().message;
        EXPECT_EQ(version->Version, "2.0.1");
        EXPECT_TRUE(getManifest().ok());
    }
    EXPECT_EQ(documentConnection(), kept);
}

TEST_F(DocumentConnectionTest, AVersionDocumentReadToItsEndKeepsTheConnection) {
    writeTreeFile("rest/downloads/version.json", R"({"version":"3.1"} )" + std::string(300, 'x'));
    const std::string before = documentConnection();
    pointAt("/rest");
    EXPECT_EQ(getRemoteVersion()->Version, "3.1");
    EXPECT_EQ(documentConnection(), before);
    // A rest still on its way is not waited for: the fetch ends at the
    // value, and the connection with it.
    pointAt("/stall/100/rest");
    EXPECT_EQ(getRemoteVersion()->Version, "3.1");
    EXPECT_NE(documentConnection(), before);
}

TEST_F(DocumentConnectionTest, EachDocumentHasItsOwnCapOnTheKeptConnection) {
    // A manifest longer on the wire than a version document may be, right
    // after one on the same connection: the version document's cap is gone.
    writeTreeFile("big/downloads/version.json", R"({"version":"4"})");
    writeTreeFile("big/downloads/manifest.json",
                  std::string(2 * kMaxVersionDocumentBytes, ' ') + quivex::testing::kManifestDocument);
    const std::string before = documentConnection();
    pointAt("/big");
    EXPECT_EQ(getRemoteVersion()->Version, "4");
    const auto manifest = getManifest();
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    EXPECT_EQ(manifest->Entries.size(), 2u);
    EXPECT_EQ(documentConnection(), before);
}

}  // namespace
