/*
 * Parses a file as the named kind of document and prints the record as one line of JSON. The
 * kKinds table maps each name to an instance of reencode, which puts a parser and its encoder
 * behind one function type, so runParse treats all kinds alike. Every failure after the usage
 * check goes through fail.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "documents/documents.h"
#include "tool/commands.h"

namespace quivex::tool {
namespace {

// Reads a document by its kind's rule and gives it back as compact JSON.
template <auto parse, auto encode>
Result<std::string> reencode(std::string_view bytes) {
    auto record = parse(bytes);
    if (!record) return record.error();
    return encode(*record);
}

struct DocumentKind {
    std::string_view name;
    // A plain function pointer is enough because the parser and encoder are template arguments of
    // reencode, not captured state.
    Result<std::string> (*read)(std::string_view bytes);
};

constexpr DocumentKind kKinds[] = {
    {"version", reencode<documents::parseVersionInfo, documents::encodeVersionInfo>},
    {"launcher", reencode<documents::parseLauncherInfo, documents::encodeLauncherInfo>},
    {"manifest", reencode<documents::parseManifest, documents::encodeManifest>},
    {"config", reencode<documents::parseLauncherConfig, documents::encodeLauncherConfig>},
};

int fail(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "quivex-tool parse: %s: %s\n", path.c_str(), message.c_str());
    return 1;
}

}  // namespace

int runParse(const Arguments& args) {
    const DocumentKind* kind = nullptr;
    for (const DocumentKind& candidate : kKinds) {
        // The size is tested before args[0] is read. A wrong count selects no kind, so it ends in
        // the same usage message as an unknown name.
        if (args.size() == 2 && args[0] == candidate.name) kind = &candidate;
    }
    if (!kind) {
        std::fputs("usage: quivex-tool parse version|launcher|manifest|config FILE\n", stderr);
        return kUsageError;
    }
    const std::string& path = args[1];
    const auto bytes = platform::readWholeFile(path);
    if (!bytes) return fail(path, bytes.error().message);
    const auto line = kind->read(*bytes);
    if (!line) return fail(path, line.error().message);
    std::fwrite(line->data(), 1, line->size(), stdout);
    std::fputc('\n', stdout);
    // Flushed before success is returned, since a write error at process exit would no longer
    // change the exit code.
    if (std::fflush(stdout) != 0) return fail(path, "cannot write the output");
    return 0;
}

}  // namespace quivex::tool
