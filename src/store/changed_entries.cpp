/*
 * Sorts manifest entries by whether their installed file can stay. The runs of one worker share an
 * atomic counter and fill separate slots of a results vector, so they need no lock. Afterwards a
 * single pass in manifest order builds the index lists, which therefore ascend, and feeds `found`.
 * `spread` must not return while a run is still going, since the worker refers to the caller's
 * locals.
 */
#include "store/changed_entries.h"

#include <atomic>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/entry_filter.h"
#include "store/file_hash.h"

namespace quivex::store {
namespace {

enum class Finding { same, differs, kept, unplaceable };

struct Examined {
    Finding finding = Finding::differs;
    std::optional<platform::FileInfo> status;  // of a file read now
    std::string digest;                        // its SHA-256, when read
};

Examined examine(const documents::ManifestEntry& entry, const std::string& installPath, const KnownDigests& known,
                 FileHasher& hasher) {
    const std::string name = platform::slashedPath(entry.Path);
    const auto target = manifestTarget(name, installPath);
    if (!target) return {Finding::unplaceable, {}, {}};
    if (isKeptByName(*target)) return {Finding::kept, {}, {}};
    const auto status = platform::fileStatus(*target);
    // A missing file, a folder or a wrong size counts as differing through the default finding,
    // with no hashing.
    if (!status || status->isDirectory || status->size != static_cast<std::uint64_t>(entry.Size)) return {};
    // The status goes back with the digest, so what `known` vouches for is carried into `found`
    // without a read.
    if (known.vouches(name, *status, entry.Hash)) return {Finding::same, *status, entry.Hash};
    auto digest = hasher.hash(*target);
    if (!digest) return {};
    // The file may have changed while it was read: then its digest says nothing.
    const auto after = platform::fileStatus(*target);
    const bool steady = after && after->size == status->size && after->identity == status->identity &&
                        after->changeTime == status->changeTime;
    // The digest decides the finding even for an unsteady file; only the status is withheld, which
    // keeps the digest out of `found`.
    Examined examined{*digest == entry.Hash ? Finding::same : Finding::differs, std::nullopt, *digest};
    if (steady) examined.status = *status;
    return examined;
}

}  // namespace

std::optional<std::string> manifestTarget(const std::string& path, const std::string& installPath) {
    if (path.empty() || path.ends_with('/') || isUnsafeEntryName(path)) return std::nullopt;
    return containedTarget(installPath, path);
}

Result<ManifestComparison> compareWithManifest(const documents::Manifest& manifest, const std::string& installPath,
                                               const KnownDigests& known, KnownDigests& found,
                                               const WorkSpreader& spread) {
    const auto& entries = manifest.Entries;
    std::vector<Examined> results(entries.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        FileHasher hasher;
        // Each index goes to one run. With 3 entries and 2 runs the counter ends at 5, as each run
        // takes one index past the end before stopping.
        for (std::size_t i = next++; i < entries.size(); i = next++)
            results[i] = examine(entries[i], installPath, known, hasher);
    };
    if (!spread(work)) return Error{"comparing the installation failed"};

    ManifestComparison comparison;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Examined& result = results[i];
        if (result.finding == Finding::unplaceable) return Error{"unplaceable manifest path " + entries[i].Path};
        if (result.finding == Finding::differs) comparison.changed.push_back(i);
        if (result.finding == Finding::kept) comparison.kept.push_back(i);
        if (result.status) found.remember(platform::slashedPath(entries[i].Path), *result.status, result.digest);
    }
    return comparison;
}

}  // namespace quivex::store
