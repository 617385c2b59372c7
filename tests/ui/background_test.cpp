/*
 * Checks that PNG data becomes an RGBA picture of exactly the size asked for, and that unusable
 * input comes back as an error. The embedded picture serves for the real size and for the damaged
 * cases. For exact pixel values a tiny picture is encoded in memory by encodePng and passed to
 * decodePngResized, so the expected averages can be worked out by hand.
 */
#include "ui/background.h"
#include "ui/embedded_files.h"
#include "ui/window_atlas.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <vector>

namespace quivex::ui {
namespace {

// stb passes the PNG on through a plain function pointer, so the lambda captures nothing and
// reaches the vector through the context pointer. It appends, because the data may come in more
// than one piece.
std::vector<unsigned char> encodePng(const std::vector<std::uint8_t>& rgba, int width, int height) {
    std::vector<unsigned char> png;
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<unsigned char>*>(context);
        out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    };
    stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4);
    return png;
}

TEST(Background, EmbeddedPictureSqueezesToTheWindow) {
    auto image = decodeBackground(800, 450);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->width, 800);
    EXPECT_EQ(image->height, 450);
    ASSERT_EQ(image->pixels.size(), 800u * 450 * 4);
    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) ASSERT_EQ(image->pixels[i], 255) << "opaque";
}

TEST(Background, EachPixelAveragesTheAreaItCovers) {
    // Four columns: black, white, red, blue; squeezed to two, then stretched to eight.
    const std::vector<std::uint8_t> source = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255};
    const auto png = encodePng(source, 4, 1);

    auto squeezed = decodePngResized(png.data(), png.size(), 2, 1);
    ASSERT_TRUE(squeezed.ok());
    // Black and white average to 127.5, rounded up to 128; red and blue give 128, 0, 128. Alpha
    // stays 255.
    EXPECT_EQ(squeezed->pixels, (std::vector<std::uint8_t>{128, 128, 128, 255, 128, 0, 128, 255}));

    auto stretched = decodePngResized(png.data(), png.size(), 8, 2);
    ASSERT_TRUE(stretched.ok());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = &stretched->pixels[(y * 8 + x) * 4];
            // Each source column covers two target columns, so x = 5 must show column 2, red. The
            // row plays no part, since the source has only one.
            const std::uint8_t* s = &source[(x / 2) * 4];
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), std::vector<std::uint8_t>(s, s + 4)) << x << "," << y;
        }
    }
}

TEST(Background, CorruptPicturesGiveAnError) {
    const std::vector<unsigned char> notPng(64, 0x42);
    auto garbage = decodePngResized(notPng.data(), notPng.size(), 800, 450);
    ASSERT_FALSE(garbage.ok());
    EXPECT_NE(garbage.error().message.find("cannot be decoded"), std::string::npos) << garbage.error().message;

    // The real picture cut short.
    auto truncated = decodePngResized(bgImageData, bgImageData_size / 2, 800, 450);
    EXPECT_FALSE(truncated.ok());

    auto empty = decodePngResized(bgImageData, 0, 800, 450);
    EXPECT_FALSE(empty.ok());

    // The PNG is intact here; the target width of 0 alone must cause the error.
    auto noRoom = decodePngResized(bgImageData, bgImageData_size, 0, 450);
    EXPECT_FALSE(noRoom.ok());
}

}  // namespace
}  // namespace quivex::ui
