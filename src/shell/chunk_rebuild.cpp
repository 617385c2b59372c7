#include "shell/chunk_rebuild.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "archive/chunk_index.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/volume.h"
#include "service/progress_reporter.h"
#include "store/chunk_identity.h"
#include "store/chunk_pool.h"
#include "store/file_hash.h"
#include "store/rebuilt_file.h"

namespace quivex::shell {
namespace {

// The first read of the index, with which it is opened: a table of a few
// dozen large files fits in it.
constexpr std::uint64_t kTableProbe = 2048;

Result<std::string> fetchBytes(service::RangedSource& source, std::uint64_t offset, std::uint64_t length) {
    std::string bytes;
    if (auto error = source.fetch({offset, length}, [&](std::string_view chunk) {
            bytes.append(chunk);
            return true;
        })) {
        return *error;
    }
    return bytes;
}

// The index's table, proven by the release's digest of it.
Result<std::vector<archive::IndexedFile>> fetchTable(service::RangedSource& index,
                                                     const std::string& tableDigest) {
    auto prefix = index.read(0, kTableProbe);
    if (!prefix) return prefix.error();
    auto length = archive::chunkTableLength(*prefix);
    if (!length) return length.error();
    std::string table = std::move(prefix.value());
    if (table.size() > *length) table.resize(*length);
    if (table.size() < *length) {
        auto rest = fetchBytes(index, table.size(), *length - table.size());
        if (!rest) return rest.error();
        table += *rest;
    }
    if (store::digestText(store::sectionDigest(table)) != tableDigest)
        return Error{"chunk table unlike the release"};
    return archive::parseChunkTable(table);
}

// A file to rebuild: a changed manifest entry the index covers.
struct Target {
    std::size_t changedPosition = 0;  // in comparison.changed
    const documents::ManifestEntry* entry = nullptr;
    const archive::IndexedFile* file = nullptr;
    std::vector<archive::ChunkRecord> chunks;
    store::IndexedChunks indexed;
    store::RebuildPlan plan;
};

std::vector<Target> findTargets(const PackageDelta& delta, const documents::Manifest& manifest,
                                const std::vector<archive::IndexedFile>& files) {
    std::unordered_map<std::string, const archive::IndexedFile*> byName;
    for (const archive::IndexedFile& file : files) byName.emplace(platform::slashedPath(file.name), &file);
    std::vector<Target> targets;
    for (std::size_t i = 0; i < delta.comparison.changed.size(); ++i) {
        const documents::ManifestEntry& entry = manifest.Entries[delta.comparison.changed[i]];
        const auto found = byName.find(platform::slashedPath(entry.Path));
        if (found == byName.end() || found->second->size != static_cast<std::uint64_t>(entry.Size)) continue;
        targets.push_back({i, &entry, found->second, {}, {}, {}});
    }
    return targets;
}

// The bytes of each of `spans`, in one request where the server allows: the
// spans are sorted and those that touch are asked as one range, as
// fetchRanges wants them. A span that did not come whole is empty.
std::vector<std::string> fetchSpans(service::RangedSource& index,
                                    const std::vector<service::ByteRange>& spans, std::uint64_t& fetched) {
    std::vector<std::size_t> order(spans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return spans[a].offset < spans[b].offset; });
    std::vector<service::ByteRange> ranges;
    for (const std::size_t i : order) {
        if (spans[i].length == 0) continue;
        if (!ranges.empty() && spans[i].offset <= ranges.back().offset + ranges.back().length) {
            service::ByteRange& last = ranges.back();
            last.length =
                std::max(last.offset + last.length, spans[i].offset + spans[i].length) - last.offset;
        } else {
            ranges.push_back(spans[i]);
        }
    }
    std::vector<std::string> bodies(ranges.size());
    (void)index.fetchRanges(ranges, [&](std::size_t i, std::string_view bytes) {
        if (i >= bodies.size() || bodies[i].size() + bytes.size() > ranges[i].length) return false;
        bodies[i].append(bytes);
        fetched += bytes.size();
        return true;
    });
    // What came before a broken transfer is still of use.
    std::vector<std::string> found(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const service::ByteRange& r) {
            return r.offset <= spans[i].offset && spans[i].offset + spans[i].length <= r.offset + r.length;
        });
        if (range == ranges.end()) continue;
        const std::string& body = bodies[static_cast<std::size_t>(range - ranges.begin())];
        const std::uint64_t at = spans[i].offset - range->offset;
        if (at + spans[i].length <= body.size()) found[i] = body.substr(at, spans[i].length);
    }
    return found;
}

// Fetches the targets' sections, each proven by the table's digest; a
// target whose section fails keeps no chunks.
void fetchSections(service::RangedSource& index, std::vector<Target>& targets, std::uint64_t& fetched) {
    std::vector<service::ByteRange> spans;
    for (const Target& target : targets)
        spans.push_back({target.file->sectionOffset, target.file->sectionLength()});
    const std::vector<std::string> sections = fetchSpans(index, spans, fetched);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const archive::IndexedFile& file = *targets[i].file;
        if (store::sectionDigest(sections[i]) != file.sectionDigest) continue;
        auto chunks = archive::parseChunkSection(file, sections[i]);
        if (chunks) targets[i].chunks = std::move(chunks.value());
    }
    std::erase_if(targets, [](const Target& target) { return target.chunks.empty(); });
    for (Target& target : targets) target.indexed = {&target.chunks, target.file->dataOffset, {}};
}

