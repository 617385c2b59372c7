// quivex-tool chunk FILE: cuts a file with the rule a delta update uses and
// reports the chunks and how fast the cutting went, alone and with the
// chunks' identities, as a benchmark of the launcher's first step.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "archive/content_chunks.h"
#include "platform/files.h"
#include "store/chunk_identity.h"
#include "tool/commands.h"

namespace quivex::tool {
namespace {

struct CutFigures {
    std::uint64_t bytes = 0;
    std::uint64_t chunks = 0;
    double seconds = 0;
    double cpuSeconds = 0;  // on a shared machine, the fairer figure
};

Result<CutFigures> cutFile(const std::string& path, bool identify) {
    auto file = platform::File::open(path, platform::OpenMode::read);
    if (!file) return file.error();
    constexpr std::size_t kReadLength = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kReadLength]);
    CutFigures figures;
    std::uint64_t identities = 0;  // kept, so the hashing is not optimised away
    const auto onChunk = [&](std::string_view chunk) {
        ++figures.chunks;
        if (identify) identities ^= store::chunkIdentity(chunk);
        return true;
    };
    archive::ChunkCutter cutter;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    for (;;) {
        auto got = file.value().read(buffer.get(), kReadLength);
        if (!got) return got.error();
        if (*got == 0) break;
        figures.bytes += *got;
        cutter.add(std::string_view(buffer.get(), *got), onChunk);
    }
    cutter.finish(onChunk);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (identities == 1) std::fputc(' ', stderr);
    return figures;
}

}  // namespace

int runChunk(const Arguments& args) {
    if (args.size() != 1) return usageError("chunk FILE");
    for (const bool identify : {false, true}) {
        auto figures = cutFile(args[0], identify);
        if (!figures) {
            std::fprintf(stderr, "%s\n", figures.error().message.c_str());
            return 1;
        }
        const double megabytes = static_cast<double>(figures->bytes) / 1e6;
        std::printf("%s: %llu chunks, average %llu bytes, %.3f s wall (%.0f MB/s), %.3f s CPU (%.0f MB/s)\n",
                    identify ? "cut with identities" : "cut", static_cast<unsigned long long>(figures->chunks),
                    static_cast<unsigned long long>(figures->chunks ? figures->bytes / figures->chunks : 0),
                    figures->seconds, megabytes / figures->seconds, figures->cpuSeconds,
                    megabytes / figures->cpuSeconds);
    }
    return 0;
}

}  // namespace quivex::tool
