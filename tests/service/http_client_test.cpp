/*
 * Runs the HTTP client against the suite's local test server and checks what callers get to see:
 * the status, the head, the body chunks and the errors. Most tests go through fetch, which records
 * the handler calls in a Response that is then compared with the documents the fixture serves.
 * Segments in front of the document's path, such as /chunked or /redirect/9, choose how the server
 * misbehaves or answers. For the request side, echoOf returns what the server received, and
 * headerNames and headerValue take its header lines apart. The handler tests call get directly,
 * because they must stop a transfer, which fetch never does.
 */
#include "service/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include <curl/curl.h>

#include "service/service_fixture.h"
#include "support/scoped_env.h"
#include "support/wine.h"

using namespace quivex::service;
using quivex::Result;

namespace {

// What one transfer handed to its handlers. The status is an error only when the transfer itself
// failed; a 404 or 500 is an ok result holding that number.
struct Response {
    Result<long> status = 0L;
    // A list instead of a single head, so that a head delivered twice, or one delivered for a
    // redirect on the way, shows up as a wrong size.
    std::vector<ResponseHead> heads;
    std::string body;
    bool bodyBeforeHead = false;
};

// The handlers hold references to the local response, so this relies on get calling them only
// before it returns. Both return true, which lets the transfer run to its end.
Response fetch(HttpClient client, const std::string& url) {
    Response response;
    response.status = client.get(
        url,
        [&](const ResponseHead& head) {
            response.heads.push_back(head);
            return true;
        },
        [&](std::string_view chunk) {
            // The |= keeps a violation once seen: a first chunk without a head sets the flag, and
            // a head that arrives afterwards cannot clear it.
            response.bodyBeforeHead |= response.heads.empty();
            response.body.append(chunk);
            return true;
        });
    return response;
}

Response fetch(const std::string& url) { return fetch(getHTTPClient(), url); }

// The echo mode answers with {"version": ALPN or "none", "file": path, "changelog": request headers}.
nlohmann::json echoOf(const std::string& url) {
    Response response = fetch(url);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failed
    // transfer the parse below still runs and throws on a body that is not JSON. The error message
    // is read only if the check fails.
    EXPECT_TRUE(response.status.ok()) << response.status.error().message;
    return nlohmann::json::parse(response.body);
}

// Lower-cased names without values, order or repeats: "Host: a\nAccept: b" gives {"accept",
// "host"}. An empty line would add an empty name.
std::set<std::string> headerNames(const std::string& headerLines) {
    std::set<std::string> names;
    std::size_t start = 0;
    while (start < headerLines.size()) {
        std::size_t end = headerLines.find('\n', start);
        // The last line may lack its newline. Then end is the size, start becomes one more than
        // that, and the loop ends.
        if (end == std::string::npos) end = headerLines.size();
        const std::string line = headerLines.substr(start, end - start);
        // In a line without a colon find returns npos, so the whole line counts as the name.
        names.insert(quivex::platform::toLowerAscii(line.substr(0, line.find(':'))));
        start = end + 1;
    }
    return names;
}

// Sets proxy variables for the lifetime of the object.
class ProxyEnvironment {
public:
    // One proxy for both URL schemes and for the catch-all variable. libcurl reads http_proxy in
    // lower case only, the other two in either case.
    explicit ProxyEnvironment(const char* proxy)
        : http_("http_proxy", proxy),
          https_("https_proxy", proxy),
          httpsUpper_("HTTPS_PROXY", proxy),
          all_("ALL_PROXY", proxy),
          allLower_("all_proxy", proxy) {}

private:
    quivex::testing::ScopedEnv http_, https_, httpsUpper_, all_, allLower_;
};

// The value of one header in the echo's request header lines.
std::string headerValue(const std::string& headerLines, const std::string& name) {
    // The newline in front of both the name and the text makes the match start at a line, so
    // "Host" is not found inside "X-Host: ". Unlike headerNames, this is case-sensitive.
    const std::string prefix = "\n" + name + ": ";
    const std::string lines = "\n" + headerLines;
    const auto start = lines.find(prefix);
    if (start == std::string::npos) return "<absent>";
    const auto end = lines.find('\n', start + prefix.size());
    // For "Host: a\nAccept: b" and "Host" the prefix has 7 characters, start is 0 and end is 8,
    // which leaves 8 - 0 - 7 = 1 character, "a". A value on the last line runs to the end of the
    // text.
    return lines.substr(start + prefix.size(), end == std::string::npos ? std::string::npos : end - start - prefix.size());
}

}  // namespace

