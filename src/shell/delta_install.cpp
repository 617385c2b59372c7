#include "shell/delta_install.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "archive/partial_archive.h"
#include "archive/zip_entry_mode.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "service/fetch.h"
#include "service/progress_reporter.h"
#include "shell/chunk_rebuild.h"
#include "shell/spread_work.h"
#include "store/entry_filter.h"
#include "store/extract.h"
#include "store/free_space.h"
#include "store/staged_files.h"
#include "store/state_files.h"
#include "text/utf8.h"

namespace quivex::shell {
namespace {

// The changed entries, gathered from the package, before extraction.
constexpr const char* kPartialPackageName = "Quivex-Client.delta.zip";

// Streams the planned requests into `archive`, keeping only the entries' spans.
MaybeError copyPlannedEntries(PackageDelta& delta, store::PartialArchive& archive,
                              service::ProgressReporter& progress) {
    const DeltaPlan& plan = delta.plan;
    std::size_t next = 0;
    for (const service::ByteRange& request : plan.requests) {
        std::uint64_t position = request.offset;
        MaybeError writeError;
        auto error = delta.source.fetch(request, [&](std::string_view chunk) {
            progress.add(static_cast<double>(chunk.size()));
            while (!chunk.empty() && next < plan.byOffset.size()) {
                const store::EntrySpan& span = plan.spans[plan.byOffset[next]];
                if (position < span.offset) {
                    const auto gap = static_cast<std::size_t>(
                        std::min<std::uint64_t>(span.offset - position, chunk.size()));
                    chunk.remove_prefix(gap);
                    position += gap;
                    continue;
                }
                if (position == span.offset) archive.beginEntry(plan.entries[plan.byOffset[next]]);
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
    if (auto error = archive.value().finish(delta.directory, delta.plan.entries)) return error;
    progress.finish();
    return std::nullopt;
}

// The directory entry of each changed manifest file: exactly one entry of
// that very name (no other name for extraction to use), a plain file of the
// manifest's size.
Result<std::vector<std::size_t>> locateEntries(const store::ZipDirectory& directory,
                                               const documents::Manifest& manifest,
                                               const std::vector<std::size_t>& changed) {
    std::unordered_map<std::string, std::size_t> wanted;  // name -> position in `changed`
    for (std::size_t i = 0; i < changed.size(); ++i)
        wanted.emplace(platform::slashedPath(manifest.Entries[changed[i]].Path), i);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> located(changed.size(), kNone);
    for (std::size_t index = 0; index < directory.entries.size(); ++index) {
        const store::ZipDirectoryEntry& entry = directory.entries[index];
        const auto found = wanted.find(platform::slashedPath(std::string(directory.name(entry))));
        if (found == wanted.end()) continue;
        const documents::ManifestEntry& file = manifest.Entries[changed[found->second]];
        const store::EntryMode mode = store::entryMode(entry.creatorSystem, entry.externalAttributes);
        if (located[found->second] != kNone) return Error{"two entries for " + file.Path};
        if (entry.renamedByExtraField || mode.isDirectory || mode.isSymlink ||
            entry.size != static_cast<std::uint64_t>(file.Size)) {
            return Error{"entry unlike the manifest: " + file.Path};
        }
        located[found->second] = index;
    }
    for (std::size_t i = 0; i < located.size(); ++i) {
        if (located[i] == kNone) return Error{"not in the package: " + manifest.Entries[changed[i]].Path};
    }
    return located;
}

// The central directory ends the package: a tail with room for a record of
// every manifest file (ZIP64 and other extra fields included) and the end
// records reads it in the same request that opens the package. A directory
// larger than guessed costs one more request.
std::uint64_t directoryTailLength(const documents::Manifest& manifest) {
    constexpr std::uint64_t kRecordRoom = 46 + 36;
    std::uint64_t length = store::kEndRecordProbe;
    for (const documents::ManifestEntry& entry : manifest.Entries) length += kRecordRoom + entry.Path.size();
    return length;
}

// The computed digest is always 64 lower-case hexadecimal digits, so the
// whole-package path fails on any other published text: so must this one.
bool canMatchADigest(const std::string& published) {
    return published.size() == 64 && std::all_of(published.begin(), published.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Extracts the partial package into the staging folder, proves every staged
// file against the manifest and moves it into place. Nothing is moved unless
// every file passed.
bool stageAndPlace(const PackageDelta& delta, const documents::Manifest& manifest,
                   const std::string& partialPath, const std::string& stagingPath,
                   const std::string& installPath, store::ProvenFiles proven, std::vector<store::StagedFile>& moved) {
    std::vector<const documents::ManifestEntry*> planned;
    std::unordered_map<std::string, std::uint64_t> sizes;
    for (const std::size_t index : delta.comparison.changed) {
        planned.push_back(&manifest.Entries[index]);
        sizes.emplace(platform::slashedPath(manifest.Entries[index].Path),
                      static_cast<std::uint64_t>(manifest.Entries[index].Size));
    }
    if (platform::createDirectories(stagingPath)) return false;
    store::ExtractOptions options;
    options.writeEntry = [&](const std::string& name) { return sizes.contains(platform::slashedPath(name)); };
    options.expectedSize = [&](const std::string& name) -> std::optional<std::uint64_t> {
        const auto found = sizes.find(platform::slashedPath(name));
        if (found == sizes.end()) return 0;
        return found->second;
    };
    std::vector<store::WrittenFile> written;
    options.written = &written;
    // Files rebuilt from chunks are staged already; the partial package may hold nothing.
    if (!delta.plan.entries.empty() && store::extractZip(partialPath, stagingPath, options)) return false;
    // The extraction computed each file's digest as it wrote it: no file is read twice.
    for (const store::WrittenFile& file : written) {
        const auto path = store::containedTarget(stagingPath, file.name);
        const auto status = path ? platform::fileStatus(*path) : Result<platform::FileInfo>(Error{""});
        if (status) proven[platform::slashedPath(file.name)] = {*status, file.digest};
    }
    const auto staged = store::checkStagedFiles(stagingPath, planned, proven);
    if (!staged) return false;
    return !store::placeStagedFiles(*staged, installPath, moved);
}

// What the next comparison may take on trust: the records still current,
// and the files just placed, whose digests were computed as they were staged.
void recordDigests(const std::string& installPath, const store::KnownDigests& before,
                   const std::vector<store::StagedFile>& moved) {
    auto after = store::KnownDigests::startNow(installPath);
    after.keepCurrent(before, installPath);
    for (const store::StagedFile& file : moved) after.remember(file.name, file.status, file.entry->Hash);
    after.save(installPath);
}

// What the job writes before it places anything: the partial package and the staged files.
std::uint64_t stagingNeed(const PackageDelta& delta) {
    std::uint64_t need = delta.plan.fetchBytes;
    for (const std::size_t index : delta.plan.entries) need += delta.directory.entries[index].size;
    return need;
}

}  // namespace

Result<PackageDelta> preparePackageDelta(const std::string& url, const std::string& installPath,
                                         const documents::Manifest& manifest,
                                         const store::KnownDigests& known, store::KnownDigests& found) {
    // Without the files' digests nothing fetched could be checked.
    if (manifest.Entries.empty()) return Error{"the manifest lists no digests"};
    auto comparison = store::compareWithManifest(manifest, installPath, known, found, spreadOverCores);
    if (!comparison) return comparison.error();
    auto source = service::RangedSource::open(url, directoryTailLength(manifest));
    if (!source) return source.error();
    auto directory = store::readZipDirectory(source->size(), [&](std::uint64_t offset, std::size_t length) {
        return source.value().read(offset, length);
    });
    if (!directory) return directory.error();
    auto located = locateEntries(*directory, manifest, comparison->changed);
    if (!located) return located.error();
    auto spans = store::entrySpans(*directory, *located);
    auto plan = planDelta(std::move(located.value()), std::move(spans));
    if (!plan) return plan.error();
    return PackageDelta{std::move(source.value()), std::move(directory.value()),
                        std::move(comparison.value()), std::move(plan.value())};
}

DeltaOutcome installChangedEntries(const ShellContext& context, const std::string& url,
                                   const std::string& version, const service::ProgressCallback& onProgress) {
    Surface& surface = *context.surface;
    const std::string partialPath = platform::joinPath(context.installPath, kPartialPackageName);
    const std::string stagingPath = platform::joinPath(context.installPath, store::kStagingFolderName);
    // Neither the partial package nor the staging folder outlives the job (nor those a killed job left).
    const auto clearWork = [&] {
        (void)platform::removeFile(partialPath);
        (void)platform::removeTree(stagingPath);
    };
    const auto endWith = [&](DeltaOutcome outcome) {
        clearWork();
        return outcome;
    };
    clearWork();
    // A folder without the client is a first installation, whatever started the job.
    if (!platform::fileStatus(context.clientPath)) return endWith(DeltaOutcome::declined);
    // The files are compared with, and recorded under, one release only.
    const auto published = service::getPublishedRelease();
    if (!published || text::trimSpace(published->version.Version) != text::trimSpace(version))
        return endWith(DeltaOutcome::declined);
    const documents::VersionInfo& release = published->version;
    auto bound = service::getReleaseManifest(release);
    if (!bound) return endWith(DeltaOutcome::declined);
    const documents::Manifest* manifest = &bound->manifest;
    auto found = store::KnownDigests::startNow(context.installPath);
    auto delta = preparePackageDelta(url, context.installPath, *manifest,
                                     store::KnownDigests::load(context.installPath), found);
    // True of the files whatever the job does next: a file it writes no longer matches its record.
    found.save(context.installPath);
    if (!delta) return endWith(DeltaOutcome::declined);
    // Staging takes room beside the files it replaces, which the whole package,
    // rewriting them in place, does not: that path checks its own need.
    if (store::checkFreeSpace(context.installPath, stagingNeed(delta.value())))
        return endWith(DeltaOutcome::declined);

    // Large files the release's chunk index covers are rebuilt from what is installed; the rest come whole.
    store::ProvenFiles proven;
    proven = rebuildFromChunks(delta.value(), *manifest, chunkIndexUrl(url), published->chunks.ChunksSha256,
                               context.installPath, stagingPath, onProgress)
                 .proven;
    if (buildPartialPackage(delta.value(), partialPath, onProgress)) return endWith(DeltaOutcome::declined);

    surface.setStatus("Verificando integridade do download...");
    // The whole-package path fails here without a published digest; leave that to it.
    if (!canMatchADigest(release.ZipSha256)) return endWith(DeltaOutcome::abandoned);

    surface.setStatus("Extraindo arquivos...");
    std::vector<store::StagedFile> moved;
    if (!delta->comparison.changed.empty() &&
        !stageAndPlace(delta.value(), *manifest, partialPath, stagingPath, context.installPath, std::move(proven),
                       moved)) {
        return endWith(DeltaOutcome::abandoned);
    }
    recordDigests(context.installPath, found, moved);
    store::recordInstalledManifestDigest(context.installPath, release.ManifestSha256);
    return endWith(DeltaOutcome::installed);
}

}  // namespace quivex::shell
