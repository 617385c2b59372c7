#pragma once
// What the last scan of an installation learned: the CRC-32 of each file,
// kept in the installation so that the next scan reads only the files that
// changed since. A record holds while the file's size, identity and change
// time are the ones it was read with; a write, a replacement or a restore
// moves one of them. A file changed shortly before its scan may change
// again within the same clock step, so it is recorded but never trusted.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/files.h"

namespace quivex::store {

inline constexpr const char* kKnownCrcsFileName = "known-crcs.txt";

class KnownCrcs {
public:
    // Missing, unreadable or damaged records give an empty set: every file is read.
    static KnownCrcs load(const std::string& installPath);
    // After an integrity check finds a damaged file: its record may still look current.
    static void forget(const std::string& installPath);

    // The recorded CRC-32 of the entry `name` when its file is still as recorded.
    std::optional<std::uint32_t> find(const std::string& name, const platform::FileInfo& status) const;
    // Starts a new set for a scan that began at `scanStart` (nanoseconds since 1970).
    void restart(std::int64_t scanStart);
    void remember(const std::string& name, const platform::FileInfo& status, std::uint32_t crc);
    // Best effort: without the file the next scan reads everything.
    void save(const std::string& installPath) const;

private:
    struct Record {
        std::uint64_t size = 0;
        std::uint64_t identity = 0;
        std::int64_t changeTime = 0;
        std::uint32_t crc = 0;
    };
    std::int64_t scanStart_ = 0;
    std::unordered_map<std::string, Record> records_;
};

}  // namespace quivex::store
