// The parts of the file layer that need no system call of their own.
#include "platform/files.h"

#include <algorithm>
#include <memory>

#include "platform/paths.h"
#include "platform/system_files.h"
#include "platform/volume.h"

namespace quivex::platform {

// The source is left at -1, the closed mark, so its destructor does not close the handle that now
// belongs here.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

// The file held so far is closed first, its error dropped. Without the self check, a self-move
// would close the very handle it means to keep.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

// An error from this close is lost, so code that writes calls close() itself and checks the
// result.
File::~File() { close(); }

bool File::isOpen() const { return handle_ >= 0; }

// Reads from the current position of `from` until a read gives 0. A failure leaves in `to` what
// was written before it; neither file is closed or flushed here.
MaybeError copyStream(File& from, File& to) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    for (;;) {
        auto n = from.read(buffer.get(), kCopyBufferSize);
        if (!n) return n.error();
        if (*n == 0) return std::nullopt;
        if (auto error = to.writeAll(buffer.get(), *n)) return error;
    }
}

Result<std::string> readWholeFile(const std::string& path) {
    auto file = File::open(path, OpenMode::read);
    if (!file) return file.error();
    // Read in place into room for the size the file has now: growing the
    // text while reading copies it and touches fresh pages several times
    // over, which a start pays for in each megabyte-sized state file.
    const auto status = fileStatus(path);
    // The spare byte lets the last read, the one that gives 0, happen without growing. A 10-byte
    // file gets 11: one read fills 10, the next asks for 1 and gets 0. The size is only a first
    // guess: a file that grew doubles the buffer, one that shrank is cut by the last resize.
    std::string content(status ? static_cast<std::size_t>(status->size) + 1 : 65536, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) content.resize(content.size() * 2);
        auto n = file.value().read(content.data() + filled, content.size() - filled);
        if (!n) return n.error();
        if (*n == 0) break;
        filled += *n;
    }
    content.resize(filled);
    return content;
}

MaybeError writeWholeFile(const std::string& path, std::string_view bytes, unsigned permissions) {
    auto file = File::open(path, OpenMode::writeCreateTruncate, permissions);
    if (!file) return file.error();
    if (auto error = file.value().writeAll(bytes.data(), bytes.size())) return error;
    return file.value().close();
}

MaybeError replaceFileDurably(const std::string& path, std::string_view bytes, unsigned permissions) {
    // A sibling lies in the same folder, so the rename need not cross file systems.
    const std::string temporary = path + ".tmp";
    MaybeError error;
    {
        auto file = File::open(temporary, OpenMode::writeCreateTruncate, permissions);
        if (!file) return file.error();
        // Each step runs only if the one before succeeded, and the first error is kept. The block
        // ends before the rename because Windows refuses to rename a file that is open without
        // delete sharing.
        if (!(error = file.value().writeAll(bytes.data(), bytes.size())) && !(error = file.value().flush())) {
            error = file.value().close();
        }
    }
    if (!error) error = renameReplacing(temporary, path);
    if (error) {
        (void)removeFile(temporary);
        return error;
    }
    // An error from here comes after the rename: `path` already has the new content.
    return flushFolder(parentPath(path));
}

Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path, Listing listing) {
    auto entries = system::readDirectory(path, listing);
    if (!entries) return entries;
    std::sort(entries.value().begin(), entries.value().end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

// Works depth first, since a directory can go only once it is empty. The first failure stops it,
// and what was removed by then stays removed.
MaybeError removeTree(const std::string& path) {
    // A file or a link goes in one call; so does an empty directory.
    if (!removeFile(path) || !system::removeEmptyDirectory(path)) return std::nullopt;
    if (auto status = fileStatus(path); !status) {
        if (status.error().kind == ErrorKind::notFound) return std::nullopt;
        return status.error();
    }
    auto entries = system::readDirectory(path, Listing::names);
    if (!entries) return entries.error();
    for (const DirectoryEntry& entry : entries.value()) {
        if (auto error = removeTree(joinPath(path, entry.name))) return error;
    }
    return system::removeEmptyDirectory(path);
}

// Recursion climbs to the nearest existing directory, then creates on the way back: with only "a"
// present, "a/b/c" makes "a/b", then "a/b/c".
MaybeError createDirectories(const std::string& path, unsigned permissions) {
    if (auto status = fileStatus(path)) {
        if (status->isDirectory) return std::nullopt;
        return system::notADirectory();
    }
    const std::string parent = parentPath(path);
    if (parent != path && parent != ".") {
        if (auto error = createDirectories(parent, permissions)) return error;
    }
    return system::makeDirectory(path, permissions);
}

}  // namespace quivex::platform
