/*
 * Runs the integrity check on small folders built for each test and compares the problem lines it
 * returns, text and order included. Two helpers build the two kinds of manifest: one with sizes
 * and digests, the other with bare names that are only looked for. The later tests pin down the
 * limit of five problems: the result must not depend on how parallel hashing happens to finish,
 * and nothing past the fifth problem may be opened.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"
#include "store/integrity.h"
#include "store/support.h"
#include "support/temp_dir.h"

using namespace quivex;
using quivex::testing::putFile;
using documents::Manifest;
using documents::ManifestEntry;
using Problems = std::vector<std::string>;

namespace {

// SHA-256 of the five bytes "hello" in lower case. The case matters, because the check compares
// digests as text and an upper-case copy counts as a mismatch.
constexpr const char* kDigestOfHello = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

// Lists each path in both Files and Entries. The loop must come before the move, which leaves the
// parameter without its entries.
Manifest entriesManifest(std::vector<ManifestEntry> entries) {
    Manifest manifest;
    for (const auto& entry : entries) manifest.Files.push_back(entry.Path);
    manifest.Entries = std::move(entries);
    return manifest;
}

// Leaves Entries empty, so the check has no digest to compare and falls back to presence. In this
// mode a missing file is reported by its bare name, without the "(missing)" suffix.
Manifest filesManifest(std::vector<std::string> files) {
    Manifest manifest;
    manifest.Files = std::move(files);
    manifest.FilesPresent = true;
    return manifest;
}

}  // namespace

TEST(CheckIntegrity, ReportsTheFirstProblemsInManifestOrder) {
    quivex::testing::TempDir dir;
    putFile(dir.path(), "bin/client.exe", "hello");
    putFile(dir.path(), "bin/wrong.dll", "not hello");
    putFile(dir.path(), "data/lua51.dll", "anything at all");
    putFile(dir.path(), "data/no-hash.dat", "x");
    ASSERT_FALSE(platform::createDirectories(platform::joinPath(dir.path(), "a-folder")));

    struct Case {
        const char* label;
        Manifest manifest;
        Problems expected;
    } cases[] = {
        {"nothing listed", Manifest{}, {}},
        {"all good, both separators",
         entriesManifest({{"bin/client.exe", 5, kDigestOfHello}, {"bin\\client.exe", 5, kDigestOfHello}}),
         {}},
        {"missing keeps the path as written",
         entriesManifest({{"bin/absent.exe", 1, kDigestOfHello}, {"bin\\absent.dll", 1, ""}}),
         {"bin/absent.exe (missing)", "bin\\absent.dll (missing)"}},
        {"wrong content", entriesManifest({{"bin/wrong.dll", 9, kDigestOfHello}}), {"bin/wrong.dll (hash mismatch)"}},
        {"upper-case digest never matches",
         entriesManifest({{"bin/client.exe", 5, "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824"}}),
         {"bin/client.exe (hash mismatch)"}},
        {"a folder cannot be hashed", entriesManifest({{"a-folder", 0, kDigestOfHello}}),
         {"a-folder (hash mismatch)"}},
        {"a file where a folder is expected counts as present",
         entriesManifest({{"bin/client.exe/inner", 0, kDigestOfHello}}),
         {"bin/client.exe/inner (missing)"}},
        {"skipped names in any folder and case, even when missing",
         entriesManifest({{"sub/Version.TXT", 1, kDigestOfHello},
                          {"x/ClientOptions.json", 1, kDigestOfHello},
                          {"MANIFEST.JSON", 1, "0"},
                          {"quivex.ico", 1, "0"},
                          {"a/partial.package.json.version", 1, "0"},
                          {"package.json", 1, "0"},
                          {"launcher-config.json", 1, "0"}}),
         {}},
        {"lua51.dll checked for presence only",
         entriesManifest({{"data/lua51.dll", 1, kDigestOfHello}, {"other/Lua51.DLL", 1, kDigestOfHello}}),
         {"other/Lua51.DLL (missing)"}},
        {"empty hash: presence only",
         entriesManifest({{"data/no-hash.dat", 1, ""}, {"data/gone.dat", 1, ""}}),
         {"data/gone.dat (missing)"}},
        {"files mode: presence only, no name sets",
         filesManifest({"version.txt", "bin/wrong.dll", "bin\\client.exe", "gone/a", "lua51.dll"}),
         {"version.txt", "gone/a", "lua51.dll"}},
    };
    for (const Case& c : cases) EXPECT_EQ(store::checkIntegrity(dir.path(), c.manifest), c.expected) << c.label;
}

TEST(CheckIntegrity, StopsAtFiveProblemsWithTheSameResultOnEveryRun) {
    quivex::testing::TempDir dir;
    // Many good files and a few bad ones spread among them, some large, so
    // that parallel hashing finishes out of order.
    std::vector<ManifestEntry> entries;
    const std::string big(3 << 20, 'b');
    // Writes the large content once and takes its digest from the file. The file big.bin is not
    // listed in the manifest; it exists just to be hashed here.
    auto bigDigest = [&] {
        putFile(dir.path(), "big.bin", big);
        return store::hashFileSHA256(platform::joinPath(dir.path(), "big.bin")).value();
    }();
    // Odd numbers here become missing files and even ones become files with a wrong digest. Seven
    // are broken, so 32 and 60 lie beyond the limit and must not show up in the result.
    const std::vector<std::size_t> broken = {3, 4, 17, 30, 31, 32, 60};
    for (std::size_t i = 0; i < 80; ++i) {
        const std::string name = "f" + std::to_string(i);
        // Every seventh file holds 3 MiB, from f0 to f77. None of the broken numbers is a multiple
        // of 7, so the large files are all good ones that take longer to hash than their
        // neighbours.
        const bool large = i % 7 == 0;
        const bool bad = std::find(broken.begin(), broken.end(), i) != broken.end();
        // Skips the write only for odd broken numbers: f3 is never created, while f4 is created
        // with "hello" and gets 64 zeros as its digest below.
        if (!(bad && i % 2)) putFile(dir.path(), name, large ? big : "hello");
        // The size is given as 0 although the files hold 5 bytes or 3 MiB, and the good ones must
        // still pass: a wrong size alone is no problem.
        entries.push_back({name, 0, bad && i % 2 == 0 ? std::string(64, '0') : large ? bigDigest : kDigestOfHello});
    }
    const Problems expected = {"f3 (missing)", "f4 (hash mismatch)", "f17 (missing)", "f30 (hash mismatch)",
                               "f31 (missing)"};
    const Manifest manifest = entriesManifest(entries);
    // A single run could come out in order by luck, so the same manifest is checked twenty times.
    for (int run = 0; run < 20; ++run) ASSERT_EQ(store::checkIntegrity(dir.path(), manifest), expected);

    // Without digests only the absent files count. That leaves three problems, fewer than the
    // limit, so the whole list is walked and f4 and f30 pass.
    const Problems filesExpected = {"f3", "f17", "f31"};
    EXPECT_EQ(store::checkIntegrity(dir.path(), filesManifest(manifest.Files)), filesExpected);
}

#ifndef _WIN32
// Entries after the fifth problem must not even be opened: a named pipe there
// would block a reader, so a writer thread notices whether anyone opened it.
// (Windows has no named pipes in a folder, so this runs on Linux only.)
TEST(CheckIntegrity, NeverOpensEntriesAfterTheFifthProblem) {
    quivex::testing::TempDir dir;
    std::vector<ManifestEntry> entries;
    // These five absent files use up the limit before the check reaches the pipe.
    for (int i = 0; i < 5; ++i) entries.push_back({"gone" + std::to_string(i), 0, kDigestOfHello});
    const std::string pipe = platform::joinPath(dir.path(), "pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    entries.push_back({"pipe", 0, kDigestOfHello});
    entries.push_back({"gone-too", 0, kDigestOfHello});

    std::atomic<bool> released{false};
    std::atomic<bool> openedByCheck{false};
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY);  // waits for a reader
        // Opening the pipe for writing returns once it has a reader. If released is still false
        // then, that reader was the check itself.
        if (!released) openedByCheck = true;
        if (fd >= 0) ::close(fd);
    });
    const Problems problems = store::checkIntegrity(dir.path(), entriesManifest(entries));
    // Must be set before the pipe is opened below, or the writer would wake up, see false and
    // blame the check.
    released = true;
    // Without O_NONBLOCK this open could itself wait for a writer. The descriptor stays open until
    // after the join, so a writer thread that starts late still finds a reader and cannot hang.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
    writer.join();
    if (reader >= 0) ::close(reader);

    EXPECT_EQ(problems.size(), 5u);
    EXPECT_EQ(problems.back(), "gone4 (missing)");
    EXPECT_FALSE(openedByCheck);
}
#endif
