// The installation directory and the state files kept in it.

#include "store/state_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "record_printing.h"
#include "store/file_hash.h"
#include "support/temp_dir.h"

using namespace quivex;
using namespace quivex::store;
using quivex::platform::joinPath;

namespace {

// Sets HOME for one test and puts the old value back afterwards.
class HomeOverride {
public:
    // A null value removes HOME, while "" sets it to an empty text; the tests need both states.
    explicit HomeOverride(const char* value) {
        // Copies the old value before HOME changes, because the pointer from getenv may no longer
        // be valid after setenv.
        if (const char* old = std::getenv("HOME")) old_ = old;
        value ? ::setenv("HOME", value, 1) : ::unsetenv("HOME");
    }
    ~HomeOverride() { old_ ? ::setenv("HOME", old_->c_str(), 1) : ::unsetenv("HOME"); }

private:
    // Empty when HOME was not set at all, so the destructor removes it again and does not leave an
    // empty one.
    std::optional<std::string> old_;
};

// Fixes the umask so that permission bits can be checked exactly.
class UmaskOverride {
public:
    // umask returns the mask it replaces, which is kept for the destructor. With 022 a file
    // created with 0644 keeps 0644; a stricter mask such as 077 would turn it into 0600.
    UmaskOverride() : old_(::umask(022)) {}
    ~UmaskOverride() { ::umask(old_); }

private:
    mode_t old_;
};

// Masks out the file type and keeps the permission, set-id and sticky bits. If stat fails, the
// zeroed struct makes the result 0 and the test goes on with a recorded failure.
unsigned permissionBits(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Reads through the platform layer because readFile trims white space, which would hide
// differences the tests look for.
std::string contentOf(const std::string& path) { return platform::readWholeFile(path).value(); }

TEST(InstallPath, LivesInDocumentsOfTheProfileFolder) {
    HomeOverride home("/home/player");
    EXPECT_EQ(getInstallPath(), "/home/player/Documents/Quivex");
    // Near misses of "test": other letter case, an extra letter, a leading space and an empty mode
    // all have to give the normal folder.
    for (const char* mode : {"prod", "Test", "tests", "TEST", " test", ""}) {
        EXPECT_EQ(installPathForBuildMode(mode), "/home/player/Documents/Quivex") << mode;
    }
}

TEST(InstallPath, FallsBackWithoutAProfileFolder) {
    // The cast gives both elements the type const char*; a bare nullptr has a type of its own and
    // the list would not compile.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        // Built anew in each pass, so HOME is restored before the next value is tried.
        HomeOverride home(value);
        EXPECT_EQ(getInstallPath(), platform::kHomelessInstallPath);
        EXPECT_EQ(installPathForBuildMode("prod"), platform::kHomelessInstallPath);
    }
}

TEST(InstallPath, TestModeUsesTheExecutablesFolder) {
    HomeOverride home("/home/player");
    // canonical yields an absolute path with symbolic links resolved, the form the result must
    // have even if the build folder is reached through a link.
    const std::string expected = std::filesystem::canonical(QUIVEX_TEST_BINARY_DIR).string();
    EXPECT_EQ(installPathForBuildMode("test"), expected);
}

TEST(ReadFile, TrimsUnicodeWhiteSpaceButNotAByteOrderMark) {
    quivex::testing::TempDir dir;
    const std::string path = joinPath(dir.path(), "version.txt");
    // C2 A0 is a no-break space and E3 80 80 an ideographic space; both are trimmed at the ends,
    // while the space inside "1.4 2" stays. EF BB BF is the byte-order mark, which is kept.
    // Literals are split after an escape because a following digit 1 would be read as part of it.
    const struct {
        std::string content;
        std::string expected;
    } cases[] = {
        {"1.4.2", "1.4.2"},
        {"1.4.2\n", "1.4.2"},
        {" \t1.4.2\r\n", "1.4.2"},
        {"\xC2\xA0"
         "1.4 2\xE3\x80\x80",
         "1.4 2"},
        {"\xEF\xBB\xBF"
         "1.4.2\n",
         "\xEF\xBB\xBF"
         "1.4.2"},
        {" \n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(platform::writeWholeFile(path, c.content, 0644));
        EXPECT_EQ(readFile(path), c.expected) << c.content;
    }
    // A missing file and a directory both give "", so a caller cannot tell them from an empty
    // file.
    EXPECT_EQ(readFile(joinPath(dir.path(), "absent.txt")), "");
    EXPECT_EQ(readFile(dir.path()), "");
}

TEST(WriteFile, WritesExactBytesWith0644AndIgnoresFailures) {
    UmaskOverride umask;
    quivex::testing::TempDir dir;
    const std::string path = joinPath(dir.path(), "version.txt");
    // The first text is longer than the second, so a write that did not drop the old content would
    // leave a tail behind.
    writeFile(path, "a much longer previous version text");
    writeFile(path, " 1.4.2\n");
    EXPECT_EQ(contentOf(path), " 1.4.2\n");
    EXPECT_EQ(permissionBits(path), 0644u);

    // The parent folder does not exist, and writeFile must neither create it nor report the
    // failure.
    writeFile(joinPath(dir.path(), "missing/version.txt"), "1");
    EXPECT_FALSE(fileExists(joinPath(dir.path(), "missing")));
    writeFile(dir.path(), "1");  // a directory: nothing happens
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

// A disk that fills up in the middle of a write: no file may grow past `bytes`.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of the signal
        // Lowers only the soft limit. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        const rlimit limit{bytes, old_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // The limit is lifted before the old signal handler returns; in the other order a write in
    // between could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST(WriteFile, AWriteCutShortLeavesThePreviousContentWhole) {
    quivex::testing::TempDir dir;
    const std::string path = joinPath(dir.path(), "manifest.json");
    writeFile(path, "{\"files\":null}");
    {
        // The new manifest has 46 bytes, so a write under this limit stops after 8. The block ends
        // before the checks so that they run with the old limit.
        FileSizeLimit diskFull(8);
        writeFile(path, R"([{"path":"bin/client.exe","size":1,"hash":""}])");
    }
    EXPECT_EQ(contentOf(path), "{\"files\":null}");
    // The one entry is manifest.json itself; anything more would be a leftover of the failed
    // write.
    EXPECT_EQ(platform::listDirectory(dir.path())->size(), 1u) << "no temporary file left";
}

TEST(FileExists, TrueForAnythingThatCanBeExamined) {
    quivex::testing::TempDir dir;
    const std::string file = joinPath(dir.path(), "f");
    writeFile(file, "");
    EXPECT_TRUE(fileExists(file));
    EXPECT_TRUE(fileExists(dir.path()));
    EXPECT_FALSE(fileExists(joinPath(dir.path(), "absent")));
    // A path below a regular file cannot be examined, and that counts as absent.
    EXPECT_FALSE(fileExists(joinPath(file, "child")));
    const std::string dangling = joinPath(dir.path(), "link");
    std::filesystem::create_symlink(joinPath(dir.path(), "absent"), dangling);
    // The link itself exists, but the check follows it to a target that does not.
    EXPECT_FALSE(fileExists(dangling));
}

struct ConfigFileCase {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::string expected;
};

// Whatever cannot be read as a non-empty client text gives "cip". Most failing rows name "otc", so
// a value salvaged from a broken file would show up. A readable value is returned as it stands,
// even an unexpected one with spaces around it.
const ConfigFileCase kConfigFileCases[] = {
    {"no file", std::nullopt, "cip"},
    {"otc", R"({"client":"otc"})", "otc"},
    {"cip", R"({"client":"cip"})", "cip"},
    {"key in other case", R"({"Client":"otc"})", "otc"},
    {"unexpected value unchanged", R"({"client":" Beta "})", " Beta "},
    {"other keys", R"({"volume":3,"client":"otc"})", "otc"},
    {"empty client", R"({"client":""})", "cip"},
    {"null client", R"({"client":null})", "cip"},
    {"no client key", "{}", "cip"},
    {"malformed", R"({"client":"otc")", "cip"},
    {"byte-order mark", "\xEF\xBB\xBF{\"client\":\"otc\"}", "cip"},
    {"empty file", "", "cip"},
    {"trailing garbage", R"({"client":"otc"} x)", "cip"},
    {"wrong type", R"({"client":1})", "cip"},
};

TEST(LauncherConfigFile, LoadsTheChoiceOrCip) {
    for (const ConfigFileCase& c : kConfigFileCases) {
        // A fresh folder for each row keeps one row's file from serving the "no file" case.
        quivex::testing::TempDir dir;
        if (c.content) {
            ASSERT_FALSE(platform::writeWholeFile(launcherConfigPath(dir.path()), *c.content, 0644));
        }
        EXPECT_EQ(loadLauncherConfig(dir.path()), c.expected) << c.name;
    }
    quivex::testing::TempDir dir;
    // Creates a directory under the file's own name, so the path exists but cannot be read as a
    // file.
    ASSERT_FALSE(platform::createDirectories(launcherConfigPath(dir.path())));
    EXPECT_EQ(loadLauncherConfig(dir.path()), "cip") << "a directory in place of the file";
}

TEST(LauncherConfigFile, SaveWritesCompactJsonWith0644) {
    UmaskOverride umask;
    quivex::testing::TempDir dir;
    const std::string path = launcherConfigPath(dir.path());
    EXPECT_EQ(path, joinPath(dir.path(), "launcher-config.json"));
    saveLauncherConfig(dir.path(), {"otc"});
    EXPECT_EQ(contentOf(path), R"({"client":"otc"})");
    EXPECT_EQ(permissionBits(path), 0644u);
    EXPECT_EQ(loadLauncherConfig(dir.path()), "otc");

    // The old file is longer and holds a key the record does not know. Saving replaces it whole,
    // so "theme" is lost and no old bytes remain.
    writeFile(path, R"({"client":"otc","theme":"a long old value"})");
    saveLauncherConfig(dir.path(), {"cip"});
    EXPECT_EQ(contentOf(path), R"({"client":"cip"})");

    saveLauncherConfig(joinPath(dir.path(), "missing"), {"otc"});  // ignored
    EXPECT_FALSE(fileExists(joinPath(dir.path(), "missing")));
}

TEST(LocalManifest, RoundTripsBothForms) {
    UmaskOverride umask;
    documents::Manifest arrayForm;
    arrayForm.FilesPresent = true;
    arrayForm.Files = {"bin/client.exe", "assets/a&b.dat"};
    // Files repeats the paths of Entries in the same order, because loading the array form fills
    // both and the comparison covers the whole record.
    arrayForm.Entries = {{"bin/client.exe", 2048, "aa"}, {"assets/a&b.dat", 0, ""}};
    documents::Manifest listedFiles;
    listedFiles.FilesPresent = true;
    listedFiles.Files = {"bin/client.exe"};
    // An empty list and no list differ only in FilesPresent, and that difference has to survive
    // saving and loading.
    documents::Manifest emptyList;
    emptyList.FilesPresent = true;
    const documents::Manifest noList;

    for (const documents::Manifest& manifest : {arrayForm, listedFiles, emptyList, noList}) {
        quivex::testing::TempDir dir;
        saveLocalManifest(dir.path(), documents::encodeManifest(manifest));
        const std::string path = joinPath(dir.path(), "manifest.json");
        EXPECT_EQ(contentOf(path), documents::encodeManifest(manifest));
        EXPECT_EQ(permissionBits(path), 0644u);
        const auto loaded = loadLocalManifest(dir.path());
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        EXPECT_EQ(loaded.value(), manifest);
    }
}

TEST(LocalManifest, LoadReportsWhatGoesWrong) {
    quivex::testing::TempDir dir;
    const auto missing = loadLocalManifest(dir.path());
    ASSERT_FALSE(missing.ok());
    // A missing manifest carries its own kind of error, so a caller can tell it from one that is
    // present but unusable.
    EXPECT_TRUE(missing.error().isNotFound());

    const std::string path = joinPath(dir.path(), "manifest.json");
    // An empty array is refused, whereas the empty object below loads as a manifest without a
    // list.
    writeFile(path, "[]");
    EXPECT_FALSE(loadLocalManifest(dir.path()).ok());
    writeFile(path, "{}");
    EXPECT_EQ(loadLocalManifest(dir.path()).value(), documents::Manifest{});

    saveLocalManifest(joinPath(dir.path(), "missing"), "{}");  // ignored
    EXPECT_FALSE(fileExists(joinPath(dir.path(), "missing")));
}

// The copy is kept as the server sent it, so its digest still names its release.
TEST(LocalManifest, ServesOnlyTheReleaseItIsBoundTo) {
    quivex::testing::TempDir dir;
    // The spaces and line breaks would be lost if the text were parsed and encoded again, and the
    // digest would then no longer match.
    const std::string served = "[\n  {\"path\": \"bin/client.exe\", \"size\": 2, \"hash\": \"aa\"}\n]\n";
    saveLocalManifest(dir.path(), served);
    EXPECT_EQ(contentOf(joinPath(dir.path(), "manifest.json")), served);
    const std::string digest = sha256Text(served);
    EXPECT_TRUE(loadLocalManifest(dir.path(), digest).ok());
    // Without a digest the binding is not checked, but the content still is, as the last case of
    // this test shows.
    EXPECT_TRUE(loadLocalManifest(dir.path()).ok());  // a release that bound none
    EXPECT_FALSE(loadLocalManifest(dir.path(), sha256Text("another release")).ok());

    // Kept by an older launcher from a manifest that lists the launcher's own files.
    saveLocalManifest(
        dir.path(),
        R"([{"path":"bin/client.exe","size":2,"hash":"aa"},)"
        R"({"path":"Known-Digests.TXT","size":1,"hash":"bb"}])");
    // Refused although no digest is given. The entry's name is in mixed case, so matching it must
    // not depend on letter case.
    EXPECT_FALSE(loadLocalManifest(dir.path()).ok());
}

TEST(InstalledManifestDigest, IsRecordedAndCleared) {
    quivex::testing::TempDir dir;
    // No record yet reads as "", the same answer as after clearing.
    EXPECT_EQ(installedManifestDigest(dir.path()), "");
    recordInstalledManifestDigest(dir.path(), std::string(64, 'a'));
    EXPECT_EQ(installedManifestDigest(dir.path()), std::string(64, 'a'));
    recordInstalledManifestDigest(dir.path(), "");  // a release that binds none
    EXPECT_EQ(installedManifestDigest(dir.path()), "");
    // Recording an empty digest removes the file; it does not leave an empty one.
    EXPECT_FALSE(fileExists(joinPath(dir.path(), kInstalledManifestDigestFileName)));
}

}  // namespace
