/*
 * Converts both strings to UTF-16 and shows them in a box without an owner window.
 */
#include <windows.h>

#include "platform/message_box.h"
#include "platform/wide_text.h"

namespace quivex::platform {

void showErrorMessage(const std::string& title, const std::string& text) {
    ::MessageBoxW(nullptr, toWide(text).c_str(), toWide(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace quivex::platform
