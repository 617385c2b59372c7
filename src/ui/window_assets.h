#pragma once
// The window's size in units, and what the build-time baker prepares for it:
// the atlas and background at 1 pixel per unit. Other scales rasterize and
// decode at start.

namespace quivex::ui {

inline constexpr float kContentWidth = 800;  // window units
inline constexpr float kContentHeight = 450;

inline constexpr float kBakedScale = 1;
inline constexpr int kBakedWidth = static_cast<int>(kContentWidth);
inline constexpr int kBakedHeight = static_cast<int>(kContentHeight);

}  // namespace quivex::ui
