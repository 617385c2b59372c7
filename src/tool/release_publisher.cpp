/*
 * Builds a release folder from a client folder. The folder is walked into one ordered list, which
 * drives both the ZIP package and the manifest. The steps follow the digests: package and manifest
 * are written and hashed first, version.json records both digests, and signatures come last
 * because they cover the documents' bytes on disk. A failure ends the run at that step and leaves
 * what was already written. The client folder must not change meanwhile, since it is read for the
 * package and again for the manifest.
 */
#include "tool/release_publisher.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "signing/release_signature.h"
#include "signing/release_stamp.h"
#include "store/file_hash.h"
#include "store/owned_names.h"
#include "tool/chunked_entries.h"

namespace quivex::tool {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Owner may write, everyone may read: given to the JSON documents and the signatures, not to the
// package or the launcher copy.
constexpr unsigned kPublishedPermissions = 0644;
// Goes into launcher.json as written here and is not read from the executable, so it has to change
// together with the launcher being published.
constexpr const char* kLauncherVersion = "1.4.4";

// Goes through u8string so the bytes are taken as UTF-8; a path built from a plain std::string
// would use the system's code page on Windows.
fs::path nativePath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Name(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

// A folder's files in name order, then its folders in name order, each walked
// the same way: the order the package and the manifest list them in.
MaybeError listFolder(const fs::path& folder, const std::string& prefix, std::vector<ClientFile>& out) {
    std::error_code error;
    std::vector<std::pair<std::string, fs::path>> files, folders;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // A link to a folder is kept out of `folders`, so the recursion does not follow links and
        // cannot loop through one.
        const bool isFolder = it->is_directory(error) && !it->is_symlink(error);
        (isFolder ? folders : files).emplace_back(utf8Name(it->path()), it->path());
    }
    // Checked after the loop, since a failure to open or advance the iterator merely ends it, and
    // a partial list must not be published.
    if (error) return Error{"cannot list " + folder.string() + ": " + error.message()};
    // Directory iteration has no defined order, so sorting is what makes the list repeatable. With
    // b.txt, c.txt and a folder a holding x, the result is b.txt, c.txt, a/x.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& [name, path] : files) {
        const std::u8string full = path.u8string();
        const auto size = fs::file_size(path, error);
        if (error) return Error{"cannot read " + path.string() + ": " + error.message()};
        out.push_back({std::string(full.begin(), full.end()), prefix + name, static_cast<std::uint64_t>(size)});
    }
    for (const auto& [name, path] : folders) {
        if (auto failed = listFolder(path, prefix + name + "/", out)) return failed;
    }
    return std::nullopt;
}

// 2026-01-01 00:00:00 in the DOS time fields, whatever the time zone: libzip
// converts through local time.
std::time_t fixedEntryTime() {
    // tm_mon stays 0, which is January, and tm_isdst of -1 lets mktime work out daylight saving
    // for the local zone.
    std::tm fixed{};
    fixed.tm_year = 2026 - 1900;
    fixed.tm_mday = 1;
    fixed.tm_isdst = -1;
    return std::mktime(&fixed);
}

// Drops an unfinished archive without writing it, which covers the early returns between zip_open
// and a successful zip_close.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// The text belongs to the archive, so it must be fetched before the discard; in a return statement
// this runs ahead of the unique_ptr's destructor.
Error zipError(zip_t* archive, const std::string& what) { return Error{what + ": " + zip_strerror(archive)}; }

