#pragma once
// Copies entries' data on worker threads while the caller walks the archive.
// The caller opens every output in archive order; only the copying overlaps,
// and never two copies into the same file, so the end result is the one of a
// walk that copies each entry in turn.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/volume.h"
#include "store/entry_copy.h"
#include "store/extract.h"

namespace quivex::store {

class EntryCopyThread;

struct EntryWrite {
    EntryFacts entry;
    std::string name;  // reported when the copy fails
    platform::File output;
    bool wantsDigest = false;
    std::string digest;  // of the bytes written, once copied when wanted
};

enum class EntryOutcome { written, failed, diskFull };

class ExtractWorkers {
public:
    // Each output written joins `flushes`.
    ExtractWorkers(std::string zipPath, platform::FlushBatch& flushes, unsigned workerCount);
    // Finishes every queued write first.
    ~ExtractWorkers();
    ExtractWorkers(const ExtractWorkers&) = delete;
    ExtractWorkers& operator=(const ExtractWorkers&) = delete;

    // Queues `write`; waits while the queue is full or a write into the same file is unfinished.
    void add(EntryWrite write);
    // Waits for every queued write; the entries whose copy failed, as (index, name).
    std::vector<std::pair<std::uint64_t, std::string>> finish();
    // After finish(): the writes that wanted a digest and succeeded, in the order they ended.
    const std::vector<WrittenFile>& written() const { return written_; }
    // After finish(): whether a copy stopped because the disk was full.
    bool metFullDisk() const { return metFullDisk_; }

private:
    // A file whose identity is unknown counts as every file.
    using Identity = std::optional<platform::FileIdentity>;

    void work();
    void record(const EntryWrite& write, EntryOutcome outcome);  // with the lock held
    bool inFlight(const Identity& identity) const;  // with the lock held

    std::string zipPath_;
    platform::FlushBatch& flushes_;
    std::size_t capacity_;
    std::mutex mutex_;
    // One wake-up per event, for whom it concerns: a queued write wakes one
    // worker; a finished one wakes the walker waiting to queue the next.
    std::condition_variable queued_;
    std::condition_variable finished_;
    struct Queued {
        EntryWrite write;
        Identity identity;
    };
    std::deque<Queued> queue_;
    std::vector<Identity> inFlight_;  // of the writes queued or running
    bool closing_ = false;
    std::vector<std::pair<std::uint64_t, std::string>> failed_;
    std::vector<WrittenFile> written_;
    bool metFullDisk_ = false;
    std::vector<std::jthread> threads_;
    std::unique_ptr<EntryCopyThread> callersCopier_;  // when no thread could be started
};

}  // namespace quivex::store
