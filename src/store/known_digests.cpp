/*
 * Keeps one SHA-256 per file name in a text file inside the installation, and can let the whole
 * set stand in for a manifest. A new set goes from startNow through remember and keepCurrent to
 * cover and then save; cover has to come after the last record, since remember ends it. A later
 * run gets the set back with load and asks vouches about single files, or coveredEntries for the
 * manifest's list. Without a start time nothing is recorded, covered, vouched for or saved, so a
 * set that failed to start or load leaves the files to be read.
 */
#include "store/known_digests.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "platform/paths.h"
#include "platform/volume.h"
#include "store/integrity.h"
#include "store/state_files.h"

namespace quivex::store {
namespace {

constexpr std::string_view kHeader = "quivex-known-digests 1 ";
constexpr std::string_view kUnreadPrefix = "- ";
constexpr std::size_t kDigestLength = 64;

std::string pathOf(const std::string& installPath) {
    return platform::joinPath(installPath, kKnownDigestsFileName);
}

// Accepts exactly 64 lower-case hex digits; a digest in capitals is refused and so is not
// recorded.
bool isDigestText(std::string_view text) {
    if (text.size() != kDigestLength) return false;
    // Without an early exit: a start checks thousands of these.
    bool valid = true;
    for (const char c : text) {
        const auto u = static_cast<unsigned>(static_cast<unsigned char>(c));
        // The subtraction is unsigned, so one comparison checks both ends of a range: 'f' gives
        // 102 - 97 = 5 and passes, 'g' gives 6 and fails, and '/' (47 - 48) wraps to a huge
        // number.
        valid &= (u - '0' < 10u) | (u - 'a' < 6u);
    }
    return valid;
}

std::string_view viewOf(const std::array<char, kDigestLength>& digest) {
    return {digest.data(), digest.size()};
}

// A name that would break its line cannot be kept.
bool isKeepableName(std::string_view name) {
    return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos;
}

// Reads the number that `text` starts with and the one space after it.
template <class Number>
bool takeField(std::string_view& text, Number& value) {
    // from_chars accepts no leading space and reports a number too large for its type as an error.
    // A number that ends the text fails too, since a name must follow. "12 34 a.txt" gives 12 and
    // leaves "34 a.txt"; on failure the text stays as it was.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data() + text.size() || *end != ' ') return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

}  // namespace

// The start time goes in last, after the final line has parsed. Every earlier return hands back a
// set without one, which current, remember, cover and save treat as unusable.
KnownDigests KnownDigests::load(const std::string& installPath) {
    KnownDigests known;
    const auto content = platform::readWholeFile(pathOf(installPath));
    if (!content) return known;
    // "quivex-known-digests 1 START-TIME [COVERED-MANIFEST-SHA256]", then
    // "SHA256 SIZE IDENTITY CHANGE-TIME NAME", one file per line, and for a
    // covered manifest "- NAME" for each of its entries the check does not read.
    std::string_view text = *content;
    if (!text.starts_with(kHeader)) return known;
    text.remove_prefix(kHeader.size());
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string_view::npos) return known;
    std::string_view header = text.substr(0, headerEnd);
    // A header without a space ends with the time; find then gives npos, which min cuts to the
    // header's length. The time must fill its field completely, so "12x" is refused below.
    const std::size_t timeEnd = std::min(header.find(' '), header.size());
    std::int64_t startTime = 0;
    const auto [parsedEnd, timeError] = std::from_chars(header.data(), header.data() + timeEnd, startTime);
    if (timeError != std::errc{} || parsedEnd != header.data() + timeEnd) return known;
    if (timeEnd < header.size()) {
        const std::string_view covered = header.substr(timeEnd + 1);
        if (!isDigestText(covered)) return known;
        known.coveredManifest_ = covered;
    }
    text.remove_prefix(headerEnd + 1);
    // A line gives one record at most, so the count of newlines is room enough to fill the map
    // without rehashing.
    known.records_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return {};
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // A digest line cannot begin this way, as '-' is no hex digit. Such names belong to a
        // covered manifest, so without one in the header the records count as damaged.
        if (line.starts_with(kUnreadPrefix)) {
            const std::string_view name = line.substr(kUnreadPrefix.size());
            if (known.coveredManifest_.empty() || !isKeepableName(name)) return {};
            known.unreadNames_.emplace_back(name);
            continue;
        }
        Record record;
        if (line.size() <= kDigestLength || line[kDigestLength] != ' ' ||
            !isDigestText(line.substr(0, kDigestLength))) {
            return {};
        }
        std::copy_n(line.data(), kDigestLength, record.digest.begin());
        line.remove_prefix(kDigestLength + 1);
        if (!takeField(line, record.size) || !takeField(line, record.identity) ||
            !takeField(line, record.changeTime) || line.empty()) {
            return {};
        }
        // takeField removed just one space after each number, so what is left is the whole name,
        // spaces included. If a name appears twice, emplace keeps the first record.
        known.records_.emplace(std::string(line), record);
    }
    known.startTime_ = startTime;
    return known;
}

void KnownDigests::forget(const std::string& installPath) { (void)platform::removeFile(pathOf(installPath)); }

KnownDigests KnownDigests::startNow(const std::string& installPath) {
    // A file written now carries the file system's time, in its own steps.
    const std::string probe = pathOf(installPath) + ".now";
    KnownDigests known;
    // Without a change time no program's write need show: every file is read.
    if (!platform::keepsChangeTime(installPath)) return known;
    // If the probe cannot be written or looked up, startTime_ stays unset and the set takes no
    // records.
    if (!platform::writeWholeFile(probe, "", 0644)) {
        const auto status = platform::fileStatus(probe);
        if (status) known.startTime_ = status->changeTime;
    }
    (void)platform::removeFile(probe);
    return known;
}

