#include "store/integrity.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/background_priority.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"
#include "store/known_digests.h"
#include "store/name_set.h"

namespace quivex::store {
namespace {

// Not examined at all: files the launcher itself writes.
constexpr NameSet<7> kSkipFiles = {
    "version.txt",  "manifest.json",      "quivex.ico",           "partial.package.json.version",
    "package.json", "clientoptions.json", "launcher-config.json",
};
// Examined for presence only: the player may replace it.
constexpr NameSet<1> kHashExemptFiles = {"lua51.dll"};

bool isMissing(const std::string& path) {
    auto status = platform::fileStatus(path);
    return !status && status.error().isNotFound();
}

enum class Outcome : unsigned char { fine, missing, hashMismatch };

// A file read and found to match, for the records.
struct Learned {
    platform::FileInfo status;
    std::string name;
};

}  // namespace

bool checkReadsDigestOf(const documents::ManifestEntry& entry) {
    const std::string key = platform::fileNameKey(entry.Path);
    return !contains(kSkipFiles, key) && !contains(kHashExemptFiles, key) && !entry.Hash.empty();
}

namespace {

Outcome examineEntry(const std::string& installPath, const documents::ManifestEntry& entry,
                     FileHasher& hasher, const KnownDigests* known, std::optional<Learned>& learned) {
    const std::string key = platform::fileNameKey(entry.Path);
    if (contains(kSkipFiles, key)) return Outcome::fine;
    const std::string fullPath = platform::joinPath(installPath, entry.Path);
    auto status = platform::fileStatus(fullPath);
    if (!status && status.error().isNotFound()) return Outcome::missing;
    if (contains(kHashExemptFiles, key) || entry.Hash.empty()) return Outcome::fine;
    const std::string name = platform::slashedPath(entry.Path);
    if (status && known && known->vouches(name, *status, entry.Hash)) return Outcome::fine;
    auto digest = hasher.hash(fullPath);
    if (!digest || *digest != entry.Hash) return Outcome::hashMismatch;
    if (status) learned = Learned{*status, name};
    return Outcome::fine;
}

// Examines entries on several threads yet exactly as far as an in-order walk
// would: entry i is taken only when the problems already found plus the
// entries still being examined cannot reach the limit before it. So no entry
// after the limit-th problem is ever touched, and the result is the same.
class EntryWalk {
public:
    EntryWalk(const std::string& installPath, const std::vector<documents::ManifestEntry>& entries,
              const IntegrityTrust& trust)
        : installPath_(installPath),
          entries_(entries),
          trust_(trust),
          outcomes_(entries.size(), Outcome::fine) {}

    std::vector<std::string> run(unsigned threadCount) {
        std::vector<std::jthread> helpers;
        try {
            for (unsigned i = 1; i < threadCount; ++i) helpers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // fewer helpers; the walk is the same
        }
        work();
        helpers.clear();  // joins

        std::vector<std::string> problems;
        for (std::size_t i = 0; i < next_ && problems.size() < kMaxIntegrityProblems; ++i) {
            if (outcomes_[i] == Outcome::missing) problems.push_back(entries_[i].Path + " (missing)");
            if (outcomes_[i] == Outcome::hashMismatch)
                problems.push_back(entries_[i].Path + " (hash mismatch)");
        }
        return problems;
    }

private:
    void work() {
        if (trust_.inBackground) platform::lowerCurrentThreadPriority();
        FileHasher hasher;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock,
                          [this] { return finished() || problemCount_ + inFlight_ < kMaxIntegrityProblems; });
            if (finished()) return;
            const std::size_t index = next_++;
            ++inFlight_;
            lock.unlock();
            std::optional<Learned> learned;
            const Outcome outcome =
                examineEntry(installPath_, entries_[index], hasher, trust_.known, learned);
            lock.lock();
            --inFlight_;
            outcomes_[index] = outcome;
            if (learned && trust_.learned)
                trust_.learned->remember(learned->name, learned->status, entries_[index].Hash);
            if (outcome != Outcome::fine) ++problemCount_;
            changed_.notify_all();
        }
    }

    bool finished() const { return next_ >= entries_.size() || problemCount_ >= kMaxIntegrityProblems; }

    const std::string& installPath_;
    const std::vector<documents::ManifestEntry>& entries_;
    const IntegrityTrust& trust_;
    std::vector<Outcome> outcomes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::size_t inFlight_ = 0;
    std::size_t problemCount_ = 0;
};

std::vector<std::string> checkFiles(const std::string& installPath, const std::vector<std::string>& files) {
    std::vector<std::string> problems;
    for (const std::string& path : files) {
        if (!isMissing(platform::joinPath(installPath, path))) continue;
        problems.push_back(path);
        if (problems.size() >= kMaxIntegrityProblems) break;
    }
    return problems;
}

unsigned walkingThreads(std::size_t entryCount, const IntegrityTrust& trust) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Files the records vouch for cost a status call each, which waits on the
    // disk when the cache is cold: more threads than cores keep more of those
    // reads in flight, up to as many entries as the walk may have open.
    const bool mostlyMetadata = trust.known && !trust.known->empty();
    const unsigned wanted = mostlyMetadata ? std::max<unsigned>(cores, kMaxIntegrityProblems) : cores;
    return static_cast<unsigned>(std::min<std::size_t>({wanted, 8, std::max<std::size_t>(entryCount, 1)}));
}

}  // namespace

std::vector<std::string> checkIntegrity(const std::string& installPath, const documents::Manifest& manifest) {
    return checkIntegrity(installPath, manifest, IntegrityTrust{});
}

std::vector<std::string> checkIntegrity(const std::string& installPath, const documents::Manifest& manifest,
                                        const IntegrityTrust& trust) {
    auto problems =
        manifest.Entries.empty()
            ? checkFiles(installPath, manifest.Files)
            : EntryWalk(installPath, manifest.Entries, trust)
                  .run(walkingThreads(manifest.Entries.size(), trust));
    if (!problems.empty()) KnownDigests::forget(installPath);
    return problems;
}

}  // namespace quivex::store
