#pragma once
// A small file system for the full-disk cases. QUIVEX_SMALL_VOLUME names a
// folder at the root of one (scripts/test-windows mounts it as root for the
// unprivileged Wine user); otherwise, on Linux, a tmpfs of its own is mounted
// here, which needs root. Without either the tests skip and say why.
//
// Free space is set by a filler file beside the test's folder, so freeing
// space is removing the filler, as a player would delete something.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/volume.h"
#include "support/temp_dir.h"

namespace quivex::testing {

// Bytes of `size` that no compressor shrinks, the same for the same seed.
inline std::string incompressible(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

class SmallVolume {
public:
    static constexpr std::uint64_t kMountSize = 16 << 20;

    SmallVolume() {
        if (const char* given = std::getenv("QUIVEX_SMALL_VOLUME"); given && *given) {
            root_ = given;
        } else {
#ifdef _WIN32
            unavailable_ = "QUIVEX_SMALL_VOLUME is not set (scripts/test-windows prepares it)";
            return;
#else
            mountPoint_ = std::make_unique<TempDir>();
            const std::string options = "size=" + std::to_string(kMountSize);
            if (::mount("tmpfs", mountPoint_->path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
                unavailable_ = std::string("cannot mount a small tmpfs (needs root): ") + std::strerror(errno);
                return;
            }
            mounted_ = true;
            root_ = mountPoint_->path();
#endif
        }
        // A folder of its own, so runs on a shared volume do not meet.
        std::random_device random;
        folder_ = platform::joinPath(root_, "run-" + std::to_string(random()));
        if (platform::createDirectories(folder_)) unavailable_ = "cannot create a folder in " + root_;
    }

    ~SmallVolume() {
        removeTree(folder_);
        releaseSpace();
#ifndef _WIN32
        if (mounted_) ::umount2(mountPoint_->path().c_str(), MNT_DETACH);
#endif
    }

    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    // Empty when the volume is there; else why not, for GTEST_SKIP.
    const std::string& unavailable() const { return unavailable_; }
    // A fresh folder on the volume.
    const std::string& folder() const { return folder_; }

    std::uint64_t freeBytes() const { return *platform::freeSpace(folder_); }

    // Fills the volume until about `bytes` stay free.
    void leaveFree(std::uint64_t bytes) {
        releaseSpace();
        const std::uint64_t available = freeBytes();
        ASSERT_GT(available, bytes) << "the small volume has less room than the test needs";
        filler_ = platform::joinPath(root_, "filler-" + platform::fileNameKey(folder_));
        auto file = platform::File::open(*filler_, platform::OpenMode::writeCreateTruncate, 0644);
        ASSERT_TRUE(file.ok()) << file.error().message;
        const std::string block(1 << 16, 'f');
        for (std::uint64_t left = available - bytes; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            ASSERT_FALSE(file.value().writeAll(block.data(), n));
            left -= n;
        }
        ASSERT_FALSE(file.value().close());
    }

    // Removes the filler: the space a player frees.
    void releaseSpace() {
        if (filler_) (void)platform::removeFile(*filler_);
        filler_.reset();
    }

private:
    static void removeTree(const std::string& path) {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(pathFromUtf8(path), ignored);
    }

    std::string unavailable_;
    std::string root_;
    std::string folder_;
    std::optional<std::string> filler_;
    std::unique_ptr<TempDir> mountPoint_;
    bool mounted_ = false;
};

}  // namespace quivex::testing

// Skips the test, with the reason, when no small volume is at hand.
#define QUIVEX_REQUIRE_SMALL_VOLUME(volume)                                   \
    do {                                                                      \
        if (!(volume).unavailable().empty()) GTEST_SKIP() << (volume).unavailable(); \
    } while (0)
