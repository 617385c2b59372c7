#pragma once
// The window's files, carried inside the executable: the fonts, the
// background picture and the atlas baked from them at build time.

#include <cstddef>

extern const unsigned char dejavuSansData[];
extern const std::size_t dejavuSansData_size;
extern const unsigned char dejavuSansBoldData[];
extern const std::size_t dejavuSansBoldData_size;
extern const unsigned char bgImageData[];
extern const std::size_t bgImageData_size;
extern const unsigned char bakedAtlasData[];
extern const std::size_t bakedAtlasData_size;
