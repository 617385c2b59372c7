#include <cstdio>

#include "service/download.h"
#include "service/service_settings.h"
#include "text/number_format.h"
#include "tool/commands.h"
#include "tool/tool_options.h"

namespace quivex::tool {
namespace {

std::string mebibytes(double bytes) { return text::formatFixed(bytes / (1024.0 * 1024.0), 1) + " MiB"; }

void showProgress(double fraction, double downloaded, double total) {
    if (total >= 0) {
        std::fprintf(stderr, "\r%6s%%  %s of %s   ", text::formatFixed(fraction * 100.0, 1).c_str(),
                     mebibytes(downloaded).c_str(), mebibytes(total).c_str());
    } else {
        std::fprintf(stderr, "\r%s   ", mebibytes(downloaded).c_str());
    }
}

}  // namespace

int runDownload(const Arguments& args) {
    const auto parsed = parseArguments(args, {"ca-file"});
    if (!parsed || parsed->positional.size() != 2) {
        std::fputs("usage: quivex-tool download URL DEST [--ca-file PEM]\n", stderr);
        return kUsageError;
    }
    service::ServiceEndpoint endpoint = service::serviceEndpoint();
    endpoint.caFile = parsed->option("ca-file");
    service::setServiceEndpoint(endpoint);

    const auto error = service::downloadFile(parsed->positional[0], parsed->positional[1], showProgress);
    std::fputc('\n', stderr);
    if (error) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace quivex::tool