// Adds nothing to ServiceTest but a suite of its own, and with it a server that is started before
// the first of these tests and stopped after the last.
class HttpClientTest : public quivex::testing::ServiceTest {};

TEST_F(HttpClientTest, DeliversTheHeadOnceBeforeTheBody) {
    const Response plain = fetch(server().url("/downloads/version.json"));
    ASSERT_TRUE(plain.status.ok()) << plain.status.error().message;
    EXPECT_EQ(*plain.status, 200);
    ASSERT_EQ(plain.heads.size(), 1u);
    EXPECT_EQ(plain.heads[0].status, 200);
    // The length in the head is signed, since -1 stands for a length that was not announced; hence
    // the cast.
    EXPECT_EQ(plain.heads[0].contentLength,
              static_cast<std::int64_t>(std::string(quivex::testing::kVersionDocument).size()));
    EXPECT_FALSE(plain.bodyBeforeHead);
    EXPECT_EQ(plain.body, quivex::testing::kVersionDocument);

    // No announced length: chunked, or a gzip body that arrives decoded.
    for (const char* mode : {"/chunked", "/gzip"}) {
        const Response response = fetch(server().url(std::string(mode) + "/downloads/version.json"));
        ASSERT_TRUE(response.status.ok()) << mode << ": " << response.status.error().message;
        ASSERT_EQ(response.heads.size(), 1u) << mode;
        EXPECT_EQ(response.heads[0].contentLength, -1) << mode;
        EXPECT_EQ(response.body, quivex::testing::kVersionDocument) << mode;
    }

    // An HTTP error is still a complete transfer: the result is ok, and the error page reaches the
    // body handler like any other body. Callers have to look at the number themselves.
    const Response missing = fetch(server().url("/downloads/absent.json"));
    ASSERT_TRUE(missing.status.ok());
    EXPECT_EQ(*missing.status, 404);
    ASSERT_EQ(missing.heads.size(), 1u);
    EXPECT_EQ(missing.heads[0].status, 404);
    EXPECT_NE(missing.body.find("<html>"), std::string::npos);

    // A 204 has no body, so the head must be delivered without waiting for a first chunk.
    const Response empty = fetch(server().url("/status/204/downloads/version.json"));
    ASSERT_TRUE(empty.status.ok());
    EXPECT_EQ(*empty.status, 204);
    ASSERT_EQ(empty.heads.size(), 1u);
    EXPECT_TRUE(empty.body.empty());
}

TEST_F(HttpClientTest, SendsOnlyDefaultHeadersOverHttp11WithoutAlpn) {
    const nlohmann::json echo = echoOf(server().url("/echo/downloads/version.json"));
    // HTTP/2 over TLS is negotiated through ALPN, so a handshake that offers no protocol keeps the
    // connection on HTTP/1.1.
    EXPECT_EQ(echo["version"], "none") << "the TLS handshake announced an application protocol";
    const std::string headers = echo["changelog"];
    // Compared as a whole set, so one header more fails the test just as one missing does.
    EXPECT_EQ(headerNames(headers), (std::set<std::string>{"host", "user-agent", "accept", "accept-encoding"}))
        << headers;
    EXPECT_NE(headers.find("Accept-Encoding: gzip"), std::string::npos) << headers;
    // libcurl's own identification and nothing of ours.
    EXPECT_EQ(headerValue(headers, "User-Agent"), std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version);
}

TEST_F(HttpClientTest, ReadsABodyThatEndsWhenTheServerCloses) {
    // No length, not chunked: the end of the connection ends the body; over
    // TLS the server's close_notify tells it from a cut.
    std::vector<std::string> urls = {server().httpUrl("/until-close/downloads/manifest.json")};
    // Wine's Schannel does not report the close_notify (Windows' does), so
    // curl takes the end for a cut there; plain HTTP shows the rule under Wine.
    if (!quivex::testing::runningUnderWine()) urls.push_back(server().url("/until-close/downloads/manifest.json"));
    for (const std::string& url : urls) {
        const Response response = fetch(url);
        ASSERT_TRUE(response.status.ok()) << url << ": " << response.status.error().message;
        ASSERT_EQ(response.heads.size(), 1u) << url;
        EXPECT_EQ(response.heads[0].contentLength, -1) << url;
        EXPECT_EQ(response.body, quivex::testing::kManifestDocument) << url;
    }
}

