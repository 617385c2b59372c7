/*
 * Creates a randomly named directory under the system's temporary folder and deletes the tree when
 * the object goes. The two helpers convert between UTF-8 strings and filesystem paths, whose
 * native encoding may differ.
 */
#pragma once
// A fresh directory for one test, removed with everything in it afterwards.
// Paths are UTF-8 text, like everywhere in the program.

#include <filesystem>
#include <random>
#include <string>

namespace quivex::testing {

inline std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

class TempDir {
public:
    TempDir() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            const std::filesystem::path candidate = base / ("quivex-test-" + std::to_string(random()));
            // Returns false when the name already exists, and the loop draws another; other
            // failures throw.
            if (std::filesystem::create_directory(candidate)) {
                path_ = utf8Path(candidate);
                return;
            }
        }
    }
    ~TempDir() {
        // Tests leave read-only files and folders behind on purpose.
        std::error_code ignored;
        const std::filesystem::path root = pathFromUtf8(path_);
        // The root comes first, since a folder without read permission cannot be listed.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        // Each folder gets its permissions back before increment() descends into it. Errors are
        // ignored, as a destructor must not throw.
        for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            // Changing permissions follows links, so a link could alter a target outside this
            // directory.
            if (it->is_symlink(ignored)) continue;
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(root, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace quivex::testing
