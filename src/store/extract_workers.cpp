#include "store/extract_workers.h"

#include <algorithm>

#include "store/zip_file_source.h"

namespace quivex::store {

ExtractWorkers::ExtractWorkers(std::string zipPath, unsigned workerCount)
    : zipPath_(std::move(zipPath)), capacity_(2 * std::size_t{workerCount}) {
    for (unsigned i = 0; i < workerCount; ++i) threads_.emplace_back([this] { work(); });
}

ExtractWorkers::~ExtractWorkers() { finish(); }

bool ExtractWorkers::inFlight(const Identity& identity) const {
    if (!identity) return !inFlight_.empty();
    return std::any_of(inFlight_.begin(), inFlight_.end(),
                       [&](const Identity& other) { return !other || *other == *identity; });
}

void ExtractWorkers::add(EntryWrite write) {
    auto identity = write.output.identity();
    const Identity key = identity ? Identity(identity.value()) : std::nullopt;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < capacity_ && !inFlight(key); });
    inFlight_.push_back(key);
    queue_.push_back({std::move(write), key});
    changed_.notify_all();
}

void ExtractWorkers::work() {
    // Each worker reads through its own handle: a libzip archive is not shared between threads.
    auto archive = openArchive(zipPath_);
    EntryCopier copier;
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        EntryWrite& write = next.write;
        const bool copied = archive && copier.copy(archive.value().get(), write.entry, write.output);
        (void)write.output.close();

        lock.lock();
        if (!copied) failed_.emplace_back(write.entry.index, std::move(write.name));
        inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), next.identity));
        changed_.notify_all();
    }
}

std::vector<std::pair<std::uint64_t, std::string>> ExtractWorkers::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    threads_.clear();  // joins
    std::sort(failed_.begin(), failed_.end());
    return std::move(failed_);
}

}  // namespace quivex::store