// Fetches the parts of the chunks the pool lacks. They are only hints: a
// chunk whose parts do not read is fetched whole, and every chunk rebuilt
// from parts must still have its identity.
void fetchParts(service::RangedSource& index, std::vector<Target>& targets, const store::ChunkPool& pool,
                std::uint64_t& fetched) {
    struct Wanted {
        Target* target;
        std::size_t chunk;
    };
    std::vector<Wanted> wanted;
    std::vector<service::ByteRange> ranges;
    for (Target& target : targets) {
        std::uint64_t part = 0;
        for (std::size_t k = 0; k < target.chunks.size(); part += target.chunks[k++].partCount) {
            if (pool.find(target.chunks[k].identity)) continue;
            wanted.push_back({&target, k});
            ranges.push_back({target.file->partOffset(part),
                              std::uint64_t{target.chunks[k].partCount} * archive::kPartRecordLength});
        }
    }
    if (ranges.empty()) return;
    const std::vector<std::string> records = fetchSpans(index, ranges, fetched);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto& chunk = wanted[i].target->chunks[wanted[i].chunk];
        auto parts = archive::parseChunkParts(chunk, records[i]);
        if (parts) wanted[i].target->indexed.parts.emplace(wanted[i].chunk, std::move(parts.value()));
    }
}

// Cuts the installed chunks no new file has into parts, for the parts the targets lack.
void findHeldParts(const std::vector<Target*>& targets, store::ChunkPool& pool) {
    std::unordered_set<std::uint64_t> wanted;
    for (const Target* target : targets)
        for (const auto& [chunk, parts] : target->indexed.parts)
            for (const archive::PartRecord& part : parts) wanted.insert(part.identity);
    if (!wanted.empty()) pool.addParts(wanted);
}

// Plans a target's rebuild, and gives what it will fetch. Parts that do not
// hold together leave their chunks to be fetched whole.
double planTarget(Target& target, const store::ChunkPool& pool) {
    auto plan = store::planRebuild(target.indexed, pool);
    if (!plan) {
        target.indexed.parts.clear();
        plan = store::planRebuild(target.indexed, pool);
    }
    target.plan = plan ? std::move(plan.value()) : store::RebuildPlan{};
    return static_cast<double>(target.plan.fetchBytes);
}

// A rebuild whose transfer broke off leaves its start beside the staged file.
std::string brokenPath(const std::string& staged) { return staged + ".broken"; }

enum class Staging {
    staged,
    failed,  // nothing staged
    broken,  // nothing staged; the file's start written so far is at brokenPath
};

Staging stageTarget(const Target& target, const store::ChunkPool& pool, PackageDelta& delta,
                    const std::string& stagingPath, platform::FlushBatch& flushes,
                    service::ProgressReporter& progress, ChunkRebuildCounts& counts) {
    const auto staged = store::manifestTarget(target.entry->Path, stagingPath);
    if (!staged || platform::createDirectories(platform::parentPath(*staged))) return Staging::failed;
    auto output = platform::File::open(*staged, platform::OpenMode::writeCreateTruncate);
    if (!output) return Staging::failed;
    const store::PieceFetcher fetch = [&](const std::vector<store::PieceSpan>& spans,
                                          const std::function<bool(std::size_t, std::string_view)>& onPart) {
        std::vector<service::ByteRange> ranges;
        ranges.reserve(spans.size());
        for (const store::PieceSpan& span : spans) ranges.push_back({span.offset, span.length});
        return delta.source.fetchRanges(ranges, [&](std::size_t piece, std::string_view bytes) {
            progress.add(static_cast<double>(bytes.size()));
            return onPart(piece, bytes);
        });
    };
    store::RebuildCounts rebuilt;
    auto error = store::rebuildFile(target.indexed, target.plan, pool, fetch, output.value(),
                                    target.entry->Hash, rebuilt);
    if (!error) error = flushes.add(output.value(), target.file->size);
    if (!error) error = output.value().close();
    // rebuildFile proved the digest of what it wrote: while this status holds, the staged file has it.
    const auto status = error ? Result<platform::FileInfo>(*error) : platform::fileStatus(*staged);
    counts.pieceBytes += rebuilt.fetched;
    if (!status) {
        output.value() = platform::File();
        if (rebuilt.transferBroken && !platform::renameReplacing(*staged, brokenPath(*staged)))
            return Staging::broken;
        (void)platform::removeFile(*staged);
        return Staging::failed;
    }
    counts.proven[platform::slashedPath(target.entry->Path)] = {*status, target.entry->Hash};
    counts.reusedBytes += rebuilt.reused;
    ++counts.files;
    return Staging::staged;
}

