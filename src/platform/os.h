#pragma once
// Which system the build targets, for the few places that choose between a
// Windows behaviour and its stand-in while compiling both.

namespace quivex::platform {

#ifdef _WIN32
inline constexpr bool kIsWindows = true;
#else
inline constexpr bool kIsWindows = false;
#endif

}  // namespace quivex::platform
