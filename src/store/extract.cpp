#include "store/extract.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/entry_filter.h"
#include "store/state_files.h"
#include "store/zip_entry_mode.h"

namespace quivex::store {
namespace {

// The launcher's own files: a package never overwrites them.
constexpr std::array<std::string_view, 3> kNeverWritten = {
    "quivex-launcher.exe", "quivex-launcher.bat", "quivex-launcher.exe.old"};
// The player's settings and a library players swap: kept once present.
constexpr std::array<std::string_view, 2> kPreservedWhenPresent = {"clientoptions.json", "lua51.dll"};

// A file held by the client, a bot or an anti-virus scan often frees up within a second or so.
constexpr int kOpenAttempts = 4;
constexpr std::chrono::milliseconds kOpenRetryPause{350};

constexpr unsigned kDirectoryPermissions = 0755;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view key) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryDataCloser {
    void operator()(zip_file_t* data) const { zip_fclose(data); }
};
using EntryData = std::unique_ptr<zip_file_t, EntryDataCloser>;

Result<Archive> openArchive(const std::string& zipPath) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(zipPath.c_str(), 0, -1, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive) return Archive(archive);
    if (source) zip_source_free(source);
    Error failure{zip_error_strerror(&error)};
    zip_error_fini(&error);
    return failure;
}

EntryMode recordedMode(zip_t* archive, zip_uint64_t index, std::string_view name) {
    zip_uint8_t creatorSystem = 0;
    zip_uint32_t attributes = 0;
    EntryMode mode;
    if (zip_file_get_external_attributes(archive, index, 0, &creatorSystem, &attributes) == 0) {
        mode = entryMode(creatorSystem, attributes);
    }
    if (name.ends_with('/')) mode.isDirectory = true;
    return mode;
}

bool keptByName(const std::string& target) {
    const std::string key = platform::fileNameKey(target);
    if (contains(kNeverWritten, key)) return true;
    return contains(kPreservedWhenPresent, key) && fileExists(target);
}

std::optional<platform::File> openOutput(const std::string& target, unsigned permissions) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        auto file = platform::File::open(target, platform::OpenMode::writeCreateTruncate, permissions);
        if (file) return std::move(file.value());
        std::this_thread::sleep_for(kOpenRetryPause);
    }
    return std::nullopt;
}

// False on a read, decompression, size or CRC-32 failure, or a write failure.
// The reader checks the CRC-32 but not the size of deflated data, so the
// size is checked here.
bool copyEntry(zip_file_t* data, std::optional<zip_uint64_t> recordedSize, platform::File& output, char* buffer) {
    zip_uint64_t copied = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(data, buffer, platform::kCopyBufferSize);
        if (n < 0) return false;
        if (n == 0) return !recordedSize || copied == *recordedSize;
        if (output.writeAll(buffer, static_cast<std::size_t>(n))) return false;
        copied += static_cast<zip_uint64_t>(n);
    }
}

std::optional<zip_uint64_t> recordedSize(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
    return stat.size;
}

Error lockedFilesError(const std::vector<std::string>& locked) {
    std::string detail = locked.front();
    if (locked.size() > 1) detail += " (+" + std::to_string(locked.size() - 1) + ")";
    return Error{std::to_string(locked.size()) + " arquivo(s) travado(s) pelo antivirus ou pelo cliente/bot [" +
                 detail +
                 "]. Feche o client/Zero Bot e adicione a pasta do Quivex as exclusoes do Windows Defender, "
                 "depois clique em Reparar"};
}

}  // namespace

MaybeError extractZip(const std::string& zipPath, const std::string& dest) {
    auto archive = openArchive(zipPath);
    if (!archive) return archive.error();
    zip_t* zip = archive.value().get();
    const zip_int64_t entryCount = zip_get_num_entries(zip, 0);
    if (entryCount <= 0) return Error{"ZIP vazio ou corrompido"};

    const auto buffer = std::make_unique_for_overwrite<char[]>(platform::kCopyBufferSize);
    std::vector<std::string> locked;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(entryCount); ++index) {
        const char* rawName = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
        if (!rawName) continue;
        const std::string name = rawName;
        const EntryMode mode = recordedMode(zip, index, name);
        if (isUnsafeEntryName(name) || mode.isSymlink) continue;
        const auto target = containedTarget(dest, name);
        if (!target) continue;

        if (mode.isDirectory) {
            (void)platform::createDirectories(*target, kDirectoryPermissions);
            continue;
        }
        if (auto error = platform::createDirectories(platform::parentPath(*target), kDirectoryPermissions)) {
            return error;
        }
        if (keptByName(*target)) continue;

        auto output = openOutput(*target, mode.permissions);
        if (!output) {
            locked.push_back(name);
            continue;
        }
        EntryData data(zip_fopen_index(zip, index, 0));
        if (!data) return Error{zip_error_strerror(zip_get_error(zip))};
        if (!copyEntry(data.get(), recordedSize(zip, index), *output, buffer.get())) locked.push_back(name);
        data.reset();
        (void)output->close();
    }
    if (locked.empty()) return std::nullopt;
    return lockedFilesError(locked);
}

}  // namespace quivex::store
