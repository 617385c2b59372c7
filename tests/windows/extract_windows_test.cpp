// Package extraction against Windows file semantics: the read-only attribute,
// files held open by other programs, and names that are absolute on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>

#include "maintenance/support.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/extract.h"
#include "store/zip_builder.h"
#include "support/temp_dir.h"
#include "windows/windows_test_support.h"

using namespace quivex;
using platform::joinPath;
using quivex::testing::contentOf;
using quivex::testing::exists;
using quivex::testing::fileAttributes;
using quivex::testing::kUnusualName;
using quivex::testing::namesIn;
using quivex::testing::ZipEntry;
using quivex::testing::zipFile;

namespace {

// Builds the exact text, in Portuguese, that extraction reports for files it could not write.
// `count` is the number of such files; `detail` is the first one's name, followed by "(+n)" when
// there are n more.
std::string lockedMessage(const std::string& count, const std::string& detail) {
    return count + " arquivo(s) travado(s) pelo antivirus ou pelo cliente/bot [" + detail +
           "]. Feche o client/Zero Bot e adicione a pasta do Quivex as exclusoes do Windows Defender, depois "
           "clique em Reparar";
}

// The package (at an ASCII path, as the download writes it) and an
// installation folder with an unusual name.
class WindowsExtraction : public ::testing::Test {
protected:
    WindowsExtraction()
        : zip_(joinPath(root_.path(), "Quivex-Client.zip")),
          dest_(joinPath(root_.path(), kUnusualName + "\\Documents\\Quivex")) {
        // The file functions return an error or nothing, so a false result means success, here and
        // in the checks below.
        EXPECT_FALSE(platform::createDirectories(dest_));
    }

    // Writes the package anew at the same path on each call, so a test can extract a second
    // version over the first. The result is nullopt on success, otherwise the error to show.
    MaybeError extract(const std::vector<ZipEntry>& entries) {
        quivex::testing::writeZip(zip_, entries);
        return store::extractZip(zip_, dest_);
    }

    bool readOnly(const std::string& relative) {
        return fileAttributes(joinPath(dest_, relative)) & FILE_ATTRIBUTE_READONLY;
    }

    // Must stay the first member: zip_ and dest_ are built from its path, and members are
    // initialised in the order of their declaration.
    quivex::testing::TempDir root_;
    std::string zip_;
    std::string dest_;
};

}  // namespace

// Extracts twice with the same attributes. The first run creates the files and makes three of them
// read-only; the second then finds those three closed to writing.
TEST_F(WindowsExtraction, EntriesWithoutOwnerWriteBecomeReadOnlyAndAreLaterLocked) {
    // A Unix mode sits in the upper 16 bits of the attributes, so 0100444 is shifted by 16; it has
    // no owner write bit. Creator 0 means DOS, where bit 0x01 is the read-only flag. Creator 7
    // with attributes 0 is read as a mode too, one without a write bit, and so ends up read-only.
    const auto entries = [](const std::string& version) {
        return std::vector<ZipEntry>{
            ZipEntry{.name = "ro-unix.dll", .data = version, .attributes = 0100444u << 16},
            ZipEntry{.name = "bin/ro-dos.dat", .data = version, .creator = 0, .attributes = 0x01},
            ZipEntry{.name = "other-creator.dat", .data = version, .creator = 7, .attributes = 0},
            zipFile("writable.txt", version),
        };
    };
    ASSERT_EQ(extract(entries("v1")), std::nullopt);
    EXPECT_TRUE(readOnly("ro-unix.dll"));
    EXPECT_TRUE(readOnly("bin\\ro-dos.dat"));
    EXPECT_TRUE(readOnly("other-creator.dat"));
    EXPECT_FALSE(readOnly("writable.txt"));
    EXPECT_EQ(contentOf(joinPath(dest_, "ro-unix.dll")), "v1");

    const MaybeError again = extract(entries("v2"));
    ASSERT_TRUE(again.has_value());
    // Three files fail; the message names the first in package order and counts the other two as
    // (+2).
    EXPECT_EQ(again->message, lockedMessage("3", "ro-unix.dll (+2)"));
    EXPECT_EQ(contentOf(joinPath(dest_, "ro-unix.dll")), "v1");
    // The writable entry comes last in the package and still gets its new content, so the failures
    // before it do not stop the extraction.
    EXPECT_EQ(contentOf(joinPath(dest_, "writable.txt")), "v2");
}

