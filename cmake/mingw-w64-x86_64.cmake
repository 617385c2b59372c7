# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUIVEX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUIVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUIVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUIVEX_MINGW_TRIPLET}-windres)

# Libraries come from the MinGW sysroot and from the prefix holding our
# cross-built dependencies (passed in as QUIVEX_WINDOWS_DEPS).
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUIVEX_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${QUIVEX_MINGW_TRIPLET})
if(QUIVEX_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${QUIVEX_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the executables import system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
