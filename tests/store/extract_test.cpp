/*
 * Packs zip archives with chosen contents and defects, extracts them into a temporary installation
 * and compares the whole resulting tree, together with error texts and permission bits. Workspace
 * holds the package and the installation side by side, and cases that extract get a fresh one, so
 * nothing carries over between them. Expected trees pass through installed(), which fills in the
 * parent folders, while large contents are compared as summaries. Two kinds of failure are kept
 * apart: trouble with a single file is collected into the text of lockedMessage() while the rest
 * is still extracted, whereas a fault of the archive or of a parent folder ends the run with its
 * own text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/platform_text.h"
#include "store/entry_copy.h"
#include "store/entry_filter.h"
#include "store/extract.h"
#include "store/support.h"
#include "store/zip_builder.h"
#include "support/temp_dir.h"

using namespace quivex;
using quivex::testing::ZipEntry;
using quivex::testing::zipDirectory;
using quivex::testing::zipFile;
using quivex::testing::zipSymlink;
using Lines = std::vector<std::string>;

namespace {

// The detail names the first failed entry and, when there are more, how many others failed: three
// failures starting at a.dll give the count "3" and the detail "a.dll (+2)". The tests compare the
// whole text, so any change of wording in the store has to be made here too.
std::string lockedMessage(const std::string& count, const std::string& detail) {
    return count + " arquivo(s) travado(s) pelo antivirus ou pelo cliente/bot [" + detail +
           "]. Feche o client/Zero Bot e adicione a pasta do Quivex as exclusoes do Windows Defender, depois "
           "clique em Reparar";
}

// A work folder holding the package "pkg.zip" and the installation "Quivex".
// Its whole tree is compared, so a file written beside the installation shows up too.
class Workspace {
public:
    Workspace() : dest_(platform::joinPath(root_.path(), "Quivex")), zip_(platform::joinPath(root_.path(), "pkg.zip")) {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_FALSE(platform::createDirectories(dest_));
    }

    const std::string& dest() const { return dest_; }
    const std::string& zip() const { return zip_; }
    const std::string& root() const { return root_.path(); }

    void put(const std::string& relative, const std::string& content) const {
        quivex::testing::putFile(dest_, relative, content);
    }

    // A second call on the same Workspace puts the new package in the same place and extracts it
    // over what is already installed, which is how the tests imitate an update.
    MaybeError extract(const std::vector<ZipEntry>& entries) const {
        quivex::testing::writeZip(zip_, entries);
        return store::extractZip(zip_, dest_);
    }

    // Everything under the work folder except the package itself.
    Lines tree() const {
        Lines lines;
        for (std::string& line : quivex::testing::tree(root_.path())) {
            // Files are listed as "path=content" and folders as "path/". Matching up to the equals
            // sign drops only the package itself, not another file whose name merely starts like
            // it.
            if (!line.starts_with("pkg.zip=")) lines.push_back(std::move(line));
        }
        return lines;
    }

private:
    // Must stay the first member: members are built in declaration order, and the initialisers of
    // dest_ and zip_ already use its path.
    quivex::testing::TempDir root_;
    std::string dest_;
    std::string zip_;
};

// "Quivex/" plus the given lines and a folder line for every parent they name.
Lines installed(const Lines& lines) {
    // The set sorts the lines and merges parents named more than once, so cases can list their
    // files in any order. "Quivex/deep/x/" alone yields "Quivex/", "Quivex/deep/" and
    // "Quivex/deep/x/".
    std::set<std::string> all = {"Quivex/"};
    for (const std::string& line : lines) {
        all.insert(line);
        // Only the part before the equals sign is a path. A slash in the content must not be taken
        // for a folder.
        const std::string path = line.substr(0, line.find('='));
        // The size check stops at a trailing slash, since such a line is a folder that was already
        // inserted whole.
        for (std::size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
             slash = path.find('/', slash + 1)) {
            all.insert(path.substr(0, slash + 1));
        }
    }
    return Lines(all.begin(), all.end());
}

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type. The
// struct starts zeroed, so a failed stat reports its error and returns 0 rather than stray memory.
unsigned permissionsOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Varied bytes, so data read from the wrong place of the archive shows.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // The low byte of i * 31 repeats every 256 bytes, and the shifted part changes it every 8192
    // bytes, so neighbouring blocks differ. The whole pattern repeats only after 2 MiB. A shorter
    // result is always the beginning of a longer one.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31) ^ (i >> 13));
    return bytes;
}

}  // namespace

TEST(ExtractZip, WritesStoredAndDeflatedEntriesWithTheirRecordedBits) {
    Workspace ws;
    // 2.5 MiB, used once stored and once deflated so that both ways of reading must give the same
    // bytes.
    const std::string large = patterned((5 << 20) / 2);
    // Beyond what is inflated in one piece: streamed.
    const std::string huge = patterned(2 * store::kWholeEntryLimit + 12345);
    // The old text has 35 characters and the new one 10. If the file were not cut after writing,
    // 25 characters of the old client would remain at its end.
    ws.put("bin/client.exe", "old client, longer than the new one");
    // Unix modes sit in the upper 16 bits of the attributes, DOS flags in the low byte: 0x21
    // includes read-only and 0x10 marks a folder. "dosdir" and "unixdir" have no trailing slash,
    // so only their attributes tell that they are folders. The backslash in "assets\stored.dat"
    // must come out as a folder separator.
    std::vector<ZipEntry> entries = {
        zipDirectory("bin/"),
        zipFile("bin/client.exe", "new client", 8),
        zipFile("assets/big.dat", std::string(3 << 20, 'z'), 8),
        zipFile("assets/large-stored.dat", large, 0),
        zipFile("assets/large-deflated.dat", large, 8),
        zipFile("assets/huge-stored.dat", huge, 0),
        zipFile("assets/huge-deflated.dat", huge, 8),
        zipFile("assets\\stored.dat", "kept as is", 0),
        zipFile("empty.txt", "", 0),
        ZipEntry{.name = "tool.sh", .data = "#!", .attributes = 0100755u << 16},
        ZipEntry{.name = "ro-unix.txt", .data = "r", .attributes = 0100444u << 16},
        ZipEntry{.name = "ro-dos.txt", .data = "r", .creator = 0, .attributes = 0x21},
        ZipEntry{.name = "other-creator.txt", .creator = 10, .attributes = 0},  // unreadable: keep it empty
        ZipEntry{.name = "dosdir", .creator = 0, .attributes = 0x10},
        ZipEntry{.name = "unixdir", .attributes = 0040755u << 16},
    };
    ASSERT_EQ(ws.extract(entries), std::nullopt);

    EXPECT_EQ(ws.tree(), installed({"Quivex/bin/client.exe=new client",
                                    "Quivex/assets/big.dat=" + quivex::testing::summary(std::string(3 << 20, 'z')),
                                    "Quivex/assets/stored.dat=kept as is",
                                    "Quivex/assets/large-stored.dat=" + quivex::testing::summary(large),
                                    "Quivex/assets/large-deflated.dat=" + quivex::testing::summary(large),
                                    "Quivex/assets/huge-stored.dat=" + quivex::testing::summary(huge),
                                    "Quivex/assets/huge-deflated.dat=" + quivex::testing::summary(huge),
                                    "Quivex/empty.txt=",
                                    "Quivex/tool.sh=#!", "Quivex/ro-unix.txt=r", "Quivex/ro-dos.txt=r",
                                    "Quivex/other-creator.txt=", "Quivex/dosdir/", "Quivex/unixdir/"}));
    // The process umask still applies to what extraction creates. With a umask of 077, for
    // example, tool.sh is expected at 0700 instead of 0755.
    const unsigned mask = quivex::testing::currentUmask();
    const struct {
        const char* name;
        unsigned permissions;
    } bits[] = {{"tool.sh", 0755}, {"ro-unix.txt", 0444}, {"ro-dos.txt", 0444}, {"other-creator.txt", 0},
                {"dosdir", 0755}, {"bin", 0755}, {"assets", 0755}};
    // "assets" has no entry of its own and exists only as the parent of other files, yet it must
    // get the usual folder permissions. "other-creator.txt" ends with no permissions at all, which
    // is why its content is kept empty: the tree could not read it otherwise.
    for (const auto& b : bits) {
        EXPECT_EQ(permissionsOf(platform::joinPath(ws.dest(), b.name)), b.permissions & ~mask) << b.name;
    }
}

// Refused entries are dropped silently: the run still succeeds and the other entries are written.
// The comparison covers the folder around the installation too, so a file that climbed one level
// up would show.
TEST(ExtractZip, SkipsEveryEntryThatCouldLeaveTheDestination) {
    const std::string ok = "Quivex/ok.txt=ok";
    // Two dots refuse a name wherever they stand, even inside the harmless "notes..txt". A drive
    // letter counts only with a separator after it, so "C:\evil.txt" is dropped while "C:rel.txt"
    // is an ordinary file name here.
    struct Case {
        const char* label;
        // In the symbolic link case, the link "up" is not created, so the later entry
        // "up/through-link.txt" makes a real folder of that name. Had the link been made, that
        // file would have landed beside the installation.
        std::vector<ZipEntry> entries;
        // Launcher files are left out, but the folders that would have held them are still made,
        // hence the bare "Quivex/bin/" and "Quivex/deep/x/".
        Lines expected;  // besides ok.txt
    } cases[] = {
        {"parent reference", {zipFile("../x.dll", "evil")}, {}},
        {"parent reference inside", {zipFile("bin/../../x", "evil")}, {}},
        {"parent reference with backslashes", {zipFile("a\\..\\b", "evil"), zipFile("..\\up.txt", "evil")}, {}},
        {"two dots inside a name", {zipFile("notes..txt", "innocent")}, {}},
        {"trailing parent folder", {zipDirectory("sub/../"), zipDirectory("../")}, {}},
        {"drive letter and root",
         {zipFile("C:\\evil.txt", "evil"), zipFile("c:/evil.txt", "evil"), zipFile("Z:\\", "evil")},
         {}},
        {"UNC names",
         {zipFile("\\\\server\\share\\evil", "evil"), zipFile("//server/share/evil", "evil"),
          zipFile("\\/mixed", "evil")},
         {}},
        {"symbolic links",
         {zipSymlink("link", "/etc/passwd"), zipSymlink("up", ".."),
          ZipEntry{.name = "mac-link", .data = "/", .creator = 19, .attributes = 0120755u << 16},
          zipFile("up/through-link.txt", "inside")},
         {"Quivex/up/through-link.txt=inside"}},
        {"single leading separator stays inside",
         {zipFile("/abs.txt", "a"), zipFile("\\back.txt", "b")},
         {"Quivex/abs.txt=a", "Quivex/back.txt=b"}},
        {"drive without separator stays inside", {zipFile("C:rel.txt", "r")}, {"Quivex/C:rel.txt=r"}},
        {"dot elements and doubled separators",
         {zipFile("./dot.txt", "d"), zipFile("a//b\\\\c.txt", "c"), zipDirectory("./"), zipDirectory(".")},
         {"Quivex/dot.txt=d", "Quivex/a/b/c.txt=c"}},
        {"odd bytes kept raw",
         {zipFile("caf\xe9\x01.txt", "raw"), zipFile("tab\there?*.txt", "t"), zipFile("\xff\xfe", "bom")},
         {"Quivex/caf\xe9\x01.txt=raw", "Quivex/tab\there?*.txt=t", "Quivex/\xff\xfe=bom"}},
        {"launcher files in any folder and case",
         {zipFile("bin/Quivex-Launcher.EXE", "x"), zipFile("QUIVEX-LAUNCHER.BAT", "x"),
          zipFile("deep/x/quivex-launcher.exe.old", "x"), zipFile("Quivex-Launcher.exe", "x")},
         {"Quivex/bin/", "Quivex/deep/x/"}},
    };
    for (const Case& c : cases) {
        Workspace ws;
        std::vector<ZipEntry> entries = c.entries;
        // Placed last, so finding it proves that extraction went on after the refused entries.
        entries.push_back(zipFile("ok.txt", "ok"));
        EXPECT_EQ(ws.extract(entries), std::nullopt) << c.label;
        Lines expected = c.expected;
        expected.push_back(ok);
        EXPECT_EQ(ws.tree(), installed(expected)) << c.label;
    }
}

TEST(ExtractZip, AbsolutePathToTheParentFolderStaysInside) {
    Workspace ws;
    // One leading separator is not absolute by the archive's (Windows) rules.
    const std::string name = ws.root() + "/escaped.txt";
    // The name begins with the full path of the work folder. Its leading slash is dropped, so the
    // same chain of folders is built again below the installation.
    ASSERT_EQ(ws.extract({zipFile(name, "e")}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(platform::joinPath(ws.root(), "escaped.txt")));
    EXPECT_EQ(quivex::testing::fileContent(platform::joinPath(ws.dest(), name)), "e");
}

// The player's two files survive where an installed copy exists. Entries with similar names in
// places that hold no such file, "sub/ClientOptions.json" and "LUA51.DLL" in the root, are written
// as usual.
TEST(ExtractZip, KeepsTheLauncherAndThePlayersFiles) {
    Workspace ws;
    ws.put("Quivex-Launcher.exe", "running launcher");
    ws.put("clientoptions.json", "my options");
    ws.put("bin/lua51.dll", "my lua");
    ASSERT_EQ(ws.extract({zipFile("Quivex-Launcher.exe", "package launcher"),
                          zipFile("clientoptions.json", "package options"), zipFile("bin/lua51.dll", "package lua"),
                          zipFile("sub/ClientOptions.json", "package options"), zipFile("LUA51.DLL", "package lua")}),
              std::nullopt);
    EXPECT_EQ(ws.tree(), installed({"Quivex/Quivex-Launcher.exe=running launcher",
                                    "Quivex/clientoptions.json=my options", "Quivex/bin/lua51.dll=my lua",
                                    "Quivex/sub/ClientOptions.json=package options",
                                    "Quivex/LUA51.DLL=package lua"}));
}

// A failed entry does not end the run, and whatever was written for it stays on disk. The trees
// therefore list the partial files as well as the good ones.
TEST(ExtractZip, ReportsFilesItCouldNotWriteAfterFinishingTheRest) {
    struct Case {
        const char* label;
        // A folder bearing the entry's name makes opening the target fail, which imitates a file
        // held by another program without needing one.
        std::vector<std::string> folders;  // in the way of file entries
        // The recorded fields replace what the archive states about an entry, while the data stays
        // as given. With a recorded size of 4, "0123456789" is written as "0123" and reported;
        // with 9999, all of "short" is written and also reported.
        std::vector<ZipEntry> entries;
        // Failures are named in archive order, not in the order in which they are noticed. A large
        // entry that comes first must head the list even when a small bad one after it may be
        // finished sooner.
        std::string message;
        Lines expected;
    } cases[] = {
        {"entry naming the destination itself", {}, {zipFile(".", "x"), zipFile("after.txt", "a")},
         lockedMessage("1", "."), {"Quivex/after.txt=a"}},
        {"three targets held",
         {"a.dll", "b.dll", "c.dll"},
         {zipFile("a.dll", "x"), zipFile("mid.txt", "m"), zipFile("b.dll", "x"), zipFile("c.dll", "x")},
         lockedMessage("3", "a.dll (+2)"),
         {"Quivex/a.dll/", "Quivex/b.dll/", "Quivex/c.dll/", "Quivex/mid.txt=m"}},
        {"CRC-32 mismatch keeps all the data read",
         {},
         {ZipEntry{.name = "crc.bin", .data = "0123456789", .recordedCrc = 0x12345678}, zipFile("after.txt", "a")},
         lockedMessage("1", "crc.bin"),
         {"Quivex/crc.bin=0123456789", "Quivex/after.txt=a"}},
        {"deflated CRC-32 mismatch",
         {},
         {ZipEntry{.name = "crc.bin", .data = std::string(5000, 'c'), .method = 8, .recordedCrc = 1}},
         lockedMessage("1", "crc.bin"),
         {"Quivex/crc.bin=" + quivex::testing::summary(std::string(5000, 'c'))}},
        {"central directory claims more than the data holds",
         {},
         {ZipEntry{.name = "long.bin", .data = "short", .method = 8, .recordedSize = 9999}},
         lockedMessage("1", "long.bin"),
         {"Quivex/long.bin=short"}},
        {"central directory claims less than the data holds",
         {},
         {ZipEntry{.name = "stored.bin", .data = "0123456789", .recordedSize = 4},
          ZipEntry{.name = "deflated.bin", .data = "0123456789", .method = 8, .recordedSize = 4}},
         lockedMessage("2", "stored.bin (+1)"),
         // Writing stops at the recorded size.
         {"Quivex/stored.bin=0123", "Quivex/deflated.bin=0123"}},
        {"failures among large entries named in archive order",
         {},
         {ZipEntry{.name = "big-bad.bin", .data = patterned(3 << 20), .method = 8, .recordedCrc = 7},
          zipFile("big-good.bin", patterned(3 << 20)), ZipEntry{.name = "small-bad.txt", .data = "s", .recordedCrc = 7},
          ZipEntry{.name = "huge-bad.bin", .data = patterned(2 * store::kWholeEntryLimit), .method = 8,
                   .recordedCrc = 7}},
         lockedMessage("3", "big-bad.bin (+2)"),
         {"Quivex/big-bad.bin=" + quivex::testing::summary(patterned(3 << 20)),
          "Quivex/big-good.bin=" + quivex::testing::summary(patterned(3 << 20)), "Quivex/small-bad.txt=s",
          "Quivex/huge-bad.bin=" + quivex::testing::summary(patterned(2 * store::kWholeEntryLimit))}},
        {"damaged deflate stream",
         {},
         {ZipEntry{.name = "garbage.bin", .data = "x", .method = 8, .payload = "\xff\xff\xff\xff not deflate"}},
         lockedMessage("1", "garbage.bin"),
         {"Quivex/garbage.bin="}},
    };
    for (const Case& c : cases) {
        Workspace ws;
        for (const std::string& folder : c.folders) {
            ASSERT_FALSE(platform::createDirectories(platform::joinPath(ws.dest(), folder)));
        }
        const MaybeError error = ws.extract(c.entries);
        // Asserted rather than expected, because the next line dereferences the error.
        ASSERT_TRUE(error.has_value()) << c.label;
        EXPECT_EQ(error->message, c.message) << c.label;
        EXPECT_EQ(ws.tree(), installed(c.expected)) << c.label;
    }
}

// These errors concern the archive or the folder tree rather than one file. Extraction stops
// there, and entries after the fault are not written.
TEST(ExtractZip, EndsAtTheFirstErrorThatIsNotAboutOneFile) {
    Workspace probe;
    ASSERT_FALSE(platform::writeWholeFile(probe.zip(), "this is not a zip archive at all", 0644));
    const MaybeError notZip = store::extractZip(probe.zip(), probe.dest());
    ASSERT_TRUE(notZip.has_value());
    EXPECT_EQ(notZip->message, "Not a zip archive");

    const MaybeError missing = store::extractZip(platform::joinPath(probe.root(), "absent.zip"), probe.dest());
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->isNotFound()) << missing->message;
    // An unreadable or missing package must leave the installation untouched, so only the empty
    // "Quivex/" folder is expected.
    EXPECT_EQ(probe.tree(), installed({}));

    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        // Files already found locked are forgotten once such an error ends the run: the held "."
        // entry does not appear in the text about the compression method.
        std::string message;
        // The output file is created before its data is opened. An unsupported method or a bad
        // local header offset therefore leaves an empty file under the entry's name.
        Lines expected;
    } cases[] = {
        {"no entries", {}, "ZIP vazio ou corrompido", {}},
        {"unsupported method, earlier locked files not reported",
         {zipFile("first.txt", "1"), zipFile(".", "held"), ZipEntry{.name = "lzma.bin", .data = "x", .method = 14},
          zipFile("never.txt", "n")},
         "Compression method not supported",
         {"Quivex/first.txt=1", "Quivex/lzma.bin="}},
        {"made-up method", {ZipEntry{.name = "odd.bin", .data = "x", .method = 77}},
         "Compression method not supported", {"Quivex/odd.bin="}},
        {"local header beyond the end of the archive",
         {zipFile("first.txt", "1"), ZipEntry{.name = "bad.bin", .data = "x", .recordedOffset = 1 << 20}},
         "Invalid argument",
         {"Quivex/first.txt=1", "Quivex/bad.bin="}},
        {"parent folder cannot be created",
         {zipFile("bin", "a file"), zipFile("bin/client.exe", "c"), zipFile("never.txt", "n")},
         "",  // the platform's text, checked below
         {"Quivex/bin=a file"}},
    };
    for (const Case& c : cases) {
        Workspace ws;
        const MaybeError error = ws.extract(c.entries);
        ASSERT_TRUE(error.has_value()) << c.label;
        // An empty message in the table stands for the system's own text, which differs between
        // platforms and is taken from a helper instead.
        const bool expectedText = c.message.empty() ? error->message == quivex::testing::notAFolderText()
                                                    : error->message == c.message;
        EXPECT_TRUE(expectedText) << c.label << ": " << error->message;
        EXPECT_EQ(ws.tree(), installed(c.expected)) << c.label;
    }
}

TEST(ExtractZip, TruncatedArchiveGivesTheReadersError) {
    Workspace ws;
    std::string bytes = quivex::testing::buildZip({zipFile("a.txt", std::string(1000, 'a'))});
    // A zip is found through the record at its very end, so losing a single byte is already enough
    // to make the whole archive unreadable. The cut at 3 bytes leaves less than one signature.
    for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{3}}) {
        ASSERT_FALSE(platform::writeWholeFile(ws.zip(), bytes.substr(0, cut), 0644));
        const MaybeError error = store::extractZip(ws.zip(), ws.dest());
        ASSERT_TRUE(error.has_value()) << cut;
        EXPECT_EQ(error->message, "Not a zip archive") << cut;
        // The error must come before anything is written, even though the half archive may still
        // hold readable entry data.
        EXPECT_EQ(ws.tree(), installed({})) << cut;
    }
}

// Root may open any file for writing, so only an unprivileged run shows the refusal.
TEST(ExtractZip, ReadOnlyEntryStaysReadOnlyAndLaterRunsReportIt) {
    Workspace ws;
    // 0100444 is a regular file that everyone may read and nobody may write, shifted into the
    // upper half where Unix modes are recorded.
    const std::vector<ZipEntry> entries = {ZipEntry{.name = "ro.dll", .data = "v1", .attributes = 0100444u << 16}};
    ASSERT_EQ(ws.extract(entries), std::nullopt);
    EXPECT_EQ(permissionsOf(platform::joinPath(ws.dest(), "ro.dll")), 0444u & ~quivex::testing::currentUmask());
    // The skip ends the test here, but only after the checks above, so a run as root still
    // verifies the permissions of the first extraction.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    // The new package carries different data, so the final check can tell an untouched file from
    // one that was rewritten. The refusal is reported like a locked file and "v1" stays.
    const MaybeError again = ws.extract({ZipEntry{.name = "ro.dll", .data = "v2", .attributes = 0100444u << 16}});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->message, lockedMessage("1", "ro.dll"));
    EXPECT_EQ(quivex::testing::fileContent(platform::joinPath(ws.dest(), "ro.dll")), "v1");
}

// Installed files are rewritten where they lie; whatever the package holds
// for them is exactly what they hold afterwards, failed copies included.
TEST(ExtractZip, RewritesInstalledFilesToExactlyTheNewData) {
    // At 3 MiB it is longer than the short replacements, so any old bytes left behind would show
    // in the summary.
    const std::string longOld = patterned(3 << 20);
    struct Case {
        const char* label;
        std::string installed;
        ZipEntry entry;
        // Tells only whether an error is returned. The content is checked either way, since a
        // failed copy must not leave a mix of old and new data: the damaged stream, for instance,
        // has to end as an empty file.
        bool fails;
        std::string expected;
    } cases[] = {
        {"shorter data cuts the file", longOld, zipFile("f.bin", "new", 8), false, "new"},
        {"longer data extends it", "old", zipFile("f.bin", patterned(5 << 20), 0), false, patterned(5 << 20)},
        {"same length", "abcdef", zipFile("f.bin", "ghijkl", 0), false, "ghijkl"},
        {"empty entry empties it", longOld, zipFile("f.bin", "", 8), false, ""},
        {"CRC-32 mismatch keeps only the data read",
         longOld,
         ZipEntry{.name = "f.bin", .data = "short", .method = 8, .recordedCrc = 9},
         true,
         "short"},
        {"damaged deflate stream leaves nothing of the old file",
         longOld,
         ZipEntry{.name = "f.bin", .data = "x", .method = 8, .payload = "\xff\xff\xff\xff not deflate"},
         true,
         ""},
        {"data that cannot be opened leaves it empty",
         longOld,
         ZipEntry{.name = "f.bin", .data = "x", .method = 77},
         true,
         ""},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.put("f.bin", c.installed);
        const MaybeError error = ws.extract({c.entry});
        EXPECT_EQ(error.has_value(), c.fails) << c.label;
        EXPECT_EQ(ws.tree(), installed({"Quivex/f.bin=" + quivex::testing::summary(c.expected)})) << c.label;
    }
}

// Copies overlap, but a later entry for the same file always lands last,
// whichever name or link leads to it.
TEST(ExtractZip, LaterEntryForTheSameFileWins) {
    Workspace ws;
    ws.put("real.txt", "installed");
    // Makes alias.txt a second name for real.txt before extraction, so two entries with different
    // names lead to one file. Comparing entry names alone would not reveal the conflict.
    ASSERT_EQ(::symlink("real.txt", platform::joinPath(ws.dest(), "alias.txt").c_str()), 0);
    // The 6 MiB entries come first and their tiny successors last. If the copies were not kept in
    // order, a small one could finish early and then be overwritten by the large one still
    // running.
    std::vector<ZipEntry> entries = {zipFile("dup.bin", patterned(6 << 20), 8),
                                     zipFile("real.txt", patterned(6 << 20), 0)};
    for (int i = 0; i < 8; ++i) entries.push_back(zipFile("filler" + std::to_string(i) + ".txt", "f"));
    // "./dup.bin" has to be recognised as the same file as "dup.bin", although the two names
    // differ as text.
    entries.push_back(zipFile("./dup.bin", "last", 8));
    entries.push_back(zipFile("alias.txt", "through the link", 0));
    ASSERT_EQ(ws.extract(entries), std::nullopt);
    EXPECT_EQ(quivex::testing::fileContent(platform::joinPath(ws.dest(), "dup.bin")), "last");
    EXPECT_EQ(quivex::testing::fileContent(platform::joinPath(ws.dest(), "real.txt")), "through the link");
}

TEST(ExtractZip, WritesOnlyTheChosenEntries) {
    Workspace ws;
    ws.put("clientoptions.json", "mine");
    store::ExtractOptions options;
    std::vector<std::string> asked;
    // Records the names it is asked about, so the test can check their order as well as the
    // result. Declining "empty/" also keeps that folder from being created.
    options.writeEntry = [&](const std::string& name) {
        asked.push_back(name);
        // Choosing clientoptions.json does not lift the protection of the player's file: the
        // installed "mine" is still expected afterwards.
        return name.starts_with("bin/") || name == "clientoptions.json";
    };
    quivex::testing::writeZip(ws.zip(), {zipFile("bin/client.exe", "c"), zipFile("data/skipped.dat", "s"),
                                         zipDirectory("empty/"), zipFile("../evil", "e"),
                                         zipFile("clientoptions.json", "package"), zipFile("bin/new.dll", "n")});
    ASSERT_EQ(store::extractZip(ws.zip(), ws.dest(), options), std::nullopt);
    EXPECT_EQ(ws.tree(), installed({"Quivex/bin/client.exe=c", "Quivex/bin/new.dll=n", "Quivex/clientoptions.json=mine"}));
    // Unsafe names never reach the choice.
    EXPECT_EQ(asked, (Lines{"bin/client.exe", "data/skipped.dat", "empty/", "clientoptions.json", "bin/new.dll"}));
}

// Names Windows would not keep as written: refused there (see the Wine
// tests), so a package cannot reach the launcher's files, a device or a stream.
TEST(EntryNames, WhatWin32RewritesIsUnsafeOnWindows) {
    // Win32 strips trailing dots and spaces, resolves short names such as QUIVEX~1.EXE, reads a
    // colon as a drive or stream, and treats NUL or COM1 as devices even with an extension. The
    // last literal is split in two because "\x01b" would be read as the single character 0x1b.
    const char* unsafe[] = {"Quivex-Launcher.exe.", "Quivex-Launcher.exe ", "bin./client.exe", "QUIVEX~1.EXE",
                            "bin/CLIENT~12", "client.exe:stream", "C:client.exe", "NUL", "nul.txt", "data/Com1.dat",
                            "LPT9", "con .txt", "a*b", "a?b", "a<b", "a|b", "a\"b", "a\x01" "b"};
    for (const char* name : unsafe) EXPECT_TRUE(store::isUnsafeWindowsName(name)) << name;
    // Near misses that must stay allowed: COM and LPT devices take one digit, so "com10.dat" is an
    // ordinary file, and a tilde matters only with a digit after it. The old launcher name passes
    // here since this check looks only at how Windows treats a name; extraction leaves that file
    // out by a separate rule.
    const char* safe[] = {"bin/client.exe", "data/config.lua", "console.txt", "com10.dat", "nullable",
                          "a~b.txt", "tilde~.txt", "data/", "./a.txt", "Quivex-Launcher.exe.old"};
    for (const char* name : safe) EXPECT_FALSE(store::isUnsafeWindowsName(name)) << name;
}

// A file entry over a folder fails without the open retries meant for held files.
TEST(ExtractZip, FileEntryOverAFolderIsReportedLikeAHeldFile) {
    Workspace ws;
    // The folder is not empty, so it could not simply be removed to make way for the file.
    ASSERT_FALSE(platform::createDirectories(platform::joinPath(ws.dest(), "maps/inner")));
    const auto error = ws.extract({zipFile("maps", "not a folder"), zipFile("ok.txt", "ok")});
    ASSERT_TRUE(error.has_value());
    // The brackets close right after the name, which shows that "maps" is the only failure
    // counted.
    EXPECT_NE(error->message.find("[maps]"), std::string::npos) << error->message;
    EXPECT_EQ(quivex::testing::fileContent(platform::joinPath(ws.dest(), "ok.txt")), "ok");
}

// The output never grows past the size it must have, whatever the data inflates to.
TEST(ExtractZip, OutputStopsAtTheExpectedSize) {
    // Stored and deflated data are both tried, because the limit has to hold for either way of
    // reading.
    for (const std::uint16_t method : {0, 8}) {
        Workspace ws;
        quivex::testing::writeZip(ws.zip(), {zipFile("big.bin", std::string(8 << 20, 'A'), method)});
        store::ExtractOptions options;
        // The archive honestly records 8 MiB, so the limit of 1000 bytes comes from this option
        // alone.
        options.expectedSize = [](const std::string&) -> std::optional<std::uint64_t> { return 1000; };
        EXPECT_TRUE(store::extractZip(ws.zip(), ws.dest(), options).has_value()) << method;
        const auto status = platform::fileStatus(platform::joinPath(ws.dest(), "big.bin"));
        ASSERT_TRUE(status.ok());
        // Only the upper bound is fixed. The run has failed by then, and how much of the 1000
        // bytes was written does not matter.
        EXPECT_LE(status->size, 1000u) << method;
    }
}

// Stored data is read straight from the archive where the two headers
// agree; where they do not, the reader's own view decides, as it always did.
TEST(ExtractZip, StoredDataComesFromWhereTheReaderFindsIt) {
    // A well-formed extra field of another tool: 96 bytes of data.
    const std::string unknownField = std::string("\xfe\xca\x60\x00", 4) + std::string(96, 'x');
    // The extra field lengthens the local header by 100 bytes, 4 of its own header and 96 of data.
    // A start computed from the central directory would be 100 bytes off, and the varied pattern
    // makes such a shift visible.
    const std::string data = patterned(300000);
    struct Case {
        const char* label;
        ZipEntry entry;
    } cases[] = {
        {"longer extra field in the local header", {.name = "a.bin", .data = data, .localExtra = unknownField}},
        {"local header under another name", {.name = "a.bin", .data = data, .localName = "other-name.bin"}},
    };
    for (const Case& c : cases) {
        Workspace ws;
        // The plain entries before and after show that a disagreement between the headers of one
        // entry does not disturb its neighbours.
        EXPECT_FALSE(ws.extract({zipFile("before.txt", "b", 0), c.entry, zipFile("after.txt", "a", 0)}))
            << c.label;
        EXPECT_EQ(ws.tree(), installed({"Quivex/a.bin=" + quivex::testing::summary(data), "Quivex/after.txt=a",
                                        "Quivex/before.txt=b"}))
            << c.label;
    }
}
