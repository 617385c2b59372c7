#pragma once
// The background picture: a PNG decoded once at start.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "util/result.h"

namespace quivex::ui {

struct FreeDecodedPixels {
    void operator()(std::uint8_t* pixels) const;
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint8_t, FreeDecodedPixels> pixels;  // 8-bit RGBA rows, top first
};

Result<RgbaImage> decodePng(const unsigned char* bytes, std::size_t size);

// The picture carried in the executable.
Result<RgbaImage> decodeBackground();

}  // namespace quivex::ui
