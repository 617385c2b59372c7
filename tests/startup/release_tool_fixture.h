#pragma once
// quivex-tool run as its own process against a test's release folder and the
// real update server: the operator's commands as an operator runs them.

#include <string>
#include <vector>

#include "release_fixture.h"
#include "support/tool_run.h"

namespace quivex::testing {

class ReleaseTool : public ReleaseTest {
protected:
    // quivex-tool with `arguments`; its exit code, stdout in out_, stderr in err_.
    int tool(const std::vector<std::string>& arguments) {
        const ProgramRun run = runProgram(builtProgram(QUIVEX_TOOL), arguments, work_.path());
        out_ = run.out;
        err_ = run.err;
        return run.exitCode;
    }
    std::string at(const std::string& name) const { return platform::joinPath(work_.path(), name); }
    // publish into this test's downloads folder.
    int publishWithTool(const std::string& client, const std::string& version, std::vector<std::string> more) {
        std::vector<std::string> arguments{"publish", client, version, downloads_, "--package-url", packageUrl()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return tool(arguments);
    }
    std::vector<std::string> server(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--base-url", siteUrl(), "--ca-file", caFile()});
        return arguments;
    }

    std::string out_;
    std::string err_;
};

}  // namespace quivex::testing
