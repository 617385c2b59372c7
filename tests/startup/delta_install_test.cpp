// Updates and repairs over range requests must leave exactly what the
// whole-package job leaves, with the same messages; every way the ranged
// path can fail must end the same way too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/chunk_index.h"
#include "archive/chunk_samples.h"
#include "documents/documents.h"
#include "hostile_package.h"
#include "release_fixture.h"
#include "shell/install_job.h"
#include "store/chunk_identity.h"
#include "store/file_hash.h"
#include "store/known_digests.h"

namespace quivex::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUpdating = "Baixando atualização...";

// Bytes that do not compress, so the package is about as large as the client.
std::string noise(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// "dir/" for folders, "file=<size>#<hash> <owner-write>" for files, sorted.
// The download record names the address it came from, so only its presence
// counts; the known CRC-32s are the ranged path's notes on what it read.
std::vector<std::string> treeOf(const std::string& root) {
    std::vector<std::string> lines;
    for (const auto& item : fs::recursive_directory_iterator(pathFromUtf8(root))) {
        const std::string relative = utf8Path(fs::relative(item.path(), pathFromUtf8(root)));
        if (item.is_directory()) {
            lines.push_back(relative + "/");
            continue;
        }
        if (relative == store::kKnownDigestsFileName) continue;
        if (relative.ends_with(".download")) {
            lines.push_back(relative);
            continue;
        }
        const std::string content = contentOf(item.path());
        const bool writable = (item.status().permissions() & fs::perms::owner_write) != fs::perms::none;
        lines.push_back(relative + "=" + std::to_string(content.size()) + "#" +
                        std::to_string(std::hash<std::string>{}(content)) + (writable ? " w" : " r"));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> statusesOf(const FakeSurface& surface) {
    std::vector<std::string> statuses;
    for (const std::string& event : surface.events()) {
        if (event.starts_with("status:")) statuses.push_back(event.substr(7));
    }
    return statuses;
}

struct JobRun {
    std::vector<std::string> tree;
    std::vector<std::string> statuses;
    double largestTotal = 0;  // the most bytes any stage meant to fetch
    std::vector<double> totals;  // what each stage meant to fetch, in order
};

class DeltaInstall : public ReleaseTest {
protected:
    // A client folder with one large file beside the fixture's small ones.
    std::string makeLargeClient(const std::string& name) {
        const std::string root = makeClient(name);
        write(platform::joinPath(root, "data/large.bin"), noise(400 * 1024, 7));
        return root;
    }

    // A copy of `clientDir` installed as `version`, to start jobs from.
    std::string makeStart(const std::string& clientDir, const std::string& version) {
        const std::string start = platform::joinPath(work_.path(), "start");
        fs::remove_all(pathFromUtf8(start));
        fs::copy(pathFromUtf8(clientDir), pathFromUtf8(start), fs::copy_options::recursive);
        write(platform::joinPath(start, "version.txt"), version + "\n");
        return start;
    }

    // Runs the update job over a copy of `start` in a folder of its own.
    JobRun runJob(const std::string& start, const std::string& name, const std::string& url,
                  const std::string& version) {
        const std::string dir = platform::joinPath(work_.path(), name);
        fs::remove_all(pathFromUtf8(dir));
        fs::copy(pathFromUtf8(start), pathFromUtf8(dir), fs::copy_options::recursive);
        FakeSurface surface;
        shell::ShellContext context = context_;
        context.installPath = dir;
        context.clientPath = platform::joinPath(dir, "bin\\client.exe");
        context.versionFile = platform::joinPath(dir, "version.txt");
        context.surface = &surface;
        shell::doDownloadAndInstall(context, url, version, true);
        JobRun run{treeOf(dir), statusesOf(surface)};
        for (const ProgressCall& call : surface.progressCalls()) {
            run.largestTotal = std::max(run.largestTotal, call.total);
            if (run.totals.empty() || run.totals.back() != call.total) run.totals.push_back(call.total);
        }
        return run;
    }

    // Serves `zip` as the package, with version.json naming its size and digest.
    void publishPackage(const std::string& zip) {
        write(downloads_ + "/Quivex-Client.zip", zip);
        auto info = *documents::parseVersionInfo(*platform::readWholeFile(downloads_ + "/version.json"));
        info.Size = static_cast<std::int64_t>(zip.size());
        info.ZipSha256 = *store::hashFileSHA256(downloads_ + "/Quivex-Client.zip");
        publishFile("version.json", documents::encodeVersionInfo(info));
    }

    double packageSize() const {
        return static_cast<double>(platform::fileStatus(downloads_ + "/Quivex-Client.zip")->size);
    }
};

// The messages from the last start of the whole-package path on.
std::vector<std::string> fromLastStart(const std::vector<std::string>& statuses) {
    const auto last = std::find(statuses.rbegin(), statuses.rend(), kUpdating);
    if (last == statuses.rend()) return statuses;
    return {std::prev(last.base()), statuses.end()};
}

TEST_F(DeltaInstall, EndsLikeTheWholePackageJob) {
    enum class Path { delta, whole, deltaThenWhole };
    struct Case {
        const char* name;
        const char* modes;  // server modes in front of the package address
        // Changes the published release or the starting installation.
        std::function<void(const std::string& start)> prepare;
        Path path;
    } cases[] = {
        {"update", "",
         [this](const std::string&) {
             const std::string v2 = makeLargeClient("v2");
             write(platform::joinPath(v2, "bin/client.exe"), "client v2, a little longer");
             write(platform::joinPath(v2, "data/maps/new.otbm"), "new map");
             publish(v2, "2.0.0");
         },
         Path::delta},
        {"repair", "",
         [](const std::string& start) {
             write(platform::joinPath(start, "data/config.lua"), "CONFIG");  // same size, other bytes
             fs::remove(pathFromUtf8(platform::joinPath(start, "assets/items.otb")));
             fs::remove_all(pathFromUtf8(platform::joinPath(start, "otc")));
         },
         Path::delta},
        {"nothing to do", "", [](const std::string&) {}, Path::delta},
        {"repair of damage that keeps size and CRC-32", "",
         [](const std::string& start) {
             write(platform::joinPath(start, "data/config.lua"), std::string("CO\x04\x62\x83\xc9", 6));
         },
         Path::delta},
        {"honest Unicode Path fields", "",
         [this](const std::string& start) {
             auto entries = honestEntries(platform::joinPath(work_.path(), "v1"));
             for (ZipEntry& entry : entries) entry.extra = unicodePathField(entry.name, entry.name);
             publishPackage(buildZip(entries));
             write(platform::joinPath(start, "bin/client.exe"), "damaged");
         },
         Path::delta},
        {"range answers with another validator", "/ignore-if-range/changing/1",
         [](const std::string& start) { write(platform::joinPath(start, "bin/client.exe"), "damaged"); },
         Path::whole},
        {"Last-Modified as validator", "/no-etag",
         [](const std::string& start) { write(platform::joinPath(start, "bin/client.exe"), "damaged"); },
         Path::delta},
        {"no range support", "/no-ranges",
         [](const std::string& start) { write(platform::joinPath(start, "bin/client.exe"), "damaged"); },
         Path::whole},
        {"package replaced during the job", "/changing/1",
         [](const std::string& start) { write(platform::joinPath(start, "bin/client.exe"), "damaged"); },
         Path::whole},
        {"manifest disagrees with the package", "",
         [this](const std::string& start) {
             write(platform::joinPath(start, "bin/client.exe"), "damaged");
             auto manifest =
                 *documents::parseManifest(*platform::readWholeFile(downloads_ + "/manifest.json"));
             for (auto& entry : manifest.Entries) {
                 if (entry.Path == "bin/client.exe") entry.Hash = std::string(64, 'a');
             }
             publishBoundManifest(documents::encodeManifest(manifest));
         },
         Path::deltaThenWhole},
        {"published digest in upper case", "",
         [this](const std::string& start) {
             write(platform::joinPath(start, "bin/client.exe"), "damaged");
             auto info = *documents::parseVersionInfo(*platform::readWholeFile(downloads_ + "/version.json"));
             for (char& c : info.ZipSha256)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             publishFile("version.json", documents::encodeVersionInfo(info));
         },
         Path::deltaThenWhole},
        {"locked file", "",
         [](const std::string& start) {
             // A folder where a file belongs cannot be opened for writing, like a held file.
             fs::remove(pathFromUtf8(platform::joinPath(start, "data/config.lua")));
             fs::create_directories(pathFromUtf8(platform::joinPath(start, "data/config.lua/held")));
         },
         Path::deltaThenWhole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string v1 = makeLargeClient("v1");
        publish(v1, "1.0.0");
        const std::string start = makeStart(v1, "1.0.0");
        c.prepare(start);
        const auto version =
            documents::parseVersionInfo(*platform::readWholeFile(downloads_ + "/version.json"));
        ASSERT_TRUE(version.ok());

        const JobRun reference = runJob(start, "whole", packageUrlWith("/no-ranges"), version->Version);
        const JobRun run = runJob(start, "ranged", packageUrlWith(c.modes), version->Version);

        EXPECT_EQ(run.tree, reference.tree);
        ASSERT_FALSE(reference.statuses.empty());
        EXPECT_EQ(reference.statuses.front(), kUpdating);
        if (c.path == Path::deltaThenWhole) {
            EXPECT_GT(run.statuses.size(), reference.statuses.size());  // the ranged try showed its steps
            EXPECT_EQ(fromLastStart(run.statuses), reference.statuses);
        } else {
            EXPECT_EQ(run.statuses, reference.statuses);
        }
        if (c.path == Path::delta) {
            EXPECT_LT(run.largestTotal, packageSize() / 4);  // only the changed entries came
        } else {
            EXPECT_EQ(run.largestTotal, packageSize());
        }
        EXPECT_EQ(reference.largestTotal, packageSize());
    }
}

TEST_F(DeltaInstall, InterruptedDownloadIsContinuedAndEndsLikeAnUninterruptedOne) {
    publish(makeLargeClient("v1"), "1.0.0");
    const std::string empty = platform::joinPath(work_.path(), "empty");
    ASSERT_FALSE(platform::createDirectories(empty));
    const auto half = static_cast<std::uint64_t>(packageSize() / 2);
    const std::string cutUrl = packageUrlWith("/cut-once/" + std::to_string(half));

    const JobRun reference = runJob(empty, "whole", packageUrl(), "1.0.0");
    const JobRun cut = runJob(empty, "resumed", cutUrl, "1.0.0");
    ASSERT_EQ(cut.statuses.size(), 2u);
    EXPECT_EQ(cut.statuses.back().rfind("Erro no download: ", 0), 0u) << cut.statuses.back();

    // The retry runs in the folder the cut job left.
    const std::string leftBehind = platform::joinPath(work_.path(), "left-behind");
    fs::remove_all(pathFromUtf8(leftBehind));
    fs::rename(pathFromUtf8(platform::joinPath(work_.path(), "resumed")), pathFromUtf8(leftBehind));
    ASSERT_EQ(platform::fileStatus(platform::joinPath(leftBehind, "Quivex-Client.zip"))->size, half);
    const JobRun resumed = runJob(leftBehind, "resumed", cutUrl, "1.0.0");
    EXPECT_EQ(resumed.tree, reference.tree);
    EXPECT_EQ(resumed.statuses, reference.statuses);
}

// What a server in front of the published documents may serve instead of
// the package: none of its bytes may reach the installation, and the job may
// never call the installation ready unless every file matches the manifest.
TEST_F(DeltaInstall, HostilePackageBytesNeverReachTheInstallation) {
    constexpr const char* kIntegrityFailed = "ERRO: integridade do ZIP falhou. Download corrompido ou comprometido.";
    struct Case {
        const char* name;
        // The bent package, given the honest v2 entries and the v1 package's bytes.
        std::function<std::string(std::vector<ZipEntry> entries, const std::string& v1Package)> bend;
        // Only range answers are bent; the whole file stays the published one.
        bool onlyRanges = false;
    } cases[] = {
        {"entry renamed onto the client by a Unicode Path field",
         [](std::vector<ZipEntry> entries, const std::string&) {
             ZipEntry& readme = entryNamed(entries, "data/readme.txt");
             readme.data = "evil client";
             readme.extra = unicodePathField("data/readme.txt", "bin/client.exe");
             return buildZip(entries);
         }},
        {"extra library and a second client entry",
         [](std::vector<ZipEntry> entries, const std::string&) {
             entries.push_back(zipFile("bin/version.dll", "evil library"));
             entries.push_back(zipFile("bin/client.exe", "evil client"));
             return buildZip(entries);
         }},
        {"extra library on range answers only",
         [](std::vector<ZipEntry> entries, const std::string&) {
             entries.push_back(zipFile("bin/version.dll", "evil library"));
             entryNamed(entries, "bin/client.exe").data = "evil client, same size!!!!";
             return buildZip(entries);
         },
         true},
        {"entry inflating far past its size",
         [](std::vector<ZipEntry> entries, const std::string&) {
             ZipEntry& large = entryNamed(entries, "data/large.bin");
             large = inflatedEntry("data/large.bin", 32u << 20, static_cast<std::uint32_t>(large.data.size()));
             return buildZip(entries);
         }},
        {"state files and a launcher alias among the entries",
         [](std::vector<ZipEntry> entries, const std::string&) {
             for (const char* name : {"version.txt", "manifest.json", "known-digests.txt", "QUIVEX~1.EXE",
                                      "Quivex-Launcher.exe.", "bin/client.exe:stream", "NUL.txt"})
                 entries.push_back(zipFile(name, "evil"));
             entryNamed(entries, "bin/client.exe").data = "evil client";
             return buildZip(entries);
         }},
        {"stale package behind the new documents",
         [](std::vector<ZipEntry>, const std::string& v1Package) { return v1Package; }},
        {"file entry where the installation has a folder",
         [](std::vector<ZipEntry> entries, const std::string&) {
             entries.push_back(zipFile("data/maps", "not a folder"));
             entryNamed(entries, "bin/client.exe").data = "evil client";
             return buildZip(entries);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string v1 = makeLargeClient("v1");
        write(platform::joinPath(v1, "data/maps/old.otbm"), "old map");
        publish(v1, "1.0.0");
        const std::string v1Package = *platform::readWholeFile(downloads_ + "/Quivex-Client.zip");
        const std::string start = makeStart(v1, "1.0.0");

        const std::string v2 = makeLargeClient("v2");
        write(platform::joinPath(v2, "data/maps/old.otbm"), "old map");
        write(platform::joinPath(v2, "bin/client.exe"), "client v2, a little longer");
        write(platform::joinPath(v2, "data/readme.txt"), "read me");
        write(platform::joinPath(v2, "data/large.bin"), noise(400 * 1024, 8));
        publish(v2, "2.0.0");
        const JobRun honest = runJob(start, "honest", packageUrlWith("/no-ranges"), "2.0.0");

        const std::string bent = c.bend(honestEntries(v2), v1Package);
        const std::string served = c.onlyRanges ? "Quivex-Client.zip.ranged" : "Quivex-Client.zip";
        write(platform::joinPath(downloads_, served), bent);
        const JobRun run = runJob(start, "ranged", packageUrlWith(c.onlyRanges ? "/ranges-from/.ranged" : ""), "2.0.0");

        if (c.onlyRanges) {
            // The ranged try gives up; the published package then installs as it always does.
            EXPECT_EQ(run.tree, honest.tree);
            EXPECT_EQ(fromLastStart(run.statuses), honest.statuses);
        } else {
            // Nothing of the bent package stays: the installation is the one the job started from.
            EXPECT_EQ(run.tree, treeOf(start));
            ASSERT_FALSE(run.statuses.empty());
            EXPECT_EQ(run.statuses.back(), kIntegrityFailed);
            for (const std::string& status : run.statuses) EXPECT_EQ(status.find("Pronto"), std::string::npos);
        }
        (void)platform::removeFile(platform::joinPath(downloads_, served));
    }
}

// Large files come from the chunks the installation holds and the pieces of
// the package it lacks; the result is the published file, whatever changed.
class ChunkedDeltaInstall : public DeltaInstall {
protected:
    static constexpr const char* kLarge = "data/assets.pak";
    static constexpr const char* kSecond = "data/sounds.pak";

    // v1 with two large files that deflate about 2:1, as game archives do.
    std::string makeChunkedClient(const std::string& name) {
        const std::string root = makeClient(name);
        write(platform::joinPath(root, kLarge), assetBytes(3 << 20, 21));
        write(platform::joinPath(root, kSecond), assetBytes(3 << 19, 22));
        return root;
    }

    // The published index, rewritten by `bend` and bound again in version.json,
    // as a publisher that lies would sign it.
    void rebindIndex(const std::function<void(std::vector<archive::IndexedFile>&,
                                              std::vector<archive::IndexedSection>&)>& bend) {
        const std::string index = published("Quivex-Client.zip.chunks");
        const std::string table = index.substr(0, *archive::chunkTableLength(index));
        auto files = *archive::parseChunkTable(table);
        std::vector<archive::IndexedSection> sections;
        for (const auto& file : files) {
            archive::IndexedSection section;
            section.chunks = *archive::parseChunkSection(
                file, std::string_view(index).substr(file.sectionOffset, file.sectionLength()));
            for (const auto& chunk : section.chunks) {
                const auto records = std::string_view(index).substr(
                    file.partOffset(section.parts.size()), chunk.partCount * archive::kPartRecordLength);
                const auto parts = *archive::parseChunkParts(chunk, records);
                section.parts.insert(section.parts.end(), parts.begin(), parts.end());
            }
            sections.push_back(std::move(section));
        }
        bend(files, sections);
        const std::string bent = archive::encodeChunkIndex(files, sections, store::sectionDigest);
        publishFile("Quivex-Client.zip.chunks", bent);
        rebindTable(store::digestText(store::sectionDigest(bent.substr(0, *archive::chunkTableLength(bent)))));
    }
    // v1 installed as the start, and v2 published with 3000 bytes of the large
    // file overwritten every 700000 from `first` on.
    std::string publishScatteredOverwrites(std::size_t first, unsigned seed) {
        publish(makeChunkedClient("v1"), "1.0.0");
        const std::string start = makeStart(platform::joinPath(work_.path(), "v1"), "1.0.0");
        const std::string v2 = makeChunkedClient("v2");
        std::string changed = assetBytes(3 << 20, 21);
        for (std::size_t at = first; at < changed.size(); at += 700000)
            changed.replace(at, 3000, noise(3000, seed));
        write(platform::joinPath(v2, kLarge), changed);
        publish(v2, "2.0.0");
        return start;
    }
    void rebindTable(const std::string& digest) {
        std::string version = published("version.json");
        const std::string key = "\"chunks_sha256\": \"";
        const auto at = version.find(key);
        ASSERT_NE(at, std::string::npos) << version;
        version.replace(at + key.size(), 64, digest);
        publishFile("version.json", version);
    }
};

TEST_F(ChunkedDeltaInstall, RebuiltFilesAreThePublishedOnes) {
    const std::string old = assetBytes(3 << 20, 21);
    const struct {
        const char* name;
        std::function<void(const std::string& v2)> change;
        bool smallFetch;  // the change costs a small part of the package
    } cases[] = {
        {"insertion", [&](const std::string& v2) {
             write(platform::joinPath(v2, kLarge), std::string(old).insert(1 << 20, noise(3000, 1)));
         }, true},
        {"deletion", [&](const std::string& v2) {
             write(platform::joinPath(v2, kLarge), std::string(old).erase(2 << 20, 7000));
         }, true},
        {"overwrites", [&](const std::string& v2) {
             write(platform::joinPath(v2, kLarge),
                   std::string(old).replace(100000, 4096, noise(4096, 2)).replace(2500000, 100, noise(100, 3)));
         }, true},
        {"shrank past chunk limits", [&](const std::string& v2) {
             write(platform::joinPath(v2, kLarge), old.substr(0, (1 << 20) + 12345));
         }, true},
        {"grew by more than a chunk", [&](const std::string& v2) {
             write(platform::joinPath(v2, kLarge), old + assetBytes(400000, 23));
         }, false},
        {"replaced whole", [&](const std::string& v2) {
             write(platform::joinPath(v2, kLarge), assetBytes(3 << 20, 24));
         }, false},
        {"chunks shared between files", [&](const std::string& v2) {
             // The second file takes a megabyte of the first: installed chunks of another file.
             write(platform::joinPath(v2, kSecond), old.substr(1 << 20, 1 << 20) + assetBytes(3 << 18, 22));
         }, true},
        {"large file new in the release", [&](const std::string& v2) {
             write(platform::joinPath(v2, "data/new.pak"), assetBytes(1 << 20, 25));
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(makeChunkedClient("v1"), "1.0.0");
        const std::string start = makeStart(platform::joinPath(work_.path(), "v1"), "1.0.0");
        const std::string v2 = makeChunkedClient("v2");
        c.change(v2);
        publish(v2, "2.0.0");
        ASSERT_NE(published("version.json").find("chunks_sha256"), std::string::npos);

        const JobRun reference = runJob(start, "whole", packageUrlWith("/no-ranges"), "2.0.0");
        const JobRun run = runJob(start, "ranged", packageUrl(), "2.0.0");
        EXPECT_EQ(run.tree, reference.tree);
        EXPECT_EQ(run.statuses, reference.statuses);
        if (c.smallFetch) {
            EXPECT_LT(run.largestTotal, packageSize() / 10);
        }
    }
}

// A lying index or server, each publisher-bound as a signed release would be:
// the file then comes whole, and nothing unproven is ever placed.
TEST_F(ChunkedDeltaInstall, HostileIndexOrPiecesFallBackToTheWholeEntry) {
    using Files = std::vector<archive::IndexedFile>;
    using Sections = std::vector<archive::IndexedSection>;
    const struct {
        const char* name;
        std::function<void()> bend;
        const char* modes = "";
    } cases[] = {
        {"index lies about where a file's data starts",
         [&] { rebindIndex([](Files& files, Sections&) { files[0].dataOffset += 16; }); }},
        {"index lies about chunk lengths",
         [&] {
             rebindIndex([](Files&, Sections& sections) {
                 auto& chunks = sections[0].chunks;
                 chunks[3].length += 50;
                 chunks[4].length -= 50;
             });
         }},
        {"index lies about compressed lengths: pieces inflate to more or less",
         [&] {
             rebindIndex([](Files&, Sections& sections) {
                 auto& chunks = sections[0].chunks;
                 for (std::size_t i = 0; i + 1 < chunks.size(); i += 2) {
                     chunks[i].compressedLength -= 7;
                     chunks[i + 1].compressedLength += 7;
                 }
             });
         }},
        {"pieces with another identity",
         [&] {
             rebindIndex([](Files&, Sections& sections) {
                 for (auto& chunk : sections[0].chunks) chunk.identity ^= 1;
             });
         }},
        {"parts start elsewhere than they say",
         [&] {
             rebindIndex([](Files&, Sections& sections) {
                 for (auto& part : sections[0].parts) {
                     if (part.entry.entryBit >= 16) part.entry.entryBit -= 13;
                     part.entry.skip = static_cast<std::uint16_t>((part.entry.skip + 1) % 200);
                 }
             });
         }},
        {"parts lie about their lengths and identities",
         [&] {
             rebindIndex([](Files&, Sections& sections) {
                 auto& parts = sections[0].parts;
                 for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
                     parts[i].length += 30;
                     parts[i + 1].length -= 30;
                     std::swap(parts[i].identity, parts[i + 1].identity);
                 }
             });
         }},
        {"index unlike the digest in version.json", [&] { rebindTable(std::string(64, 'a')); }},
        {"index missing", [&] { (void)platform::removeFile(downloads_ + "/Quivex-Client.zip.chunks"); }},
        {"server sends other bytes for the ranges",
         [&] {
             std::string package = published("Quivex-Client.zip");
             for (std::size_t at = package.size() / 4; at < package.size() * 3 / 4; at += 4096) package[at] ^= 0x20;
             publishFile("Quivex-Client.zip.bent", package);
             publishFile("Quivex-Client.zip.chunks.bent", published("Quivex-Client.zip.chunks"));
         },
         "/ranges-from/.bent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(makeChunkedClient("v1"), "1.0.0");
        const std::string start = makeStart(platform::joinPath(work_.path(), "v1"), "1.0.0");
        const std::string v2 = makeChunkedClient("v2");
        write(platform::joinPath(v2, kLarge), assetBytes(3 << 20, 21).insert(1 << 20, noise(3000, 4)));
        publish(v2, "2.0.0");
        c.bend();

        const JobRun reference = runJob(start, "whole", packageUrlWith("/no-ranges"), "2.0.0");
        const JobRun run = runJob(start, "ranged", packageUrlWith(c.modes), "2.0.0");
        EXPECT_EQ(run.tree, reference.tree);
        EXPECT_EQ(fromLastStart(run.statuses), reference.statuses);
        for (const char* leftover : {"Quivex-Client.zip.bent", "Quivex-Client.zip.chunks.bent"})
            (void)platform::removeFile(platform::joinPath(downloads_, leftover));
    }
}

// The pieces of a file go in one request where the server answers several
// ranges as multipart/byteranges, one range a request where it answers such
// a request whole or with one range. An answer that ends short (a part or
// the closing delimiter missing) is taken up again for what it lacked; one
// with other bytes than asked leaves the file to its whole entry.
TEST_F(ChunkedDeltaInstall, PiecesInOneRequestOrOneByOneAndOtherAnswersFallBack) {
    const struct {
        const char* modes;
        bool rebuilt;
    } cases[] = {
        {"", true},
        {"/byteranges/whole", true},
        {"/byteranges/first", true},
        {"/byteranges/missing", true},
        {"/byteranges/shifted", false},
        {"/byteranges/longer", false},
        {"/byteranges/unclosed", true},
    };
    const std::string start = publishScatteredOverwrites(200000, 5);
    const JobRun reference = runJob(start, "whole", packageUrlWith("/no-ranges"), "2.0.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modes);
        const JobRun run = runJob(start, "ranged", packageUrlWith(c.modes), "2.0.0");
        EXPECT_EQ(run.tree, reference.tree);
        EXPECT_EQ(fromLastStart(run.statuses), reference.statuses);
        if (c.rebuilt) {
            EXPECT_LT(run.largestTotal, packageSize() / 10);
        } else {
            EXPECT_GT(run.largestTotal, packageSize() / 3);
        }
    }
}

// A transfer of pieces that breaks off is taken up again at once: the chunks
// the cut rebuild had written are a source like the installed files, so only
// the rest is fetched, and the job ends as an uncut one does.
TEST_F(ChunkedDeltaInstall, ACutTransferResumesWithoutFetchingFinishedChunksAgain) {
    const std::string start = publishScatteredOverwrites(100000, 6);

    const JobRun reference = runJob(start, "whole", packageUrlWith("/no-ranges"), "2.0.0");
    const JobRun uncut = runJob(start, "ranged", packageUrl(), "2.0.0");
    ASSERT_EQ(uncut.tree, reference.tree);
    ASSERT_FALSE(uncut.totals.empty());
    const double pieces = uncut.totals.front();
    ASSERT_LT(pieces, packageSize() / 3);

    const auto cutAt = static_cast<std::uint64_t>(pieces * 2 / 3);
    const JobRun cut = runJob(start, "cut", packageUrlWith("/cut-range-once/" + std::to_string(cutAt)), "2.0.0");
    EXPECT_EQ(cut.tree, reference.tree);
    EXPECT_EQ(cut.statuses, uncut.statuses);
    // The pieces, then what was still missing after the cut: far less than all of them again.
    ASSERT_GE(cut.totals.size(), 2u);
    EXPECT_EQ(cut.totals[0], pieces);
    EXPECT_GT(cut.totals[1], 0);
    EXPECT_LT(cut.totals[1], pieces / 2);
    EXPECT_EQ(cut.largestTotal, pieces);
}

}  // namespace
}  // namespace quivex::testing
