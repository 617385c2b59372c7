#pragma once
// The progress line the tool rewrites on stderr during a transfer.

#include <cstdio>
#include <string>

#include "text/number_format.h"

namespace quivex::tool {

inline std::string mebibytes(double bytes) {
    return text::formatFixed(bytes / (1024.0 * 1024.0), 1) + " MiB";
}

inline void showProgress(double fraction, double downloaded, double total) {
    if (total >= 0) {
        std::fprintf(stderr, "\r%6s%%  %s of %s   ", text::formatFixed(fraction * 100.0, 1).c_str(),
                     mebibytes(downloaded).c_str(), mebibytes(total).c_str());
    } else {
        std::fprintf(stderr, "\r%s   ", mebibytes(downloaded).c_str());
    }
}

// A step measured in fractions only ("packing  42.0%").
inline void showStepProgress(const char* step, double fraction) {
    std::fprintf(stderr, "\r%s %6s%%   ", step, text::formatFixed(fraction * 100.0, 1).c_str());
}

}  // namespace quivex::tool
