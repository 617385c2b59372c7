// Mutated packages extracted into a fresh folder. Whatever the archive says,
// nothing may appear beside the destination: a sentinel folder next to it
// stays as it was, and the destination never holds a symbolic link (so no
// later entry could have been written through one).

#include <time.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#include "check.h"
#include "store/extract.h"

namespace fs = std::filesystem;
using quivex::fuzz::require;

// extractZip pauses between attempts to open a file another process holds.
// Here no other process holds anything, and an entry whose target is a
// folder would cost 1.4 s of pauses per run, so the pauses return at once.
extern "C" int nanosleep(const struct timespec*, struct timespec*) { return 0; }

namespace {

constexpr std::string_view kSentinelText = "the player's own file\n";

struct Workspace {
    fs::path root;  // holds only `work`
    fs::path work;  // package.zip, dest/ and sentinel/, nothing else
    fs::path package;
    fs::path dest;
    fs::path sentinel;
};

Workspace& workspace() {
    static Workspace space = [] {
        std::string pattern = (fs::temp_directory_path() / "quivex-fuzz-extract-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        Workspace w;
        w.root = pattern;
        w.work = w.root / "work";
        w.package = w.work / "package.zip";
        w.dest = w.work / "dest";
        w.sentinel = w.work / "sentinel";
        fs::create_directories(w.sentinel);
        std::ofstream(w.sentinel / "keep.txt", std::ios::binary) << kSentinelText;
        std::atexit([] { fs::remove_all(workspace().root); });
        return w;
    }();
    return space;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool holdsSymlink(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink()) return true;
    }
    return false;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const Workspace& w = workspace();
    fs::remove_all(w.dest);
    fs::create_directory(w.dest);
    std::ofstream(w.package, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    (void)quivex::store::extractZip(w.package.string(), w.dest.string());

    require(namesIn(w.root) == std::set<std::string>{"work"}, "nothing appears beside the work folder");
    require(namesIn(w.work) == std::set<std::string>{"package.zip", "dest", "sentinel"},
            "nothing appears beside the destination");
    require(namesIn(w.sentinel) == std::set<std::string>{"keep.txt"}, "the sentinel folder keeps its one file");
    require(fs::is_regular_file(fs::symlink_status(w.sentinel / "keep.txt")) &&
                contentOf(w.sentinel / "keep.txt") == kSentinelText,
            "the sentinel file is untouched");
    require(!holdsSymlink(w.dest), "the destination holds no symbolic link");
    return 0;
}
