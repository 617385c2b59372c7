#include "shell/delta_plan.h"

#include <algorithm>

namespace quivex::shell {

DeltaPlan planDelta(const std::vector<store::EntrySpan>& spans, std::vector<std::size_t> changed) {
    DeltaPlan plan;
    plan.entries = changed;
    plan.byOffset = std::move(changed);
    std::stable_sort(plan.byOffset.begin(), plan.byOffset.end(),
                     [&](std::size_t a, std::size_t b) { return spans[a].offset < spans[b].offset; });
    for (const std::size_t index : plan.byOffset) {
        const store::EntrySpan& span = spans[index];
        plan.entryBytes += span.length;
        if (!plan.requests.empty()) {
            service::ByteRange& last = plan.requests.back();
            const std::uint64_t end = last.offset + last.length;
            if (span.offset >= end && span.offset - end <= kMaxMergedGap) {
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
