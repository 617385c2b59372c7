/*
 * Decodes a picture to RGBA and resamples it to the asked size by area averaging. The weighted
 * source cells of each output column and row are worked out once, and a pixel then sums its
 * sources, weighted by the product of the two. Bad sizes and undecodable bytes come back as an
 * Error before resampling starts.
 */
#include "ui/background.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace quivex::ui {
namespace {

struct Tap {
    int source;
    float weight;
};

// For each of `to` cells, the source cells it covers and by how much.
std::vector<std::vector<Tap>> areaTaps(int from, int to) {
    // Five cells squeezed into two give a ratio of 2.5: cell 0 takes sources 0 and 1 at 0.4 each
    // and source 2 at 0.2. A cell's weights add up to about 1, which keeps the brightness.
    std::vector<std::vector<Tap>> taps(to);
    const double ratio = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * ratio;
        const double end = (i + 1) * ratio;
        for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
            const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
            if (covered > 0) taps[i].push_back({s, static_cast<float>(covered / ratio)});
        }
    }
    return taps;
}

RgbaImage resample(const std::uint8_t* pixels, int sourceWidth, int sourceHeight, int width, int height) {
    const auto columns = areaTaps(sourceWidth, width);
    const auto rows = areaTaps(sourceHeight, height);
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // Sums stay in float until the row is complete, so each channel is rounded once.
    std::vector<float> line(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        for (const Tap& row : rows[y]) {
            const std::uint8_t* source = pixels + static_cast<std::size_t>(row.source) * sourceWidth * 4;
            for (int x = 0; x < width; ++x) {
                for (const Tap& column : columns[x]) {
                    const float weight = row.weight * column.weight;
                    for (int c = 0; c < 4; ++c) line[x * 4 + c] += weight * source[column.source * 4 + c];
                }
            }
        }
        std::uint8_t* target = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Adding 0.5 makes the cast round to nearest; the clamp brings 255.5 back to 255.
            target[i] = static_cast<std::uint8_t>(std::clamp(line[i] + 0.5f, 0.0f, 255.0f));
        }
    }
    return out;
}

}  // namespace

Result<RgbaImage> decodePngResized(const unsigned char* bytes, std::size_t size, int width, int height) {
    // stb_image takes the length as an int.
    if (size > INT_MAX) return Error{"the picture is too large"};
    if (width <= 0 || height <= 0) return Error{"no room to draw the picture"};
    int sourceWidth = 0, sourceHeight = 0, channels = 0;
    // The 4 asks for RGBA whatever channels the file has; resample steps through the pixels four
    // bytes at a time.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes, static_cast<int>(size), &sourceWidth, &sourceHeight, &channels, 4),
        stbi_image_free);
    if (!pixels) return Error{std::string("the picture cannot be decoded: ") + stbi_failure_reason()};
    return resample(pixels.get(), sourceWidth, sourceHeight, width, height);
}

}  // namespace quivex::ui
