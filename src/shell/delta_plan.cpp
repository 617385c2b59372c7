/*
 * Sorts positions by package offset, leaving entries and spans paired in the caller's order, then
 * sweeps them once, extending the last request or opening a new one.
 */
#include "shell/delta_plan.h"

#include <algorithm>
#include <numeric>

namespace quivex::shell {

Result<DeltaPlan> planDelta(std::vector<std::size_t> entries, std::vector<store::EntrySpan> spans) {
    DeltaPlan plan;
    plan.entries = std::move(entries);
    plan.spans = std::move(spans);
    plan.byOffset.resize(plan.entries.size());
    std::iota(plan.byOffset.begin(), plan.byOffset.end(), std::size_t{0});
    std::stable_sort(plan.byOffset.begin(), plan.byOffset.end(), [&](std::size_t a, std::size_t b) {
        return plan.spans[a].offset < plan.spans[b].offset;
    });
    for (const std::size_t position : plan.byOffset) {
        const store::EntrySpan& span = plan.spans[position];
        plan.entryBytes += span.length;
        if (!plan.requests.empty()) {
            service::ByteRange& last = plan.requests.back();
            const std::uint64_t end = last.offset + last.length;
            // Must precede the gap test, whose unsigned subtraction would wrap around on an
            // overlap.
            if (span.offset < end) return Error{"entries share bytes"};
            if (span.offset - end <= kMaxMergedGap) {
                // Spans of 1000 bytes at 0 and 5000 leave a gap of 4000, so one request of 6000
                // bytes covers both.
                last.length = span.offset + span.length - last.offset;
                continue;
            }
        }
        plan.requests.push_back({span.offset, span.length});
    }
    for (const auto& request : plan.requests) plan.fetchBytes += request.length;
    return plan;
}

}  // namespace quivex::shell
