/*
 * Downloads one URL to a file, reporting progress as it goes, and turns the result into an exit
 * code.
 */
#include <cstdio>

#include "service/download.h"
#include "service/service_settings.h"
#include "tool/commands.h"
#include "tool/progress_line.h"
#include "tool/tool_options.h"

namespace quivex::tool {

int runDownload(const Arguments& args) {
    const auto parsed = parseArguments(args, {"ca-file"});
    if (!parsed || parsed->positional.size() != 2) {
        std::fputs("usage: quivex-tool download URL DEST [--ca-file PEM]\n", stderr);
        return kUsageError;
    }
    service::ServiceEndpoint endpoint = service::serviceEndpoint();
    endpoint.caFile = parsed->option("ca-file");
    // downloadFile is not handed the endpoint, so the CA file has to be set before the call.
    service::setServiceEndpoint(endpoint);

    const auto error = service::downloadFile(parsed->positional[0], parsed->positional[1], showProgress);
    // Ends the progress output on stderr, so that an error message starts on its own line.
    std::fputc('\n', stderr);
    if (error) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace quivex::tool