// Entries are read from their files when the archive is closed, one at a time.
MaybeError writePackage(const std::vector<ClientFile>& files, const std::string& packagePath,
                        const ChunkedEntries& chunked, const std::function<void(double)>& onProgress) {
    (void)platform::removeFile(packagePath);
    int code = 0;
    std::unique_ptr<zip_t, ArchiveDiscard> archive(zip_open(packagePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) return Error{"cannot create " + packagePath};
    if (onProgress) {
        // libzip takes a plain function and a void pointer, so the std::function travels as that
        // pointer and is cast back inside. The calls come during zip_close, while onProgress is
        // still alive; 0.001 spaces them about a tenth of a percent apart.
        zip_register_progress_callback_with_state(
            archive.get(), 0.001,
            [](zip_t*, double fraction, void* callback) {
                (*static_cast<const std::function<void(double)>*>(callback))(fraction);
            },
            nullptr, const_cast<std::function<void(double)>*>(&onProgress));
    }
    const std::time_t entryTime = fixedEntryTime();
    for (const ClientFile& file : files) {
        bool failed = false;
        zip_source_t* source = chunked.sourceFor(archive.get(), file.relative, failed);
        // A null source with `failed` unset means `chunked` has nothing for this file, so it is
        // read whole, from offset 0 to its end (-1). With `failed` set, the null goes on to the
        // error.
        if (!source && !failed) source = zip_source_file(archive.get(), file.full.c_str(), 0, -1);
        if (!source) return zipError(archive.get(), file.full);
        const zip_int64_t index = zip_file_add(archive.get(), file.relative.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            return zipError(archive.get(), file.relative);
        }
        std::error_code error;
        const auto mode = static_cast<zip_uint32_t>(fs::status(nativePath(file.full), error).permissions()) & 0777;
        const auto entry = static_cast<zip_uint64_t>(index);
        // Unix attributes sit in the upper 16 bits, and 0100000 marks a regular file: mode 0755
        // gives 0100755, stored as 0x81ED0000. Compression level 0 means the method's default, not
        // none.
        if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_UNIX, (0100000u | mode) << 16) != 0 ||
            zip_file_set_mtime(archive.get(), entry, entryTime, 0) != 0) {
            return zipError(archive.get(), file.relative);
        }
    }
    // Success frees the handle, so the unique_ptr must let go of it or it would be freed twice.
    // Failure leaves it valid, for the message and then the discard.
    if (zip_close(archive.get()) != 0) return zipError(archive.get(), packagePath);
    (void)archive.release();
    return std::nullopt;
}

Result<std::int64_t> sizeOf(const std::string& path) {
    auto status = platform::fileStatus(path);
    if (!status) return status.error();
    return static_cast<std::int64_t>(status->size);
}

// Invalid UTF-8 in a string is replaced instead of making dump throw. Ordered JSON keeps keys as
// inserted, so equal input gives equal bytes to hash and sign.
MaybeError writeJson(const std::string& path, const Json& value) {
    return platform::writeWholeFile(path, value.dump(2, ' ', false, Json::error_handler_t::replace),
                                    kPublishedPermissions);
}

// The bytes, size and digest of a file published as is.
struct Described {
    std::int64_t size = 0;
    std::string sha256;
};

// Size and digest come from separate looks at the path, so the file must be finished and stay
// unchanged between them.
Result<Described> describe(const std::string& path) {
    auto size = sizeOf(path);
    if (!size) return size.error();
    auto digest = store::hashFileSHA256(path);
    if (!digest) return digest.error();
    return Described{*size, *digest};
}

MaybeError writeManifest(const std::vector<ClientFile>& files, const std::string& path) {
    Json manifest = Json::array();
    for (const ClientFile& file : files) {
        // Measured again from the client folder; the size found while listing is not used here.
        auto described = describe(file.full);
        if (!described) return described.error();
        manifest.push_back({{"path", file.relative}, {"size", described->size}, {"hash", described->sha256}});
    }
    return writeJson(path, manifest);
}

MaybeError publishLauncher(const std::string& launcherExe, const std::string& outDir) {
    const std::string folder = platform::joinPath(outDir, "launcher");
    if (auto error = platform::createDirectories(folder)) return error;
    const std::string copy = platform::joinPath(folder, "Quivex-Launcher.exe");
    // Removed first: MinGW's copy_file does not replace an existing file reliably.
    (void)platform::removeFile(copy);
    std::error_code error;
    fs::copy_file(nativePath(launcherExe), nativePath(copy), error);
    if (error) return Error{"cannot copy " + launcherExe + ": " + error.message()};
    // Measured on the source, not on the copy; verify-release later hashes the copy against this
    // digest.
    auto described = describe(launcherExe);
    if (!described) return described.error();
    return writeJson(platform::joinPath(folder, "launcher.json"),
                     Json{{"version", kLauncherVersion}, {"hash", described->sha256}, {"size", described->size}});
}

}  // namespace

// Without a trailing slash, the name is what follows the last one: "files/game.zip" gives
// "game.zip". With no slash at all, npos + 1 wraps to 0 and the whole string is the name.
std::string packageName(const ReleaseInput& input) {
    if (input.packageUrl.ends_with('/')) return "Quivex-Client-" + input.version + ".zip";
    return input.packageUrl.substr(input.packageUrl.find_last_of('/') + 1);
}

// For "files/" and version 1.2.0 this is "files/Quivex-Client-1.2.0.zip".
std::string packageAddress(const ReleaseInput& input) {
    return input.packageUrl.ends_with('/') ? input.packageUrl + packageName(input) : input.packageUrl;
}

