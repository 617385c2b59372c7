#include "shell/delta_install.h"

#include <algorithm>
#include <unordered_map>

#include "platform/files.h"
#include "platform/paths.h"
#include "service/fetch.h"
#include "service/progress_reporter.h"
#include "store/changed_entries.h"
#include "store/extract.h"
#include "store/file_crc.h"
#include "store/file_hash.h"
#include "store/partial_archive.h"

namespace quivex::shell {
namespace {

// The changed entries, gathered from the package, before extraction.
constexpr const char* kPartialPackageName = "Quivex-Client.delta.zip";

std::string slashed(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Streams the planned requests into `archive`, keeping only the entries' spans.
MaybeError copyPlannedEntries(PackageDelta& delta, store::PartialArchive& archive,
                              service::ProgressReporter& progress) {
    const auto& order = delta.plan.byOffset;
    std::size_t next = 0;
    for (const service::ByteRange& request : delta.plan.requests) {
        std::uint64_t position = request.offset;
        MaybeError writeError;
        auto error = delta.source.fetch(request, [&](std::string_view chunk) {
            progress.add(static_cast<double>(chunk.size()));
            while (!chunk.empty() && next < order.size()) {
                const store::EntrySpan& span = delta.spans[order[next]];
                if (position < span.offset) {
                    const auto gap = static_cast<std::size_t>(
                        std::min<std::uint64_t>(span.offset - position, chunk.size()));
                    chunk.remove_prefix(gap);
                    position += gap;
                    continue;
                }
                if (position == span.offset) archive.beginEntry(delta.directory.entries[order[next]]);
                const auto take = static_cast<std::size_t>(
                    std::min<std::uint64_t>(span.offset + span.length - position, chunk.size()));
                if ((writeError = archive.append(chunk.substr(0, take)))) return false;
                chunk.remove_prefix(take);
                position += take;
                if (position == span.offset + span.length) ++next;
            }
            return true;
        });
        if (writeError) return writeError;
        if (error) return error;
    }
    return std::nullopt;
}

MaybeError buildPartialPackage(PackageDelta& delta, const std::string& path,
                               const service::ProgressCallback& onProgress) {
    auto archive = store::PartialArchive::create(path);
    if (!archive) return archive.error();
    service::ProgressReporter progress(onProgress, static_cast<double>(delta.plan.fetchBytes));
    if (auto error = copyPlannedEntries(delta, archive.value(), progress)) return error;
    std::vector<const store::ZipDirectoryEntry*> inDirectoryOrder;
    for (const std::size_t index : delta.plan.entries)
        inDirectoryOrder.push_back(&delta.directory.entries[index]);
    if (auto error = archive.value().finish(inDirectoryOrder)) return error;
    progress.finish();
    return std::nullopt;
}

// Every file the extraction wrote must carry the manifest's digest for its
// path. A file that does not hold the entry's data either was left alone by
// the extraction's name rules or is reported by it, so it is not judged here.
bool writtenFilesMatch(const PackageDelta& delta, const std::string& installPath,
                       const documents::Manifest& manifest) {
    std::unordered_map<std::string, std::string> digests;
    for (const auto& entry : manifest.Entries) digests[slashed(entry.Path)] = entry.Hash;
    store::FileHasher hasher;
    for (const std::size_t index : delta.plan.entries) {
        const store::ZipDirectoryEntry& entry = delta.directory.entries[index];
        const auto target = store::writableTarget(entry, installPath);
        if (!target || entry.name.ends_with('/')) continue;
        const auto status = platform::fileStatus(*target);
        if (!status || status->isDirectory) continue;
        const auto published = digests.find(slashed(entry.name));
        const auto digest = hasher.hash(*target);
        if (published != digests.end() && digest && *digest == published->second) continue;
        const auto crc = store::fileCrc32(*target);
        if (crc && *crc == entry.crc32 && status->size == entry.size) return false;
    }
    return true;
}

// The computed digest is always 64 lower-case hexadecimal digits, so the
// whole-package path fails on any other published text: so must this one.
bool canMatchADigest(const std::string& published) {
    return published.size() == 64 && std::all_of(published.begin(), published.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

Result<PackageDelta> preparePackageDelta(const std::string& url, const std::string& installPath,
                                         const store::KnownCrcs& known, store::KnownCrcs& found) {
    auto source = service::RangedSource::open(url, store::kArchiveTailLength);
    if (!source) return source.error();
    auto directory = store::readZipDirectory(source->size(), [&](std::uint64_t offset, std::size_t length) {
        return source.value().read(offset, length);
    });
    if (!directory) return directory.error();
    auto spans = store::entrySpans(*directory);
    auto plan = planDelta(spans, store::changedEntries(*directory, installPath, known, found));
    return PackageDelta{std::move(source.value()), std::move(directory.value()), std::move(spans),
                        std::move(plan)};
}

DeltaOutcome installChangedEntries(const ShellContext& context, const std::string& url,
                                   const service::ProgressCallback& onProgress) {
    Surface& surface = *context.surface;
    const std::string partialPath = platform::joinPath(context.installPath, kPartialPackageName);
    // The partial package never outlives the job (nor one a killed job left).
    const auto endWith = [&](DeltaOutcome outcome) {
        (void)platform::removeFile(partialPath);
        return outcome;
    };
    // A folder without the client is a first installation, whatever started the job.
    if (!platform::fileStatus(context.clientPath)) return endWith(DeltaOutcome::declined);
    auto found = store::KnownCrcs::startNow(context.installPath);
    auto delta = preparePackageDelta(url, context.installPath, store::KnownCrcs::load(context.installPath), found);
    if (!delta) return endWith(DeltaOutcome::declined);
    // True of the files whatever the job does next: a file it writes no longer matches its record.
    found.save(context.installPath);
    auto manifest = service::getManifest();
    if (!manifest) return endWith(DeltaOutcome::declined);

    if (buildPartialPackage(delta.value(), partialPath, onProgress)) return endWith(DeltaOutcome::declined);

    surface.setStatus("Verificando integridade do download...");
    // The whole-package path fails here without a published digest; leave that to it.
    auto published = service::getRemoteVersion();
    if (!published || !canMatchADigest(published->ZipSha256)) return endWith(DeltaOutcome::abandoned);

    surface.setStatus("Extraindo arquivos...");
    if (!delta->plan.entries.empty() && store::extractZip(partialPath, context.installPath)) {
        return endWith(DeltaOutcome::abandoned);
    }
    if (!writtenFilesMatch(delta.value(), context.installPath, *manifest))
        return endWith(DeltaOutcome::abandoned);
    return endWith(DeltaOutcome::installed);
}

}  // namespace quivex::shell
