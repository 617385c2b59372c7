#include "ui/background.h"

#include <stb_image.h>

#include <climits>
#include <string>

extern const unsigned char bgImageData[];
extern const std::size_t bgImageData_size;

namespace quivex::ui {

void FreeDecodedPixels::operator()(std::uint8_t* pixels) const { stbi_image_free(pixels); }

Result<RgbaImage> decodePng(const unsigned char* bytes, std::size_t size) {
    if (size > INT_MAX) return Error{"the picture is too large"};
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) return Error{std::string("the picture cannot be decoded: ") + stbi_failure_reason()};
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.reset(pixels);
    return image;
}

Result<RgbaImage> decodeBackground() { return decodePng(bgImageData, bgImageData_size); }

}  // namespace quivex::ui
