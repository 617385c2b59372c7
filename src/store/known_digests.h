#pragma once
// What the launcher last learned of an installation's files: the SHA-256 of
// each, kept in the installation so that the next comparison reads only the
// files that changed since. A record holds while the file's size, identity
// and change time are the ones it was learned with; a write, a replacement
// or a restore moves one of them. A record counts only for a file changed
// before the moment the set was started, read from the file system's own
// clock: a later change, even within the same time step, cannot look like
// the recorded state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "documents/documents.h"
#include "platform/files.h"

namespace quivex::store {

inline constexpr const char* kKnownDigestsFileName = "known-digests.txt";

class KnownDigests {
public:
    // Missing, unreadable or damaged records give an empty set: every file is read.
    static KnownDigests load(const std::string& installPath);
    // After an integrity check finds a damaged file: its record may still look current.
    static void forget(const std::string& installPath);
    // A new, empty set whose records will count for files changed before now.
    // Empty for good when the installation's file system cannot be asked the time.
    static KnownDigests startNow(const std::string& installPath);

    bool empty() const { return records_.empty(); }
    // The file system's time when the set was started.
    std::optional<std::int64_t> startTime() const { return startTime_; }
    // Whether the file `name` (relative, "/"-separated), now of `status`, is
    // vouched for as having the SHA-256 `digest`.
    bool vouches(const std::string& name, const platform::FileInfo& status, const std::string& digest) const;
    // `digest` must have been computed from the file as it was with `status`.
    void remember(const std::string& name, const platform::FileInfo& status, const std::string& digest);
    // Takes over the records of `other` that are still current, checked against the files themselves.
    void keepCurrent(const KnownDigests& other, const std::string& installPath);
    // Best effort: without the file the next comparison reads everything.
    void save(const std::string& installPath) const;

    // The SHA-256 of the manifest these records stand in for: each entry of
    // it that the check reads has a record with its digest, the others are
    // listed by name, and no record is for anything else. Empty: none.
    const std::string& coveredManifest() const { return coveredManifest_; }
    // Lets the records stand in for `manifest`, of SHA-256 `sha256`, when
    // they cover it exactly as above; any record learned later ends that.
    void cover(const std::string& sha256, const documents::Manifest& manifest);
    // The entries of the manifest the records stand in for, in name order
    // (its file list is left empty).
    documents::Manifest coveredEntries() const;

private:
    // The digest is held in place: a start loads thousands of records, and
    // each allocation more is felt.
    using Digest = std::array<char, 64>;
    struct Record {
        std::uint64_t size = 0;
        std::uint64_t identity = 0;
        std::int64_t changeTime = 0;
        Digest digest{};
    };
    // The record of the file `name` when the file is still as recorded.
    const Record* current(const std::string& name, const platform::FileInfo& status) const;

    std::optional<std::int64_t> startTime_;
    std::unordered_map<std::string, Record> records_;
    std::string coveredManifest_;
    std::vector<std::string> unreadNames_;  // of the covered manifest's entries the check does not read
};

}  // namespace quivex::store