// vouches and keepCurrent both rely on this test. The change time must be strictly before the
// start: with a start of 1000, 999 counts and 1000 does not, because the file could be written
// again within that step and keep the same time.
const KnownDigests::Record* KnownDigests::current(const std::string& name,
                                                  const platform::FileInfo& status) const {
    const auto found = records_.find(name);
    if (!startTime_ || found == records_.end()) return nullptr;
    const Record& record = found->second;
    if (status.isDirectory || record.size != status.size || record.identity != status.identity ||
        record.changeTime != status.changeTime || record.changeTime >= *startTime_) {
        return nullptr;
    }
    return &record;
}

bool KnownDigests::vouches(const std::string& name, const platform::FileInfo& status,
                           const std::string& digest) const {
    const Record* record = current(name, status);
    return record && viewOf(record->digest) == digest;
}

void KnownDigests::remember(const std::string& name, const platform::FileInfo& status,
                            const std::string& digest) {
    // A name that would break its line is simply read again next time.
    if (!startTime_ || !isKeepableName(name) || !isDigestText(digest)) return;
    Record& record = records_[name];
    record = Record{status.size, status.identity, status.changeTime, {}};
    std::copy_n(digest.data(), kDigestLength, record.digest.begin());
    // The new record may differ from the manifest covered so far, so the cover ends, even if the
    // digest is the same as before.
    coveredManifest_.clear();
    unreadNames_.clear();
}

void KnownDigests::keepCurrent(const KnownDigests& other, const std::string& installPath) {
    // Each file is looked up again and recorded with that status; files that are gone or changed
    // are left out. A kept record must later pass this set's own start time as well.
    for (const auto& [name, record] : other.records_) {
        const auto status = platform::fileStatus(platform::joinPath(installPath, name));
        if (status && other.current(name, *status))
            remember(name, *status, std::string(viewOf(record.digest)));
    }
}

void KnownDigests::cover(const std::string& sha256, const documents::Manifest& manifest) {
    // Cleared first, so that each early return below leaves the set standing in for nothing.
    coveredManifest_.clear();
    unreadNames_.clear();
    if (!startTime_ || !isDigestText(sha256) || manifest.Entries.empty()) return;
    std::vector<std::string> unread;
    std::size_t recorded = 0;
    for (const documents::ManifestEntry& entry : manifest.Entries) {
        const std::string name = platform::slashedPath(entry.Path);
        if (!checkReadsDigestOf(entry)) {
            if (!isKeepableName(name)) return;
            unread.push_back(name);
            continue;
        }
        // The recorded digest is compared with the manifest's here; the file on the disk is not
        // looked at.
        const auto found = records_.find(name);
        if (found == records_.end() || viewOf(found->second.digest) != entry.Hash) return;
        ++recorded;
    }
    // A record for anything else, or an entry listed twice, and the records are not that manifest.
    if (recorded != records_.size()) return;
    coveredManifest_ = sha256;
    unreadNames_ = std::move(unread);
}

// The result is a manifest's list only while coveredManifest() is not empty. That is not checked
// here, so the caller has to ask first.
documents::Manifest KnownDigests::coveredEntries() const {
    // Sorted as pointers, then built in order: a start pays for every
    // allocation and fresh page on its way to the buttons.
    struct Named {
        const std::string* name;
        const Record* record;  // none for an entry the check does not read
    };
    std::vector<Named> order;
    order.reserve(records_.size() + unreadNames_.size());
    // The pointers go into records_ and unreadNames_, which stay unchanged during this call. The
    // map has no fixed order of its own, hence the sort.
    for (const auto& [name, record] : records_) order.push_back({&name, &record});
    for (const std::string& name : unreadNames_) order.push_back({&name, nullptr});
    std::sort(order.begin(), order.end(), [](const Named& a, const Named& b) { return *a.name < *b.name; });
    documents::Manifest manifest;
    manifest.Entries.reserve(order.size());
    for (const Named& named : order) {
        documents::ManifestEntry& entry = manifest.Entries.emplace_back();
        entry.Path = *named.name;
        // An unread entry gets its path alone, as no size or digest was kept for it.
        if (!named.record) continue;
        entry.Size = static_cast<std::int64_t>(named.record->size);
        entry.Hash = viewOf(named.record->digest);
    }
    return manifest;
}

void KnownDigests::save(const std::string& installPath) const {
    if (!startTime_) return;
    std::string text(kHeader);
    text += std::to_string(*startTime_);
    if (!coveredManifest_.empty()) text += " " + coveredManifest_;
    text += "\n";
    // Three numbers of at most 20 characters, four spaces and the terminator make 65. The digest
    // is appended by length because its array has no terminator.
    char fields[80];
    for (const auto& [name, record] : records_) {
        std::snprintf(fields, sizeof fields, " %" PRIu64 " %" PRIu64 " %" PRId64 " ", record.size,
                      record.identity, record.changeTime);
        text.append(record.digest.data(), record.digest.size());
        text += fields;
        text += name;
        text += '\n';
    }
    // unreadNames_ is filled only together with coveredManifest_; load refuses these lines without
    // a covered manifest in the header.
    for (const std::string& name : unreadNames_) text += std::string(kUnreadPrefix) + name + "\n";
    writeFile(pathOf(installPath), text);
}

}  // namespace quivex::store