TEST_F(HttpClientTest, KeepsNoCookies) {
    const nlohmann::json echo = echoOf(server().url("/cookie/echo/downloads/version.json"));
    // The names are lower-cased, so a cookie header counts in whatever case it was sent.
    EXPECT_EQ(headerNames(echo["changelog"]).count("cookie"), 0u) << echo["changelog"];
}

TEST_F(HttpClientTest, IgnoresProxiesNamedInTheEnvironment) {
    // If one of these variables were obeyed, the transfer would go to port 9 and fail. The object
    // has to live until the loop is done, and both schemes are tried because libcurl picks the
    // variable by scheme.
    ProxyEnvironment unreachable("http://127.0.0.1:9");
    for (const std::string& url :
         {server().url("/downloads/version.json"), server().httpUrl("/downloads/version.json")}) {
        const Response response = fetch(url);
        ASSERT_TRUE(response.status.ok()) << url << ": " << response.status.error().message;
        EXPECT_EQ(response.body, quivex::testing::kVersionDocument);
    }
}

TEST_F(HttpClientTest, FollowsNineRedirectsAndFailsOnTheTenth) {
    const Response nine = fetch(server().url("/redirect/9/downloads/version.json"));
    ASSERT_TRUE(nine.status.ok()) << nine.status.error().message;
    EXPECT_EQ(nine.body, quivex::testing::kVersionDocument);
    // Only the final answer's head is reported; the nine redirect answers stay hidden from the
    // handlers.
    EXPECT_EQ(nine.heads.size(), 1u);

    const Response ten = fetch(server().url("/redirect/10/downloads/version.json"));
    ASSERT_FALSE(ten.status.ok());
    // When the limit is hit, nothing of the last redirect answer may leak out as if it were the
    // document.
    EXPECT_TRUE(ten.heads.empty());
    EXPECT_TRUE(ten.body.empty());
}

TEST_F(HttpClientTest, FollowsRedirectsToOtherHostsPortsAndSchemes) {
    // The modes can be chained in one path, so the last case changes host and scheme after two
    // ordinary hops.
    for (const char* prefix : {"/redirect-localhost", "/redirect-http", "/redirect-http/redirect-https",
                               "/redirect/2/redirect-localhost/redirect-http"}) {
        const Response response = fetch(server().url(std::string(prefix) + "/downloads/version.json"));
        ASSERT_TRUE(response.status.ok()) << prefix << ": " << response.status.error().message;
        EXPECT_EQ(response.body, quivex::testing::kVersionDocument) << prefix;
    }
}

TEST_F(HttpClientTest, RefusesRedirectsToOtherSchemes) {
    // The file:// target exists, so following it would succeed.
    for (const char* scheme : {"file", "ftp", "gopher"}) {
        const Response response =
            fetch(server().url(std::string("/redirect-scheme/") + scheme + "/downloads/version.json"));
        EXPECT_FALSE(response.status.ok()) << scheme;
        EXPECT_TRUE(response.body.empty()) << scheme;
    }
    // The limit on schemes holds for the address passed in, not just for redirect targets.
    EXPECT_FALSE(fetch("file:///etc/hostname").status.ok());
}

TEST_F(HttpClientTest, VerifiesCertificateAndHostName) {
    EXPECT_TRUE(fetch(server().url("/downloads/version.json")).status.ok());
    // The same server under the name localhost, which its certificate has to cover as well.
    EXPECT_TRUE(fetch("https://localhost:" + std::to_string(server().port()) + "/downloads/version.json")
                    .status.ok());

    const Response wrongHost = fetch(server().wrongHostUrl("/downloads/version.json"));
    EXPECT_FALSE(wrongHost.status.ok());
    // The handshake fails before any HTTP is exchanged, so no handler may have been called.
    EXPECT_TRUE(wrongHost.heads.empty());
    const Response selfSigned = fetch(server().selfSignedUrl("/downloads/version.json"));
    EXPECT_FALSE(selfSigned.status.ok());
    EXPECT_TRUE(selfSigned.heads.empty());
}

