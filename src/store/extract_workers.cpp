/*
 * Runs a bounded queue between one caller and several copying threads. add() waits until the queue
 * has room and no unfinished write shares the output's identity, then hands the write over; work()
 * takes it, copies outside the lock, records the outcome and wakes the caller. One mutex guards
 * the queue, the in-flight list and the results while threads run. finish() closes the queue and
 * joins the threads, and must come before the results are read.
 */
#include "store/extract_workers.h"

#include <algorithm>
#include <system_error>

#include "archive/zip_file_source.h"
#include "store/file_hash.h"

namespace quivex::store {

// What one thread copies with: its own archive handle (a libzip archive is
// not shared between threads) and its own buffers.
class EntryCopyThread {
public:
    EntryCopyThread(const std::string& zipPath, platform::FlushBatch& flushes)
        : archive_(openArchive(zipPath)),
          archiveFile_(platform::File::open(zipPath, platform::OpenMode::read)),
          flushes_(flushes) {}

    // Copies, adds the output to the batch that brings it to the disk, and closes it.
    EntryOutcome copy(EntryWrite& write) {
        Sha256Digest digest;
        bool copied = archive_ && archiveFile_ &&
                      copier_.copy(archive_.value().get(), archiveFile_.value(), write.entry, write.output,
                                   write.wantsDigest ? &digest : nullptr);
        bool diskFull = copier_.metFullDisk();
        if (copied) {
            // The batch takes the output while it is still open, so this comes before close(). A
            // refusal here turns a complete copy into a failed one, with no digest.
            if (auto error = flushes_.add(write.output, copier_.written())) {
                copied = false;
                diskFull = error->isDiskFull();
            }
        }
        if (copied && write.wantsDigest) write.digest = digestText(digest);
        (void)write.output.close();
        if (copied) return EntryOutcome::written;
        return diskFull ? EntryOutcome::diskFull : EntryOutcome::failed;
    }

private:
    Result<Archive> archive_;
    Result<platform::File> archiveFile_;
    platform::FlushBatch& flushes_;
    EntryCopier copier_;
};

// The capacity counts waiting writes, not running ones: 4 workers allow 8 queued and 4 being
// copied, so 12 outputs may be held at once, besides the one add() is waiting with.
ExtractWorkers::ExtractWorkers(std::string zipPath, platform::FlushBatch& flushes, unsigned workerCount)
    : zipPath_(std::move(zipPath)), flushes_(flushes), capacity_(2 * std::size_t{workerCount}) {
    try {
        for (unsigned i = 0; i < workerCount; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: then add() copies on the caller's thread.
    }
}

ExtractWorkers::~ExtractWorkers() { finish(); }

void ExtractWorkers::record(const EntryWrite& write, EntryOutcome outcome) {
    if (outcome != EntryOutcome::written) failed_.emplace_back(write.entry.index, write.name);
    if (outcome == EntryOutcome::diskFull) metFullDisk_ = true;
    if (outcome == EntryOutcome::written && write.wantsDigest) written_.push_back({write.name, write.digest});
}

bool ExtractWorkers::inFlight(const Identity& identity) const {
    // An unknown file may be one already being written, so it waits for an empty list; once
    // listed, it holds back every later write in turn.
    if (!identity) return !inFlight_.empty();
    return std::any_of(inFlight_.begin(), inFlight_.end(),
                       [&](const Identity& other) { return !other || *other == *identity; });
}

void ExtractWorkers::add(EntryWrite write) {
    if (threads_.empty()) {
        if (!callersCopier_) callersCopier_ = std::make_unique<EntryCopyThread>(zipPath_, flushes_);
        record(write, callersCopier_->copy(write));
        return;
    }
    auto identity = write.output.identity();
    const Identity key = identity ? Identity(identity.value()) : std::nullopt;
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return queue_.size() < capacity_ && !inFlight(key); });
    inFlight_.push_back(key);
    queue_.push_back({std::move(write), key});
    lock.unlock();
    queued_.notify_one();
}

void ExtractWorkers::work() {
    EntryCopyThread copier(zipPath_, flushes_);
    for (;;) {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return !queue_.empty() || closing_; });
        // Empty here means closing: writes still queued when finish() sets the flag are taken
        // first, and the thread ends once none is left.
        if (queue_.empty()) return;
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        const EntryOutcome outcome = copier.copy(next.write);

        lock.lock();
        record(next.write, outcome);
        // inFlight() let in no equal identity, so the one match is this write's own entry.
        inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), next.identity));
        lock.unlock();
        finished_.notify_one();
    }
}

std::vector<std::pair<std::uint64_t, std::string>> ExtractWorkers::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    queued_.notify_all();
    // With the threads joined, no worker touches failed_ any more, so the lines below need no
    // lock.
    threads_.clear();  // joins
    std::sort(failed_.begin(), failed_.end());
    return std::move(failed_);
}

}  // namespace quivex::store
