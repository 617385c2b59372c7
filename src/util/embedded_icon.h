#pragma once
// The launcher's icon (quivex.ico), carried inside the executable.

#include <cstddef>

extern const unsigned char icoData[];
extern const std::size_t icoData_size;
