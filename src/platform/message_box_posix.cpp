/*
 * Prints title and text as one line on standard error and returns without waiting.
 */
#include <cstdio>

#include "platform/message_box.h"

namespace quivex::platform {

void showErrorMessage(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace quivex::platform
