// A handler that throws inside a transfer: the exception never unwinds through
// libcurl, get() rethrows it once curl has returned, and the client works on.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "service/http_client.h"
#include "service/service_fixture.h"

namespace quivex::testing {
namespace {

using CallbackException = ServiceTest;

TEST_F(CallbackException, ReachesTheCallerAfterTheTransfer) {
    // One handler throws before any of the body is delivered, the other on the first chunk.
    struct Case {
        const char* name;
        bool throwInHead;
    } cases[] = {{"head", true}, {"body", false}};
    for (const Case& c : cases) {
        service::HttpClient client = service::getHTTPClient();
        const std::string url = server().url("/downloads/manifest.json");
        int bodyCalls = 0;
        // std::exception is the common base of bad_alloc and runtime_error, so one check serves
        // both cases; it does not tell which of them arrived.
        EXPECT_THROW(client.get(
                         url,
                         [&](const service::ResponseHead&) -> bool {
                             if (c.throwInHead) throw std::bad_alloc();
                             return true;
                         },
                         [&](std::string_view) -> bool {
                             ++bodyCalls;
                             throw std::runtime_error("sink failed");
                         }),
                     std::exception)
            << c.name;
        // A throw in the head handler leaves the body handler uncalled, and a throw in the body
        // handler allows no second call.
        EXPECT_EQ(bodyCalls, c.throwInHead ? 0 : 1) << c.name << ": the transfer stops at once";

        std::string body;
        // This must be the same client, not a new one: a whole 200 answer shows that neither the
        // stored exception nor the aborted transfer affects the next get().
        auto again = client.get(url, [&](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
        ASSERT_TRUE(again.ok()) << c.name;
        EXPECT_EQ(*again, 200) << c.name;
        EXPECT_EQ(body, kManifestDocument) << c.name;
    }
}

}  // namespace
}  // namespace quivex::testing
