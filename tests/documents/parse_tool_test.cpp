// quivex-tool parse, run as its own process on small files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

using Outcome = quivex::testing::ProgramRun;

// Runs quivex-tool with `arguments`; its output passes through files in `folder`.
Outcome runTool(const std::vector<std::string>& arguments, const std::string& folder) {
    // The arguments start after the program name. QUIVEX_TOOL_PATH has to be defined by the build.
    return quivex::testing::runProgram(quivex::testing::builtProgram(QUIVEX_TOOL_PATH), arguments, folder);
}

// One document given to the tool, with the result expected from it.
struct ToolCase {
    // The tool's second argument, which selects the kind of document to parse.
    const char* kind;
    std::string content;
    int exitCode;
    // Compared only when exitCode is 0; a failing case must print nothing here.
    std::string out;  // without the final line break
};

const ToolCase kToolCases[] = {
    {"version", R"({"VERSION":"1.0","size":3,"url":"https://127.0.0.1/a.zip","x":[1]} <html>)", 0,
     R"({"version":"1.0","file":"","size":3,"url":"https://127.0.0.1/a.zip","changelog":"","zip_sha256":"",)"
     R"("manifest_sha256":""})"},
    {"version", "{\"changelog\":\"Corre\xE7\xF5\x65s <b>\"}", 0,
     "{\"version\":\"\",\"file\":\"\",\"size\":0,\"url\":\"\",\"changelog\":\"Corre\xEF\xBF\xBD\xEF\xBF\xBD"
     "es \\u003cb\\u003e\",\"zip_sha256\":\"\",\"manifest_sha256\":\"\"}"},
    {"launcher", "null", 0, R"({"version":"","hash":"","size":0})"},
    {"launcher", R"({"hash":"9f86","Size":7,"version":"1.4.5"})", 0,
     R"({"version":"1.4.5","hash":"9f86","size":7})"},
    {"manifest", " [{\"Path\":\"a&b\",\"hash\":\"h\",\"size\":1}]\n", 0,
     R"([{"path":"a\u0026b","size":1,"hash":"h"}])"},
    {"manifest", R"({"files":["x"],"other":1})", 0, R"({"files":["x"]})"},
    {"manifest", "{}", 0, R"({"files":null})"},
    {"config", R"({"Client":"otc"})", 0, R"({"client":"otc"})"},
    {"config", "{}", 0, R"({"client":""})"},
    {"manifest", "[]", 1, ""},
    {"manifest", R"([{"path":"a","size":"1024"}])", 1, ""},
    {"version", "\xEF\xBB\xBF{}", 1, ""},
    {"version", "", 1, ""},
    {"config", R"({"client":"otc"} {})", 1, ""},
};

TEST(ParseTool, PrintsTheRecordOrOneErrorLine) {
    quivex::testing::TempDir dir;
    // All cases share this path; each pass of the loop overwrites the file before it starts the
    // tool.
    const std::string input = quivex::platform::joinPath(dir.path(), "document.json");
    for (const ToolCase& c : kToolCases) {
        // The returned value is an error that tests false on success, hence ASSERT_FALSE.
        ASSERT_FALSE(quivex::platform::writeWholeFile(input, c.content, 0644));
        const Outcome outcome = runTool({"parse", c.kind, input}, dir.path());
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.kind << " " << c.content;
        if (c.exitCode == 0) {
            EXPECT_EQ(outcome.out, c.out + "\n") << c.content;
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_EQ(outcome.out, "");
            // Has to come before the next check: for an empty text both find and size() - 1 give
            // the largest size_t, so the two would compare equal.
            ASSERT_FALSE(outcome.err.empty()) << c.content;
            // The first line break must be the last character, which means exactly one line. For
            // "bad\n" both sides are 3.
            EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        }
    }
}

// Exit code 1 means the document could not be read or parsed, 2 that the command line itself was
// wrong.
TEST(ParseTool, TellsFailureFromWrongUsage) {
    quivex::testing::TempDir dir;
    const std::string missing = quivex::platform::joinPath(dir.path(), "absent.json");

    const Outcome unreadable = runTool({"parse", "version", missing}, dir.path());
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(unreadable.out, "");
    EXPECT_EQ(unreadable.err.find('\n'), unreadable.err.size() - 1) << unreadable.err;

    EXPECT_EQ(runTool({"parse", "version", dir.path()}, dir.path()).exitCode, 1) << "a directory";

    // Covers a missing kind, a missing path, an unknown kind and one argument too many. "bogus" is
    // given an absent file and still has to yield 2, so the kind counts before the file. "VERSION"
    // shows that kinds are case-sensitive, unlike the keys in the documents.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"parse"}, {"parse", "version"}, {"parse", "bogus", missing}, {"parse", "version", "a", "b"},
             {"parse", "VERSION", "x"}}) {
        const Outcome usage = runTool(arguments, dir.path());
        EXPECT_EQ(usage.exitCode, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(usage.out, "") << ::testing::PrintToString(arguments);
    }
}

}  // namespace
