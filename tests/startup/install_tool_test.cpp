// quivex-tool install: the update/repair job without a window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "release_fixture.h"
#include "support/tool_run.h"

namespace quivex::testing {
namespace {

// Runs the built program as a separate process against the fixture's server, so exit codes and
// both output streams are checked as a script would see them.
class InstallTool : public ReleaseTest {
protected:
    // Runs quivex-tool install with `arguments`; its exit code, stdout in out_, stderr in err_.
    int tool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "install");
        const ProgramRun run = runProgram(builtProgram(QUIVEX_TOOL), arguments, work_.path());
        out_ = run.out;
        err_ = run.err;
        return run.exitCode;
    }

    // Adds the server address and its CA file after the folder, then the extra options.
    std::vector<std::string> against(const std::string& dir, std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments{dir, "--base-url", service::serviceEndpoint().baseUrl, "--ca-file",
                                           service::serviceEndpoint().caFile};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // Both streams are replaced by each call of tool(), so they must be checked before the next
    // run.
    std::string out_;
    std::string err_;
};

TEST_F(InstallTool, InstallsUpdatesAndPlansLikeTheJob) {
    const std::string dir = platform::joinPath(work_.path(), "Quivex");
    const std::string v1 = makeClient("v1");
    publish(v1, "1.0.0");

    ASSERT_EQ(tool(against(dir, {"--plan"})), 0) << err_;
    // With no installation there is nothing to compare, so the plan is the whole package. The plan
    // goes to stdout, the job's messages to stderr.
    EXPECT_EQ(out_.rfind("whole package: ", 0), 0u) << out_;
    EXPECT_FALSE(platform::fileStatus(dir).ok());  // a plan writes nothing

    ASSERT_EQ(tool(against(dir)), 0) << err_;
    EXPECT_NE(err_.find("Baixando Quivex Client...\n"), std::string::npos) << err_;
    EXPECT_NE(err_.find("Instalação concluída! Pronto para jogar.\n"), std::string::npos) << err_;
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "bin/client.exe")), "client v1");

    // One changed file makes the plan "entries: 1 of ...", and the check after it shows the old
    // file still in place.
    write(platform::joinPath(v1, "data/config.lua"), "config v2");
    publish(v1, "2.0.0");
    ASSERT_EQ(tool(against(dir, {"--plan"})), 0) << err_;
    EXPECT_EQ(out_.rfind("entries: 1 of ", 0), 0u) << out_;
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "data/config.lua")), "config");

    ASSERT_EQ(tool(against(dir)), 0) << err_;
    EXPECT_NE(err_.find("Atualizado para v2.0.0! Pronto para jogar.\n"), std::string::npos) << err_;
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "data/config.lua")), "config v2");
}

TEST_F(InstallTool, FailuresAndWrongUsage) {
    const std::string dir = platform::joinPath(work_.path(), "Quivex");
    publish(makeClient("v1"), "1.0.0");
    // version.json keeps the digest of the real package, so the replaced file fails the integrity
    // check.
    publishFile("Quivex-Client.zip", "not the package");
    EXPECT_EQ(tool(against(dir)), 1);
    EXPECT_NE(err_.find("ERRO: integridade do ZIP falhou."), std::string::npos) << err_;

    // Exit 1 is a run that failed, here for want of a server at that port. Exit 2 is wrong usage:
    // no server options at all, or an argument too many.
    EXPECT_EQ(tool({dir, "--base-url", "https://127.0.0.1:1"}), 1);
    EXPECT_EQ(tool({dir}), 2);
    EXPECT_EQ(tool(against(dir, {"extra"})), 2);
}

}  // namespace
}  // namespace quivex::testing
