#pragma once
// Helpers shared by the maintenance tests.

#include <string>

#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace quivex::testing {

inline bool exists(const std::string& path) { return platform::fileStatus(path).ok(); }

inline std::string contentOf(const std::string& path) {
    auto content = platform::readWholeFile(path);
    return content ? *content : "<unreadable>";
}

}  // namespace quivex::testing
