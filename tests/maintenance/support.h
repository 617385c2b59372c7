#pragma once
// Helpers shared by the maintenance tests.

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace quivex::testing {

inline bool exists(const std::string& path) { return platform::fileStatus(path).ok(); }

// The names in `folder`, in byte order; empty when it cannot be listed.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (auto entries = platform::listDirectory(folder)) {
        for (const auto& entry : *entries) names.push_back(entry.name);
    }
    return names;
}

inline std::string contentOf(const std::string& path) {
    auto content = platform::readWholeFile(path);
    return content ? *content : "<unreadable>";
}

}  // namespace quivex::testing