// One file that cannot be opened must leave its old content whole, be named in the message and not
// keep later entries from being written.
TEST_F(WindowsExtraction, AFileHeldWithoutSharingEndsInTheLockedMessage) {
    ASSERT_FALSE(platform::createDirectories(joinPath(dest_, "bin")));
    const std::string client = joinPath(dest_, "bin\\client.exe");
    ASSERT_FALSE(platform::writeWholeFile(client, "running client", 0644));
    // Held like a running program or a scanner holds it: no sharing at all.
    const HANDLE held = ::CreateFileW(platform::toWide(client).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const MaybeError result = extract({zipFile("bin/client.exe", "new client"), zipFile("after.txt", "a")});
    ::CloseHandle(held);
    // The handle is closed before any assertion, since a failed ASSERT leaves the test at once and
    // would leak it. While it was open without sharing, contentOf could not have read the client
    // either.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->message, lockedMessage("1", "bin/client.exe"));
    EXPECT_EQ(contentOf(client), "running client");
    EXPECT_EQ(contentOf(joinPath(dest_, "after.txt")), "a");
}

TEST_F(WindowsExtraction, NamesThatLeaveTheFolderOnWindowsAreSkipped) {
    // A unique file name in the drive's root, so a fault cannot hit a real file.
    const std::string probe = "quivex-extract-" + std::to_string(std::random_device{}()) + ".txt";
    // The names cover a drive path with either slash, a UNC path with either slash, and steps to
    // the parent. "bin\..\..\" goes down one level and up two, so it ends beside the installation
    // folder, just as "..\" does.
    const std::vector<ZipEntry> entries = {
        zipFile("C:\\" + probe, "evil"),
        zipFile("c:/" + probe, "evil"),
        zipFile("\\\\server\\share\\" + probe, "evil"),
        zipFile("//localhost/C$/" + probe, "evil"),
        zipFile("..\\" + probe, "evil"),
        zipFile("bin\\..\\..\\" + probe, "evil"),
        zipFile("ok.txt", "ok"),
    };
    // Names that lead outside are passed over without an error, so the package as a whole still
    // succeeds.
    ASSERT_EQ(extract(entries), std::nullopt);
    EXPECT_FALSE(exists("C:\\" + probe));
    EXPECT_FALSE(exists(joinPath(platform::parentPath(dest_), probe)));
    EXPECT_EQ(namesIn(dest_), std::vector<std::string>{"ok.txt"});
}

// Names that Win32 rewrites or reads otherwise never reach the launcher's
// own files, a device or a stream; a file entry over a folder is reported.
TEST_F(WindowsExtraction, NamesWin32RewritesAreSkippedAndAFolderTargetIsReported) {
    // The launcher and client exist beforehand, so a rewritten name that slipped through would
    // change their content and show up below.
    ASSERT_FALSE(platform::writeWholeFile(joinPath(dest_, "Quivex-Launcher.exe"), "the launcher", 0666));
    ASSERT_FALSE(platform::writeWholeFile(joinPath(dest_, "client.exe"), "client", 0666));
    ASSERT_FALSE(platform::createDirectories(joinPath(dest_, "maps")));
    // Win32 drops a trailing dot or space, QUIVEX~1.EXE has the form of a short 8.3 name, and a
    // colon opens a stream of client.exe. NUL and COM1 are devices, even with an extension or
    // inside a folder.
    const std::vector<ZipEntry> entries = {
        zipFile("Quivex-Launcher.exe.", "evil"),   zipFile("Quivex-Launcher.exe ", "evil"),
        zipFile("QUIVEX~1.EXE", "evil"),           zipFile("client.exe:hidden", "evil"),
        zipFile("NUL", "evil"),                    zipFile("data/com1.txt", "evil"),
        zipFile("maps", "a file where a folder is"), zipFile("ok.txt", "ok"),
    };
    const auto result = extract(entries);
    ASSERT_TRUE(result.has_value());
    // Only the entry that meets the existing folder is counted; the skipped names add nothing to
    // the number.
    EXPECT_EQ(result->message, lockedMessage("1", "maps"));
    EXPECT_EQ(contentOf(joinPath(dest_, "Quivex-Launcher.exe")), "the launcher");
    EXPECT_EQ(contentOf(joinPath(dest_, "client.exe")), "client");
    EXPECT_FALSE(exists(joinPath(dest_, "client.exe:hidden")));
    // No "data" folder appears, so a skipped entry does not leave its parent folder behind.
    EXPECT_EQ(namesIn(dest_), (std::vector<std::string>{"Quivex-Launcher.exe", "client.exe", "maps", "ok.txt"}));
}

// Installed files are rewritten in place; a name in other letter case is the
// same file on Windows, so the later entry lands last even when copies overlap.
TEST_F(WindowsExtraction, RewritesInstalledFilesAndLetsTheLaterEntryWin) {
    // 9 MiB of patterned bytes. The product alone would repeat every 256 bytes; the XOR with i >>
    // 11 alters that cycle every 2048 bytes, so blocks mixed up nearby are noticed.
    std::string large(9 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) ^ (i >> 11));
    ASSERT_FALSE(platform::createDirectories(joinPath(dest_, "bin")));
    ASSERT_FALSE(platform::writeWholeFile(joinPath(dest_, "bin\\shrinks.dll"), large, 0644));
    ASSERT_FALSE(platform::writeWholeFile(joinPath(dest_, "grows.dat"), "old", 0644));
    // Method 8 is deflate and 0 is stored. One installed file shrinks from 9 MiB to 9 bytes, where
    // a leftover tail would fail the comparison, and another grows from 3 bytes to 9 MiB.
    std::vector<ZipEntry> entries = {zipFile("bin/shrinks.dll", "small now"), zipFile("grows.dat", large, 8),
                                     zipFile("stored.dat", large, 0), zipFile("CASE.bin", large, 8)};
    // The fillers put six entries between the two spellings: CASE.bin is at index 3, case.BIN at
    // index 10. The 4-byte copy is far quicker to write than the 9 MiB one, so order has to be
    // kept deliberately.
    for (int i = 0; i < 6; ++i) entries.push_back(zipFile("filler" + std::to_string(i) + ".txt", "f"));
    entries.push_back(zipFile("case.BIN", "last", 8));
    ASSERT_EQ(extract(entries), std::nullopt);
    EXPECT_EQ(contentOf(joinPath(dest_, "bin\\shrinks.dll")), "small now");
    EXPECT_EQ(contentOf(joinPath(dest_, "grows.dat")), large);
    EXPECT_EQ(contentOf(joinPath(dest_, "stored.dat")), large);
    EXPECT_EQ(contentOf(joinPath(dest_, "CASE.bin")), "last");
}
