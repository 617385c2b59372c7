#pragma once
// Telling the player why the launcher cannot go on when there is no window to
// say it in: the Windows build has no console.

#include <string>

namespace quivex::platform {

// Windows: a modal error box with `title` and `text`, returning once it is
// closed (at once when no desktop can show it). Elsewhere "title: text" on
// standard error.
void showErrorMessage(const std::string& title, const std::string& text);

}  // namespace quivex::platform
