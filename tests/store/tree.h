#pragma once
// A whole folder tree as sorted text lines, to compare with what a test expects:
// "dir/" for folders, "file=content" for files (see summary), "link->target" for links.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quivex::testing {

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

inline std::vector<std::string> tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).string();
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
