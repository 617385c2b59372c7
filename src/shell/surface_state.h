#pragma once
// Everything the window draws that can change while the launcher runs.

#include <chrono>
#include <optional>
#include <string>

namespace quivex::shell {

inline constexpr const char* kInitialStatus = "Verificando atualiza\xC3\xA7\xC3\xB5" "es...";
inline constexpr const char* kUpdateButtonLabel = "  ATUALIZAR  ";
inline constexpr const char* kPlayButtonLabel = "  JOGAR  ";
inline constexpr const char* kClientSelectPlaceholder = "(Select one)";

struct SurfaceState {
    std::string status = kInitialStatus;  // already cut by the status line rule
    bool progressVisible = false;         // the bar and its caption move together
    double progressValue = 0.0;
    std::string progressCaption;
    bool playVisible = false;
    bool playEnabled = true;
    bool updateVisible = false;
    std::string updateLabel = kUpdateButtonLabel;
    bool clientSelectBoxVisible = false;
    std::string selectedClientOption;  // empty: none, the placeholder shows
    // Set once the launcher is quitting: no further input, the loop ends then.
    std::optional<std::chrono::steady_clock::time_point> quitAt;
};

}  // namespace quivex::shell