TEST_F(HttpClientTest, UnreachableRevocationServersDoNotFailTheHandshake) {
    // The certificate names a revocation list on a port where nothing listens.
    const Response response = fetch(server().revocationOfflineUrl("/downloads/version.json"));
    // A list that cannot be fetched leaves the revocation state unknown. That alone is tolerated,
    // unlike the wrong host and the self-signed certificate in VerifiesCertificateAndHostName.
    ASSERT_TRUE(response.status.ok()) << response.status.error().message;
    EXPECT_EQ(response.body, quivex::testing::kVersionDocument);
}

TEST_F(HttpClientTest, WithoutTheTestCaOnlyTheSystemTrustStoreCounts) {
    if (quivex::testing::runningUnderWine()) {
        // Windows' Schannel checks the chain itself (automatic validation);
        // Wine's Schannel does not, and accepts any certificate.
        GTEST_SKIP() << "Wine's Schannel does not validate certificates without a CA file";
    }
    // Replaces the endpoint that SetUp installed, this time without the server's CA file. TearDown
    // restores the original, so the change does not reach other tests.
    setServiceEndpoint({server().baseUrl(), ""});
    const Response response = fetch(server().url("/echo/downloads/version.json"));
    EXPECT_FALSE(response.status.ok());
    EXPECT_TRUE(response.heads.empty());
}

TEST_F(HttpClientTest, HandlerReturningFalseStopsWithoutError) {
    // The rest of the body would only come after a long pause.
    std::string received;
    auto status =
        getHTTPClient().get(server().url("/stall/100/downloads/manifest.json"), [&](std::string_view chunk) {
            received.append(chunk);
            // Stopping on the first chunk is the caller's choice and no failure: get still returns
            // the status of the head.
            return false;
        });
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(*status, 200);
    // How many bytes the first chunk holds depends on delivery, so only its presence is checked.
    EXPECT_FALSE(received.empty());

    bool bodySeen = false;
    // Stopping at the head must keep the body handler from running at all. That handler sets the
    // flag and returns the same true, so a wrongly delivered body would be noticed.
    status = getHTTPClient().get(
        server().url("/status/500/downloads/manifest.json"), [](const ResponseHead&) { return false; },
        [&](std::string_view) { return bodySeen = true; });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 500);
    EXPECT_FALSE(bodySeen);
}

TEST_F(HttpClientTest, TransportFailuresAreErrors) {
    const std::string url = server().url("/truncate/10/downloads/manifest.json");
    const Response cut = fetch(url);
    ASSERT_FALSE(cut.status.ok());
    // The bytes that came before the cut have already been handed over. A caller must therefore
    // check the status before using what its handler collected.
    EXPECT_EQ(cut.body.size(), 10u);
    EXPECT_FALSE(cut.status.error().message.empty());

    const Response refused = fetch("https://127.0.0.1:9/downloads/version.json");
    ASSERT_FALSE(refused.status.ok());
    EXPECT_TRUE(refused.heads.empty());

    // A malformed address comes back as an error result too, not as an exception.
    EXPECT_FALSE(fetch("not a url").status.ok());
}

TEST_F(HttpClientTest, OverallLimitCoversTheWholeBody) {
    using std::chrono::milliseconds;
    const std::string slowBody = server().url("/trickle/4/downloads/manifest.json");
    const Response slow = fetch(HttpClient(ClientLimits{milliseconds(1500), {}}), slowBody);
    ASSERT_FALSE(slow.status.ok());
    // The head arrived in time and the body did not, so the limit goes on counting after the head.
    EXPECT_EQ(slow.heads.size(), 1u);
    EXPECT_NE(slow.status.error().message.find("timed out"), std::string::npos)
        << slow.status.error().message;

    // No single delay of 0.6 s reaches the limit of 1.5 s, but three redirects and the document
    // take 4 * 0.6 = 2.4 s. The limit has to span the hops and not start anew at each.
    const Response slowHops = fetch(HttpClient(ClientLimits{milliseconds(1500), {}}),
                                    server().url("/delay/0.6/redirect/3/downloads/version.json"));
    EXPECT_FALSE(slowHops.status.ok());

    // The counterpart: a body that arrives slowly but within the limit is delivered whole.
    const Response inTime = fetch(HttpClient(ClientLimits{milliseconds(10000), {}}),
                                  server().url("/trickle/0.5/downloads/manifest.json"));
    ASSERT_TRUE(inTime.status.ok()) << inTime.status.error().message;
    EXPECT_EQ(inTime.body, quivex::testing::kManifestDocument);
}
