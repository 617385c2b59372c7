// stb_image's code, built once here (the Windows build has no stb library).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