// Once more for the files whose transfer broke off, with what they had
// written as one more source of chunks: each is taken by its identity, like
// an installed file's, so only whole chunks proven again are kept and the
// rest is fetched. The broken starts are gone afterwards.
void resumeBroken(const std::vector<Target*>& broken, store::ChunkPool& pool, PackageDelta& delta,
                  const std::string& stagingPath, platform::FlushBatch& flushes,
                  const service::ProgressCallback& onProgress, ChunkRebuildCounts& counts,
                  std::vector<bool>& staged) {
    std::vector<std::string> starts;
    for (const Target* target : broken) {
        if (const auto path = store::manifestTarget(target->entry->Path, stagingPath)) {
            starts.push_back(brokenPath(*path));
            pool.addFile(starts.back());
        }
    }
    findHeldParts(broken, pool);
    double planned = 0;
    for (Target* target : broken) planned += planTarget(*target, pool);
    service::ProgressReporter progress(onProgress, planned);
    for (const Target* target : broken) {
        staged[target->changedPosition] =
            stageTarget(*target, pool, delta, stagingPath, flushes, progress, counts) == Staging::staged;
    }
    progress.finish();
    for (const std::string& start : starts) (void)platform::removeFile(start);
}

// Takes the staged files out of the plan: their entries are not fetched.
MaybeError replanWithout(PackageDelta& delta, const std::vector<bool>& staged) {
    std::vector<std::size_t> entries;
    std::vector<store::EntrySpan> spans;
    for (std::size_t i = 0; i < delta.plan.entries.size(); ++i) {
        if (staged[i]) continue;
        entries.push_back(delta.plan.entries[i]);
        spans.push_back(delta.plan.spans[i]);
    }
    auto plan = planDelta(std::move(entries), std::move(spans));
    if (!plan) return plan.error();
    delta.plan = std::move(plan.value());
    return std::nullopt;
}

}  // namespace

std::string chunkIndexUrl(const std::string& packageUrl) { return packageUrl + ".chunks"; }

ChunkRebuildCounts rebuildFromChunks(PackageDelta& delta, const documents::Manifest& manifest,
                                     const std::string& indexUrl, const std::string& tableDigest,
                                     const std::string& installPath, const std::string& stagingPath,
                                     const service::ProgressCallback& onProgress) {
    ChunkRebuildCounts counts;
    if (tableDigest.empty() || delta.comparison.changed.empty()) return counts;
    auto index = service::RangedSource::openFront(indexUrl, kTableProbe);
    if (!index) return counts;
    auto files = fetchTable(index.value(), tableDigest);
    counts.indexBytes = index->bytesFetched();
    if (!files) return counts;
    std::vector<Target> targets = findTargets(delta, manifest, *files);
    fetchSections(index.value(), targets, counts.indexBytes);
    if (targets.empty()) return counts;

    // Every target's installed version is a source of chunks for all of them.
    std::unordered_set<std::uint64_t> wanted;
    for (const Target& target : targets)
        for (const archive::ChunkRecord& chunk : target.chunks) wanted.insert(chunk.identity);
    store::ChunkPool pool(std::move(wanted));
    std::unordered_set<const archive::IndexedFile*> cut;
    const auto cutInstalled = [&](const archive::IndexedFile* file) {
        if (!cut.insert(file).second) return;
        if (const auto installed = store::manifestTarget(file->name, installPath)) pool.addFile(*installed);
    };
    for (const Target& target : targets) cutInstalled(target.file);
    // Data moved from one large file into another is in the other installed ones.
    for (const archive::IndexedFile& file : *files) {
        if (pool.complete()) break;
        cutInstalled(&file);
    }
    // Of each chunk still missing, the parts the installation holds.
    fetchParts(index.value(), targets, pool, counts.indexBytes);
    std::vector<Target*> all;
    for (Target& target : targets) all.push_back(&target);
    findHeldParts(all, pool);
    double planned = 0;
    for (Target& target : targets) planned += planTarget(target, pool);
    service::ProgressReporter progress(onProgress, planned);
    if (platform::createDirectories(stagingPath)) return counts;
    std::vector<bool> staged(delta.comparison.changed.size(), false);
    {
        platform::FlushBatch flushes(stagingPath);
        std::vector<Target*> broken;
        for (Target& target : targets) {
            const Staging result = stageTarget(target, pool, delta, stagingPath, flushes, progress, counts);
            staged[target.changedPosition] = result == Staging::staged;
            if (result == Staging::broken) broken.push_back(&target);
        }
        progress.finish();
        if (!broken.empty())
            resumeBroken(broken, pool, delta, stagingPath, flushes, onProgress, counts, staged);
        // What the job records after placing them must not reach the disk before them.
        if (flushes.finish()) {
            for (const Target& target : targets) {
                if (const auto path = store::manifestTarget(target.entry->Path, stagingPath))
                    (void)platform::removeFile(*path);
            }
            counts.proven.clear();
            counts.files = 0;
            return counts;
        }
    }
    // Plans made before never overlap; if this one did, every entry is still
    // fetched whole and its extraction overwrites what was staged here.
    (void)replanWithout(delta, staged);
    return counts;
}

}  // namespace quivex::shell
