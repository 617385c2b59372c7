/*
 * Converts the version, launcher and manifest documents between JSON and their structs. Constant
 * tables pair each JSON key with a struct member, and for the version and launcher documents one
 * table serves both reading and writing, so the two directions cannot drift apart. The manifest
 * has two forms, a list of entries or an object with a list of file names, and its parser and
 * encoder choose between them by hand.
 */
#include "documents/documents.h"

#include "documents/json_reader.h"
#include "documents/json_writer.h"
#include "documents/value_end_scanner.h"

namespace quivex::documents {
namespace {

// Table order is the order in which the fields are written.
constexpr json::Field<VersionInfo> kVersionInfoFields[] = {
    {"version", &VersionInfo::Version},     {"file", &VersionInfo::File},
    {"size", &VersionInfo::Size},           {"url", &VersionInfo::URL},
    {"changelog", &VersionInfo::Changelog}, {"zip_sha256", &VersionInfo::ZipSha256},
    {"manifest_sha256", &VersionInfo::ManifestSha256},
};

constexpr json::Field<LauncherInfo> kLauncherInfoFields[] = {
    {"version", &LauncherInfo::Version},
    {"hash", &LauncherInfo::Hash},
    {"size", &LauncherInfo::Size},
};

constexpr json::Field<LauncherConfig> kLauncherConfigFields[] = {
    {"client", &LauncherConfig::Client},
};

constexpr json::Field<ManifestEntry> kManifestEntryFields[] = {
    {"path", &ManifestEntry::Path},
    {"size", &ManifestEntry::Size},
    {"hash", &ManifestEntry::Hash},
};

// The object form of the manifest.
struct FileListDocument {
    json::TextList files;
};

// Used for parsing only. encodeManifest writes the "files" key itself, so a change of the key has
// to be made in both places.
constexpr json::Field<FileListDocument> kFileListFields[] = {
    {"files", &FileListDocument::files},
};

// The table's length is deduced from the array, so a new row is written without touching a count.
template <class Record, std::size_t N>
std::string encodeRecord(const Record& record, const json::Field<Record> (&fields)[N]) {
    json::Writer writer;
    writer.record<Record>(record, fields);
    return writer.output();
}

}  // namespace

Result<VersionInfo> parseVersionInfo(std::string_view bytes) {
    return json::readObject(bytes, json::Extent::firstValue, kVersionInfoFields);
}

Result<LauncherInfo> parseLauncherInfo(std::string_view bytes) {
    return json::readObject(bytes, json::Extent::firstValue, kLauncherInfoFields);
}

// A new scanner for each call, so nothing carries over from bytes scanned earlier.
std::size_t firstValueEnd(std::string_view bytes) { return json::ValueEndScanner().feed(bytes); }

Result<LauncherConfig> parseLauncherConfig(std::string_view bytes) {
    return json::readObject(bytes, json::Extent::wholeContent, kLauncherConfigFields);
}

Result<Manifest> parseManifest(std::string_view bytes) {
    // The list form is tried first. If it does not parse, is empty or has no path in its first
    // entry, the same bytes are read again as an object. An error from this attempt is dropped,
    // and the caller sees the one from the object form.
    auto entries = json::readObjectList(bytes, json::Extent::wholeContent, kManifestEntryFields);
    if (entries && !entries->empty() && !entries->front().Path.empty()) {
        Manifest manifest;
        manifest.FilesPresent = true;
        manifest.Files.reserve(entries->size());
        // `Files` repeats the paths of `Entries`, so callers can use it for either form. The copy
        // has to come before the entries are moved out below.
        for (const ManifestEntry& entry : *entries) manifest.Files.push_back(entry.Path);
        manifest.Entries = std::move(entries).value();
        return manifest;
    }
    auto fileList = json::readObject(bytes, json::Extent::wholeContent, kFileListFields);
    if (!fileList) return fileList.error();
    Manifest manifest;
    // Keeps apart two cases that both leave `Files` empty: an empty list sets the flag, while a
    // document that yields no list clears it.
    manifest.FilesPresent = fileList->files.has_value();
    if (fileList->files) manifest.Files = std::move(*fileList.value().files);
    return manifest;
}

std::string encodeManifest(const Manifest& manifest) {
    json::Writer writer;
    // Entries decide the form: when there are some, the list is written from them and `Files` is
    // not looked at.
    if (!manifest.Entries.empty()) {
        writer.beginList();
        for (const ManifestEntry& entry : manifest.Entries) {
            writer.record<ManifestEntry>(entry, kManifestEntryFields);
        }
        writer.endList();
        return writer.output();
    }
    writer.beginObject();
    writer.key("files");
    // With the flag clear and no files the output holds null; with the flag set it holds an empty
    // list, which keeps the distinction parseManifest makes. Names in `Files` are written even if
    // the flag was left clear.
    if (manifest.FilesPresent || !manifest.Files.empty()) {
        writer.textList(manifest.Files);
    } else {
        writer.null();
    }
    writer.endObject();
    return writer.output();
}

std::string encodeLauncherConfig(const LauncherConfig& config) {
    return encodeRecord(config, kLauncherConfigFields);
}

std::string encodeVersionInfo(const VersionInfo& info) { return encodeRecord(info, kVersionInfoFields); }

std::string encodeLauncherInfo(const LauncherInfo& info) { return encodeRecord(info, kLauncherInfoFields); }

}  // namespace quivex::documents
