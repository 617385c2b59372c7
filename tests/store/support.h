#pragma once
// Helpers for the store tests: writing files, and reading a whole folder tree
// back as sorted text lines to compare with what a test expects.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace quivex::testing {

// Writes `content` to `root`/`relative`, creating the folders on the way.
inline void putFile(const std::string& root, const std::string& relative, const std::string& content) {
    const std::string path = platform::joinPath(root, relative);
    ASSERT_FALSE(platform::createDirectories(platform::parentPath(path)));
    ASSERT_FALSE(platform::writeWholeFile(path, content, 0644));
}

#ifdef _WIN32
// Only the owner-write bit counts on Windows: without it a file is read-only.
inline bool isReadOnly(const std::string& path) {
    return ::GetFileAttributesW(platform::toWide(path).c_str()) & FILE_ATTRIBUTE_READONLY;
}
#else
inline unsigned currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

inline unsigned permissionBits(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}
#endif

inline std::string fileContent(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Long contents shrink to their size and a hash, so a failure stays readable.
inline std::string summary(const std::string& content) {
    if (content.size() <= 100) return content;
    return "<" + std::to_string(content.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(content)) + ">";
}

// "dir/" for folders, "file=content" for files (see summary), "link->target" for links.
inline std::vector<std::string> tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).generic_string();
        if (item.is_symlink()) {
            lines.push_back(relative + "->" + fs::read_symlink(item.path()).string());
        } else if (item.is_directory()) {
            lines.push_back(relative + "/");
        } else {
            lines.push_back(relative + "=" + summary(fileContent(item.path())));
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace quivex::testing