Result<std::vector<ClientFile>> listClientFiles(const std::string& clientDir) {
    std::vector<ClientFile> files;
    if (auto error = listFolder(nativePath(clientDir), "", files)) return *error;
    return files;
}

// The launcher rewrites or removes these after every job: as client files they would never settle.
MaybeError refuseLauncherOwnedNames(const std::vector<ClientFile>& files) {
    for (const ClientFile& file : files) {
        if (store::isLauncherOwnedName(file.relative)) {
            return Error{"the client folder holds " + file.relative +
                         ", a name the launcher keeps for its own files in the installation"};
        }
    }
    return std::nullopt;
}

// The relative path goes to the signer along with the bytes, and verify-release hands its checker
// the same spelling. A document rewritten afterwards has to be signed again.
MaybeError signPublishedDocument(const std::string& outDir, const std::string& relativePath,
                                 const std::vector<const signing::SecretKey*>& keys, std::uint64_t serial,
                                 const std::string& expires) {
    const std::string path = platform::joinPath(outDir, relativePath);
    auto body = platform::readWholeFile(path);
    if (!body) return body.error();
    return platform::writeWholeFile(path + ".minisig",
                                    signing::signReleaseDocument(keys, relativePath, *body, serial, expires),
                                    kPublishedPermissions);
}

MaybeError publishRelease(const ReleaseInput& input) {
    auto listed = listClientFiles(input.clientDir);
    if (!listed) return listed.error();
    const std::vector<ClientFile>& files = *listed;
    if (auto error = refuseLauncherOwnedNames(files)) return error;
    if (auto error = platform::createDirectories(input.outDir)) return error;

    const std::string name = packageName(input);
    const std::string packagePath = platform::joinPath(input.outDir, name);
    std::vector<std::pair<std::string, std::string>> named;
    for (const ClientFile& file : files) named.emplace_back(file.full, file.relative);
    // `chunked` has to outlive writePackage, whose sources are read at zip_close, and it is used
    // again for the index.
    auto chunked = ChunkedEntries::compress(named, packagePath, [&](double fraction) {
        if (input.onProgress) input.onProgress("compressing", fraction);
    });
    if (!chunked) return chunked.error();
    if (auto error = writePackage(files, packagePath, chunked.value(), [&](double fraction) {
            if (input.onProgress) input.onProgress("packing", fraction);
        })) {
        return error;
    }
    auto package = describe(packagePath);
    if (!package) return package.error();
    const std::string manifestPath = platform::joinPath(input.outDir, "manifest.json");
    if (auto error = writeManifest(files, manifestPath)) return error;
    // Binds the manifest to this version document: no other release's manifest passes for it.
    auto manifest = describe(manifestPath);
    if (!manifest) return manifest.error();
    Json version{{"version", input.version},
                 {"file", name},
                 {"size", package->size},
                 {"url", packageAddress(input)},
                 {"changelog", input.changelog},
                 {"zip_sha256", package->sha256},
                 {"manifest_sha256", manifest->sha256}};
    // The index of the large files' chunks, beside the package.
    const std::string indexPath = packagePath + ".chunks";
    (void)platform::removeFile(indexPath);
    // An index from an earlier run has just been removed, so without chunked files there is
    // neither an index nor chunks_sha256. Otherwise the index comes before version.json, which
    // carries its digest.
    if (!chunked->empty()) {
        auto tableDigest = chunked->writeIndex(packagePath, indexPath);
        if (!tableDigest) return tableDigest.error();
        version["chunks_sha256"] = *tableDigest;
    }
    if (auto error = writeJson(platform::joinPath(input.outDir, "version.json"), version)) return error;
    if (!input.launcherExe.empty()) {
        if (auto error = publishLauncher(input.launcherExe, input.outDir)) return error;
    }
    if (input.keys.empty()) return std::nullopt;

    // The package and the executable get no signature of their own: their digests sit in signed
    // documents.
    std::vector<std::string> documents = {"version.json", "manifest.json"};
    if (!input.launcherExe.empty()) documents.push_back("launcher/launcher.json");
    // Only the version document expires: the manifest is bound to it, and a
    // launcher document with an expiry would be refused by launchers that
    // predate expiries, which could then never update themselves.
    const std::string expires = input.validForDays > 0 ? signing::stampTimeInDays(input.validForDays) : "";
    for (const std::string& document : documents) {
        if (auto error = signPublishedDocument(input.outDir, document, input.keys, input.serial,
                                               document == "version.json" ? expires : "")) {
            return error;
        }
    }
    return std::nullopt;
}

}  // namespace quivex::tool
