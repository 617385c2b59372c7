// quivex-tool's fetch and download commands, run as real processes.
#include <gtest/gtest.h>

#include <vector>

#include "service/service_fixture.h"
#include "support/tool_run.h"
#include "support/wine.h"

using quivex::platform::joinPath;
using quivex::platform::readWholeFile;

namespace {

using ToolRun = quivex::testing::ProgramRun;

// Each call starts a new process, so one command can leave nothing in memory for the next.
ToolRun runTool(const std::string& folder, const std::vector<std::string>& arguments) {
    return quivex::testing::runProgram(quivex::testing::builtProgram(QUIVEX_TOOL), arguments, folder);
}

}  // namespace

class ToolTest : public quivex::testing::ServiceTest {
protected:
    quivex::testing::TempDir folder_;
};

TEST_F(ToolTest, FetchPrintsTheRecord) {
    const ToolRun run = runTool(folder_.path(), {"fetch", "launcher", "--base-url", server().baseUrl(),
                                                 "--ca-file", server().caFile()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Standard output must be the document plus one newline, so progress or diagnostic text has to
    // go elsewhere.
    EXPECT_EQ(run.out, std::string(quivex::testing::kLauncherDocument) + "\n");

    // The same line as `quivex-tool parse` gives for the local copy.
    const ToolRun manifest =
        runTool(folder_.path(), {"fetch", "manifest", "--base-url", server().url("/gzip/redirect/2"),
                                 "--ca-file", server().caFile()});
    // This base URL already has a path, so fetching also has to work when the base is more than
    // scheme, host and port.
    EXPECT_EQ(manifest.exitCode, 0) << manifest.err;
    EXPECT_EQ(manifest.out, std::string(quivex::testing::kManifestDocument) + "\n");

    // Wine's Schannel validates no certificate without a CA file (see the HTTP client's tests).
    if (!quivex::testing::runningUnderWine()) {
        // The same server, but without its CA file: the certificate cannot be validated, so the
        // command must exit with 1 and say something on standard error.
        const ToolRun untrusted = runTool(folder_.path(), {"fetch", "version", "--base-url", server().baseUrl()});
        EXPECT_EQ(untrusted.exitCode, 1);
        EXPECT_FALSE(untrusted.err.empty());
    }
    // Leaving out the base URL gives 2, which scripts can tell from the 1 of a request that was
    // tried and failed.
    EXPECT_EQ(runTool(folder_.path(), {"fetch", "version"}).exitCode, 2);
}

TEST_F(ToolTest, DownloadWritesTheFileOrExplainsTheFailure) {
    writeTreeFile("files/package.zip", std::string(70000, 'q'));
    const std::string dest = joinPath(folder_.path(), "package.zip");
    const ToolRun run = runTool(folder_.path(), {"download", server().url("/files/package.zip"), dest,
                                                 "--ca-file", server().caFile()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readWholeFile(dest).value(), std::string(70000, 'q'));
    // Progress is written to standard error and has to reach the full 100.0%.
    EXPECT_NE(run.err.find("100.0%"), std::string::npos) << run.err;

    const ToolRun missing =
        runTool(folder_.path(), {"download", server().url("/files/absent.zip"),
                                 joinPath(folder_.path(), "absent.zip"), "--ca-file", server().caFile()});
    EXPECT_EQ(missing.exitCode, 1);
    // The newline in the search text matters: nothing may follow the status code on its line.
    EXPECT_NE(missing.err.find("HTTP 404\n"), std::string::npos) << missing.err;
    // The destination argument is left out, so this is a usage error (2), not a failed download
    // (1).
    EXPECT_EQ(runTool(folder_.path(), {"download", server().url("/files/package.zip")}).exitCode, 2);
}
