#include "store/known_digests.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/paths.h"
#include "store/state_files.h"

namespace quivex::store {
namespace {

constexpr std::string_view kHeader = "quivex-known-digests 1 ";
constexpr std::size_t kDigestLength = 64;

std::string pathOf(const std::string& installPath) {
    return platform::joinPath(installPath, kKnownDigestsFileName);
}

bool isDigestText(std::string_view text) {
    return text.size() == kDigestLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

KnownDigests KnownDigests::load(const std::string& installPath) {
    KnownDigests known;
    const auto content = platform::readWholeFile(pathOf(installPath));
    if (!content) return known;
    const std::string& text = *content;
    // "quivex-known-digests 1 START-TIME", then "SHA256 SIZE IDENTITY CHANGE-TIME NAME", one file per line.
    std::int64_t startTime = 0;
    int recordsAt = 0;
    if (!text.starts_with(kHeader) ||
        std::sscanf(text.c_str() + kHeader.size(), "%" SCNd64 "\n%n", &startTime, &recordsAt) != 1 ||
        recordsAt <= 0) {
        return known;
    }
    for (std::size_t start = kHeader.size() + static_cast<std::size_t>(recordsAt); start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return {};
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        Record record;
        int nameAt = 0;
        if (line.size() <= kDigestLength || line[kDigestLength] != ' ' ||
            !isDigestText(std::string_view(line).substr(0, kDigestLength)) ||
            std::sscanf(line.c_str() + kDigestLength, " %" SCNu64 " %" SCNu64 " %" SCNd64 " %n", &record.size,
                        &record.identity, &record.changeTime, &nameAt) != 3 ||
            nameAt <= 0 || kDigestLength + static_cast<std::size_t>(nameAt) >= line.size()) {
            return {};
        }
        record.digest = line.substr(0, kDigestLength);
        known.records_[line.substr(kDigestLength + static_cast<std::size_t>(nameAt))] = std::move(record);
    }
    known.startTime_ = startTime;
    return known;
}

void KnownDigests::forget(const std::string& installPath) { (void)platform::removeFile(pathOf(installPath)); }

KnownDigests KnownDigests::startNow(const std::string& installPath) {
    // A file written now carries the file system's time, in its own steps.
    const std::string probe = pathOf(installPath) + ".now";
    KnownDigests known;
    if (!platform::writeWholeFile(probe, "", 0644)) {
        const auto status = platform::fileStatus(probe);
        if (status) known.startTime_ = status->changeTime;
    }
    (void)platform::removeFile(probe);
    return known;
}

std::optional<std::string> KnownDigests::find(const std::string& name, const platform::FileInfo& status) const {
    const auto found = records_.find(name);
    if (!startTime_ || found == records_.end()) return std::nullopt;
    const Record& record = found->second;
    if (status.isDirectory || record.size != status.size || record.identity != status.identity ||
        record.changeTime != status.changeTime || record.changeTime >= *startTime_) {
        return std::nullopt;
    }
    return record.digest;
}

bool KnownDigests::vouches(const std::string& name, const platform::FileInfo& status,
                           const std::string& digest) const {
    const auto recorded = find(name, status);
    return recorded && *recorded == digest;
}

void KnownDigests::remember(const std::string& name, const platform::FileInfo& status, const std::string& digest) {
    // A name that would break its line is simply read again next time.
    if (!startTime_ || name.empty() || name.find_first_of("\r\n") != std::string::npos || !isDigestText(digest))
        return;
    records_[name] = Record{status.size, status.identity, status.changeTime, digest};
}

void KnownDigests::keepCurrent(const KnownDigests& other, const std::string& installPath) {
    for (const auto& [name, record] : other.records_) {
        const auto status = platform::fileStatus(platform::joinPath(installPath, name));
        if (status && other.find(name, *status)) remember(name, *status, record.digest);
    }
}

void KnownDigests::save(const std::string& installPath) const {
    if (!startTime_) return;
    std::string text(kHeader);
    text += std::to_string(*startTime_) + "\n";
    char fields[80];
    for (const auto& [name, record] : records_) {
        std::snprintf(fields, sizeof fields, " %" PRIu64 " %" PRIu64 " %" PRId64 " ", record.size, record.identity,
                      record.changeTime);
        text += record.digest;
        text += fields;
        text += name;
        text += '\n';
    }
    writeFile(pathOf(installPath), text);
}

}  // namespace quivex::store
