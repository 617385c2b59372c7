/*
 * Stores one CRC-32 per file name in a text file inside the installation and hands it back only
 * while the file's status still matches. A new set goes from startNow through remember to save,
 * and a later run reads it with load. Without a start time find gives nothing, and remember and
 * save do nothing, so a set that failed to start or load is inert. Loading is all or nothing: one
 * damaged line empties the set.
 */
#include "store/known_crcs.h"

#include <cinttypes>
#include <cstdio>

#include "platform/paths.h"
#include "store/state_files.h"

namespace quivex::store {
namespace {

constexpr std::string_view kHeader = "quivex-known-crcs 1 ";

std::string pathOf(const std::string& installPath) { return platform::joinPath(installPath, kKnownCrcsFileName); }

}  // namespace

KnownCrcs KnownCrcs::load(const std::string& installPath) {
    KnownCrcs known;
    const auto content = platform::readWholeFile(pathOf(installPath));
    if (!content) return known;
    const std::string& text = *content;
    // "quivex-known-crcs 1 START-TIME", then "CRC SIZE IDENTITY CHANGE-TIME NAME", one file per line.
    std::int64_t startTime = 0;
    int recordsAt = 0;
    if (!text.starts_with(kHeader) ||
        std::sscanf(text.c_str() + kHeader.size(), "%" SCNd64 "\n%n", &startTime, &recordsAt) != 1 ||
        recordsAt <= 0) {
        return known;
    }
    // recordsAt counts from behind the header, so both lengths add up: the header has 20
    // characters, and a time of "123" with its newline gives 4, so the records start at 24.
    for (std::size_t start = kHeader.size() + static_cast<std::size_t>(recordsAt); start < text.size();) {
        const std::size_t end = text.find('\n', start);
        // A last line without its newline is taken as cut short. A fresh set is returned because
        // known already holds the earlier lines.
        if (end == std::string::npos) return {};
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        Record record;
        int nameAt = 0;
        if (std::sscanf(line.c_str(), "%8" SCNx32 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %n", &record.crc,
                        &record.size, &record.identity, &record.changeTime, &nameAt) != 4 ||
            nameAt <= 0 || static_cast<std::size_t>(nameAt) >= line.size()) {
            return {};
        }
        known.records_[line.substr(static_cast<std::size_t>(nameAt))] = record;
    }
    known.startTime_ = startTime;
    return known;
}

void KnownCrcs::forget(const std::string& installPath) { (void)platform::removeFile(pathOf(installPath)); }

KnownCrcs KnownCrcs::startNow(const std::string& installPath) {
    // A file written now carries the file system's time, in its own steps.
    const std::string probe = pathOf(installPath) + ".now";
    KnownCrcs known;
    if (!platform::writeWholeFile(probe, "", 0644)) {
        const auto status = platform::fileStatus(probe);
        if (status) known.startTime_ = status->changeTime;
    }
    (void)platform::removeFile(probe);
    return known;
}

std::optional<std::uint32_t> KnownCrcs::find(const std::string& name, const platform::FileInfo& status) const {
    const auto found = records_.find(name);
    if (!startTime_ || found == records_.end()) return std::nullopt;
    const Record& record = found->second;
    // The change time must lie before the start: with a start of 1000, a record of 999 counts and
    // one of 1000 does not.
    if (record.size != status.size || record.identity != status.identity || record.changeTime != status.changeTime ||
        record.changeTime >= *startTime_) {
        return std::nullopt;
    }
    return record.crc;
}

// The status has to be taken before the file is read for its CRC: a write after that makes the
// record fail in find, while a later status could pair the old CRC with the new state.
void KnownCrcs::remember(const std::string& name, const platform::FileInfo& status, std::uint32_t crc) {
    // A name that would break its line is simply read again next time.
    if (!startTime_ || name.empty() || name.find_first_of("\r\n") != std::string::npos) return;
    records_[name] = Record{status.size, status.identity, status.changeTime, crc};
}

void KnownCrcs::save(const std::string& installPath) const {
    if (!startTime_) return;
    std::string text(kHeader);
    text += std::to_string(*startTime_) + "\n";
    // The longest fields take 8, 20, 20 and 20 characters; with four spaces and the terminator
    // that is 73.
    char fields[80];
    for (const auto& [name, record] : records_) {
        std::snprintf(fields, sizeof fields, "%08" PRIx32 " %" PRIu64 " %" PRIu64 " %" PRId64 " ", record.crc,
                      record.size, record.identity, record.changeTime);
        text += fields;
        text += name;
        text += '\n';
    }
    writeFile(pathOf(installPath), text);
}

}  // namespace quivex::store
