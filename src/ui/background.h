#pragma once
// Squeezing the background picture to the window's size (aspect ratio not kept).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/result.h"

namespace quivex::ui {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // 8-bit RGBA rows, top first
};

// Decodes a PNG and resamples it to width x height, each pixel the average of
// the area it covers. The full-size pixels live only during the call.
Result<RgbaImage> decodePngResized(const unsigned char* bytes, std::size_t size, int width, int height);

}  // namespace quivex::ui
