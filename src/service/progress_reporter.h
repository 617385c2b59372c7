#pragma once
// The download's progress rule, shared by every transfer the bar shows:
// reports spaced by more than kProgressInterval, counted from the end of the
// previous one, and one final report after the last byte.

#include <chrono>

#include "service/download.h"

namespace quivex::service {

class ProgressReporter {
public:
    // `total` -1 when unknown; `done` counts bytes already there (a resumed file).
    ProgressReporter(const ProgressCallback& onProgress, double total, double done = 0)
        : onProgress_(onProgress),
          total_(total),
          done_(done),
          lastReport_(std::chrono::steady_clock::now()) {}

    void add(double bytes) {
        done_ += bytes;
        if (std::chrono::steady_clock::now() - lastReport_ > kProgressInterval) {
            report(fraction());
            lastReport_ = std::chrono::steady_clock::now();
        }
    }

    void finish() { report(total_ > 0 ? 1.0 : 0.0); }

    double done() const { return done_; }

private:
    double fraction() const { return total_ > 0 ? done_ / total_ : 0.0; }
    void report(double fraction) const { onProgress_(fraction, done_, total_); }

    const ProgressCallback& onProgress_;
    double total_;
    double done_;
    std::chrono::steady_clock::time_point lastReport_;
};

}  // namespace quivex::service
