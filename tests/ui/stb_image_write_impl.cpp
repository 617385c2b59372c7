// stb_image_write's code for the Windows build, which has no stb library:
// the tests encode their small PNG fixtures with it.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
