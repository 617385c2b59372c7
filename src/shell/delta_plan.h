#pragma once
// What a delta update fetches: the changed entries' spans of the package,
// merged into few range requests.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/zip_directory.h"
#include "service/ranged_source.h"
#include "util/result.h"

namespace quivex::shell {

// Spans closer than this are fetched in one request with the gap between them.
inline constexpr std::uint64_t kMaxMergedGap = 64 * 1024;

struct DeltaPlan {
    std::vector<std::size_t> entries;       // directory indices of the entries to fetch
    std::vector<store::EntrySpan> spans;    // their spans, in the same order
    std::vector<std::size_t> byOffset;      // positions in `entries`, in the order their bytes come
    std::vector<service::ByteRange> requests;
    std::uint64_t entryBytes = 0;  // the entries' spans
    std::uint64_t fetchBytes = 0;  // what the requests fetch, gaps included
};

// `spans` holds the span of each of `entries`. Fails when two spans overlap:
// no honest package stores two entries in the same bytes.
Result<DeltaPlan> planDelta(std::vector<std::size_t> entries, std::vector<store::EntrySpan> spans);

}  // namespace quivex::shell
