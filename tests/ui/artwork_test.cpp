// The embedded artwork has the shape other programs rely on: a 2944 x 1440
// RGBA PNG, and an icon with seven sizes (BMP images with their mask, 256 as PNG).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "ui/embedded_files.h"
#include "util/embedded_icon.h"

namespace {

// Reads the most significant byte first, the order PNG uses: 00 00 0B 80 gives 0xB80, which is
// 2944. Each byte is widened before its shift because one of 0x80 or more, shifted by 24 as an
// int, would run into the sign bit.
std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint16_t littleEndian16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

const std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

TEST(Artwork, BackgroundIsA2944By1440RgbaPng) {
    // 33 bytes are the 8-byte signature and the whole 25-byte IHDR chunk, so the fixed offsets
    // below, up to 25, stay inside the data.
    ASSERT_GT(bgImageData_size, 33u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bgImageData), 8), kPngSignature);
    EXPECT_EQ(std::memcmp(bgImageData + 12, "IHDR", 4), 0);
    EXPECT_EQ(bigEndian32(bgImageData + 16), 2944u);
    EXPECT_EQ(bigEndian32(bgImageData + 20), 1440u);
    EXPECT_EQ(bgImageData[24], 8) << "bit depth";
    EXPECT_EQ(bgImageData[25], 6) << "colour type RGBA";
}

TEST(Artwork, IconHoldsSevenSizes) {
    ASSERT_GT(icoData_size, 6u);
    EXPECT_EQ(littleEndian16(icoData), 0);
    EXPECT_EQ(littleEndian16(icoData + 2), 1) << "icon type";
    ASSERT_EQ(littleEndian16(icoData + 4), 7);
    const unsigned sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
        // The directory header takes 6 bytes and each entry 16, so the last entry (i = 6) starts
        // at byte 102.
        const unsigned char* entry = icoData + 6 + 16 * i;
        const unsigned size = sizes[i];
        // Width and height have one byte each, which cannot hold 256; the format writes it as 0,
        // and 256 % 256 gives that.
        EXPECT_EQ(entry[0], size % 256) << size;
        EXPECT_EQ(entry[1], size % 256) << size;
        EXPECT_EQ(littleEndian16(entry + 6), 32) << size;
        const std::uint32_t length = littleEndian32(entry + 8);
        const std::uint32_t offset = littleEndian32(entry + 12);
        // The sum is made in 64 bits so that a huge offset cannot wrap round and pass; it must
        // hold before the image is read.
        ASSERT_LE(std::uint64_t{offset} + length, icoData_size) << size;
        const unsigned char* image = icoData + offset;
        if (size == 256) {
            EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image), 8), kPngSignature);
            EXPECT_EQ(bigEndian32(image + 16), 256u);
            continue;
        }
        EXPECT_EQ(littleEndian32(image), 40u) << "BITMAPINFOHEADER";
        EXPECT_EQ(littleEndian32(image + 4), size);
        EXPECT_EQ(littleEndian32(image + 8), size * 2) << "colour and mask";
        EXPECT_EQ(littleEndian16(image + 14), 32);
        // The mask has one bit per pixel, with rows padded to 4 bytes: 16 pixels take 4 bytes, 48
        // take 8. A 16-pixel image is therefore 40 + 1024 + 64 = 1128 bytes.
        const std::uint32_t maskStride = (size + 31) / 32 * 4;
        EXPECT_EQ(length, 40 + size * size * 4 + maskStride * size) << size;
    }
}

}  // namespace
