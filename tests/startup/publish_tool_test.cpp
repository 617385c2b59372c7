// quivex-tool publish refuses the mistakes that would reach every player at
// once, writes nothing when it does, and says what it would do (--dry-run,
// --json); promote puts a release live in the safe order.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "release_tool_fixture.h"
#include "signing/minisign.h"
#include "support/windows_executable.h"

namespace quivex::testing {
namespace {

// Every file under a folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    // Keyed by full path, so comparing two snapshots finds a file that was added, removed or
    // changed.
    std::map<std::string, std::string> files;
    std::error_code error;
    // The error_code forms don't throw: a missing folder gives an empty map, and an error during
    // the walk ends it with what was read so far.
    for (fs::recursive_directory_iterator it(pathFromUtf8(folder), error), end; !error && it != end;
         it.increment(error)) {
        // Only regular files are recorded, so a new empty folder would not show as a difference.
        if (it->is_regular_file()) files[utf8Path(it->path())] = *platform::readWholeFile(utf8Path(it->path()));
    }
    return files;
}

// Starts each test from a signed live release in downloads_, so that every publish has a version,
// files, serial and signatures to be compared with. Tests add their own options through
// signedWith() and read the result from out_ and err_.
class Publish : public ReleaseTool {
protected:
    // The live release: 1.1.0, signed with serial 1000, today's folder.
    void SetUp() override {
        ReleaseTool::SetUp();
        // Without a passphrase, so the later runs can sign unattended. The public half is written
        // beside it as release.key.pub.
        ASSERT_EQ(tool({"keygen", at("release.key"), "--unencrypted"}), 0) << err_;
        live_ = makeClient("live");
        // A fixed serial lets the tests name numbers at or above it, such as 1000 (refused) and
        // 2000 (accepted).
        ASSERT_EQ(publishWithTool(live_, "1.1.0", {"--key", at("release.key"), "--serial", "1000"}), 0) << err_;
    }
    // Takes its list by value and appends the key, so the caller's options come first.
    std::vector<std::string> signedWith(std::vector<std::string> more) const {
        more.insert(more.end(), {"--key", at("release.key")});
        return more;
    }

    std::string live_;
};

// Each case breaks one rule and must exit with 1, name its reason on stderr and leave the live
// folder byte for byte as it was.
TEST_F(Publish, RefusesWhatWouldHarmPlayersAndWritesNothing) {
    const std::string noClient = platform::joinPath(work_.path(), "no-client");
    write(platform::joinPath(noClient, "readme.txt"), "no executable here");
    const std::string next = makeClient("next");
    write(at("readme.txt"), "a text file");
    // The three fakes depart from the default executable only in the header fields named here, so
    // each refusal can be traced to those fields.
    write(at("x86.exe"), fakeWindowsExecutable({.machine = 0x14C, .magic = 0x10B}));
    write(at("console.exe"), fakeWindowsExecutable({.subsystem = 3}));
    write(at("library.dll"), fakeWindowsExecutable({.characteristics = 0x2022}));
    // One row per mistake, with says a fragment the error must contain. A shorter version is not
    // an equal one: "1.1" counts as older than the live "1.1.0". The serial 18446744073709551615
    // is the largest 64-bit value, after which no later release could have a higher one. The row
    // with empty options leaves out the key on purpose.
    const struct {
        const char* name;
        std::string client;
        std::string version;
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {"no client executable", noClient, "2.0.0", signedWith({}), "has no bin/client.exe"},
        {"a lower version", next, "0.9.0", signedWith({}), "0.9.0 is older than the live 1.1.0"},
        {"1.10 is after 1.9, not before", next, "1.1", signedWith({}), "older than the live 1.1.0"},
        {"the live version with other files", next, "1.1.0", signedWith({}), "is live with other files"},
        {"a serial at the live one", next, "2.0.0", signedWith({"--serial", "1000"}),
         "serial 1000 is not above the live release's 1000"},
        {"the largest serial", next, "2.0.0", signedWith({"--serial", "18446744073709551615"}),
         "more than a year of seconds ahead"},
        {"a text file as launcher", next, "2.0.0", signedWith({"--launcher", at("readme.txt")}),
         "is not a Windows executable"},
        {"a 32-bit launcher", next, "2.0.0", signedWith({"--launcher", at("x86.exe")}), "not built for 64-bit"},
        {"a console launcher", next, "2.0.0", signedWith({"--launcher", at("console.exe")}), "console program"},
        {"a library as launcher", next, "2.0.0", signedWith({"--launcher", at("library.dll")}), "a library"},
        {"forgotten --key over signatures", next, "2.0.0", {}, "holds signatures (version.json.minisig)"},
        {"a version that cannot name a file", next, "2.0/../x", signedWith({}), "must be 1 to 64 letters"},
    };
    // Taken once before the loop, as no case may write: a file left by one case would fail the
    // comparison from that case on.
    const auto before = snapshot(downloads_);
    for (const auto& c : cases) {
        EXPECT_EQ(publishWithTool(c.client, c.version, c.options), 1) << c.name;
        EXPECT_NE(err_.find(c.says), std::string::npos) << c.name << ": " << err_;
        EXPECT_EQ(snapshot(downloads_), before) << c.name;
    }

    // The package address: absolute https:// only.
    for (const std::string url : {"Quivex-Client.zip", "/downloads/Quivex-Client.zip", "https:///x.zip",
                                  "ftp://127.0.0.1/x.zip", "https://127.0.0.1"}) {
        // Calls the tool directly to choose the address itself. The five addresses lack, in turn,
        // a scheme and host, a scheme and host again, a host, the https scheme, and a path to a
        // file.
        EXPECT_EQ(tool({"publish", next, "2.0.0", downloads_, "--package-url", url, "--key", at("release.key")}), 1)
            << url;
        EXPECT_NE(err_.find("is not an absolute https:// address"), std::string::npos) << url << ": " << err_;
    }
    EXPECT_EQ(snapshot(downloads_), before);
}

// Goes from 1.1.0 back to 1.0.0. The version falls, but the serial must still rise, so the
// documents rank as newer than those they replace.
TEST_F(Publish, RollbackIsOneExplicitCommandAndGetsAHigherSerial) {
    const std::string older = makeClient("older");
    // No serial is given, so the tool picks one; the loop below requires it to be above 1000 in
    // every document.
    ASSERT_EQ(publishWithTool(older, "1.0.0", signedWith({"--allow-downgrade"})), 0) << err_;
    ASSERT_EQ(tool({"verify-release", downloads_, "--public-key", at("release.key.pub"), "--json"}), 0) << err_;
    const auto report = nlohmann::json::parse(out_);
    for (const auto& document : report["documents"]) EXPECT_GT(document["serial"].get<std::uint64_t>(), 1000u);

    // The same version with the same files again (signing it anew) is no mistake.
    ASSERT_EQ(publishWithTool(older, "1.0.0", signedWith({})), 0) << err_;
}

TEST_F(Publish, DryRunPrintsEveryCheckAndWritesNothing) {
    const auto before = snapshot(downloads_);
    const std::string next = makeClient("next");
    // A dry run succeeds when the checks pass, and further down it exits with 1 for a version that
    // a real run would refuse.
    ASSERT_EQ(publishWithTool(next, "2.0.0", signedWith({"--dry-run", "--serial", "2000"})), 0) << err_;
    EXPECT_EQ(snapshot(downloads_), before);
    // The count of 5 is what makeClient() writes, so a file added there changes these lines.
    for (const char* line : {"dry run, nothing written", "version 2.0.0: 5 files, ",
                             "ok       client: 5 files", "ok       owned-names: ",
                             "ok       order: 2.0.0 after the live 1.1.0",
                             "ok       serial: 2000, above the live 1000"}) {
        EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
    }
    EXPECT_EQ(publishWithTool(next, "0.1.0", signedWith({"--dry-run"})), 1);
    // The refused check is printed on stdout among the others, so the report also shows the
    // failing one.
    EXPECT_NE(out_.find("refused  order: 0.1.0 is older"), std::string::npos) << out_;
    EXPECT_EQ(snapshot(downloads_), before);
}

TEST_F(Publish, JsonForScriptsAndVersionedPackageNames) {
    // Keeps the address up to and including its last slash: ".../downloads/Quivex-Client.zip"
    // becomes ".../downloads/". Given a folder, the tool names the package after its version, here
    // Quivex-Client-2.0.0.zip.
    const std::string folderUrl = packageUrl().substr(0, packageUrl().find_last_of('/') + 1);
    ASSERT_EQ(tool({"publish", makeClient("next"), "2.0.0", downloads_, "--package-url", folderUrl, "--key",
                    at("release.key"), "--serial", "2000", "--valid-for", "30", "--json"}),
              0)
        << err_;
    const auto report = nlohmann::json::parse(out_);
    EXPECT_EQ(report["published"], true);
    EXPECT_EQ(report["serial"], 2000);
    EXPECT_EQ(report["valid_for_days"], 30);
    EXPECT_EQ(report["package"]["file"], "Quivex-Client-2.0.0.zip");
    EXPECT_EQ(report["package"]["url"], folderUrl + "Quivex-Client-2.0.0.zip");
    // A SHA-256 digest is 32 bytes, so 64 hex digits.
    EXPECT_EQ(report["package"]["zip_sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(report["keys"].size(), 1u);
    for (const auto& check : report["checks"]) EXPECT_TRUE(check["passed"].get<bool>()) << check.dump();
    // Searches the raw text, so the space after the colon counts: this pins the layout of
    // version.json as well as its value.
    EXPECT_NE(published("version.json").find("\"url\": \"" + folderUrl + "Quivex-Client-2.0.0.zip\""),
              std::string::npos);
    EXPECT_NE(published("Quivex-Client-2.0.0.zip"), "<absent>");

    // verify-release gives scripts each expiry, the binding of the documents and the floors.
    ASSERT_EQ(tool({"verify-release", downloads_, "--public-key", at("release.key.pub"), "--json"}), 0)
        << err_;
    const auto verified = nlohmann::json::parse(out_);
    // Compares the whole object, so an extra field beside "bound" would fail as well.
    EXPECT_EQ(verified["binding"], nlohmann::json({{"bound", true}}));
    EXPECT_EQ(verified["serial_floors"], "manifest.json=2000 version.json=2000");
    for (const auto& document : verified["documents"]) {
        // Compares two truth values: the expiry must be null for every document but version.json,
        // and must be set there.
        EXPECT_EQ(document["expires"].is_null(), document["document"] != "version.json") << document.dump();
    }

    // A refusal is an object too, and exit 1.
    EXPECT_EQ(tool({"publish", makeClient("again"), "1.0.0", downloads_, "--package-url", folderUrl, "--key",
                    at("release.key"), "--json"}),
              1);
    // The error is part of the JSON on stdout, so a script need not read stderr. The live version
    // is 2.0.0 by now, which makes 1.0.0 the older one.
    const auto refused = nlohmann::json::parse(out_);
    EXPECT_EQ(refused["published"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("older than the live 2.0.0"), std::string::npos);
}

TEST_F(Publish, ComparesWithTheLiveServerAndUnsignedIsExplicit) {
    // The release OUT holds stands in for the server's when nothing else is named;
    // here OUT is a fresh folder and the live release is on the server.
    const std::string out = at("release-out");
    // Names the server as the release to compare with. The fresh folder alone holds nothing that
    // would make 1.0.0 a downgrade.
    const std::vector<std::string> fromServer = {"--previous", siteUrl(), "--ca-file", caFile()};
    std::vector<std::string> arguments = {"publish", makeClient("next"), "1.0.0", out, "--package-url", packageUrl(),
                                          "--key", at("release.key")};
    arguments.insert(arguments.end(), fromServer.begin(), fromServer.end());
    EXPECT_EQ(tool(arguments), 1);
    EXPECT_NE(err_.find("older than the live 1.1.0"), std::string::npos) << err_;
    // The refusal comes before the output folder is created.
    EXPECT_FALSE(platform::fileStatus(out));

    // --unsigned over a signed folder: the old signatures go with it.
    ASSERT_EQ(publishWithTool(makeClient("next"), "2.0.0", {"--unsigned"}), 0) << err_;
    EXPECT_EQ(published("version.json.minisig"), "<absent>");
    EXPECT_EQ(published("manifest.json.minisig"), "<absent>");
}

TEST_F(Publish, KeysAreNeverShownAndOnlyTheirOwnerMayReadThem) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits";
#else
    const std::string secret = *platform::readWholeFile(at("release.key"));
    // Skips the first line of the key file and keeps 60 characters of the next, enough to
    // recognise the key if any output repeats it.
    const std::string keyLine = secret.substr(secret.find('\n') + 1, 60);

    // The added permission stays for the rest of the test. The steps after the refused publish do
    // not sign with this key, so it doesn't disturb them.
    std::filesystem::permissions(pathFromUtf8(at("release.key")), std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(publishWithTool(makeClient("next"), "2.0.0", signedWith({})), 1);
    EXPECT_NE(err_.find("can be read or written by other users; mend it with: chmod 600 " + at("release.key")),
              std::string::npos)
        << err_;

    ASSERT_FALSE(platform::writeWholeFile(at("pass"), "words\n", 0644));
    EXPECT_EQ(tool({"keygen", at("new.key"), "--passphrase-file", at("pass")}), 1);
    EXPECT_NE(err_.find("chmod 600 " + at("pass")), std::string::npos) << err_;
    // The passphrase file is refused before any key is written, which also leaves the name free
    // for the keygen run below.
    EXPECT_FALSE(platform::fileStatus(at("new.key")));

    // The secret key where a public key belongs: named as such, never printed.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"verify-release", downloads_, "--public-key", at("release.key")},
          server({"fetch", "version", "--public-key", at("release.key")})}) {
        EXPECT_EQ(tool(command), 1) << command[0];
        EXPECT_NE(err_.find("is a secret key, not a public key"), std::string::npos) << err_;
        // Looks through both streams, since a key printed on either would be a leak.
        EXPECT_EQ((out_ + err_).find(keyLine), std::string::npos) << command[0];
    }

    // keygen writes the secret key for its owner alone.
    ASSERT_EQ(tool({"keygen", at("new.key"), "--unencrypted"}), 0) << err_;
    EXPECT_FALSE(platform::openToOtherUsers(at("new.key")).value());

    // CMake refuses to build a secret key into the launcher.
    if (std::system("cmake --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "cmake is not installed";
    // The script runs alone in CMake's script mode (-P), so the key check needs no configured
    // build.
    const std::string script = std::string(QUIVEX_SOURCE_DIR) + "/cmake/release_keys.cmake";
    const ProgramRun secretBuild =
        runProgram("/bin/sh", {"-c", "cmake -DQUIVEX_RELEASE_PUBLIC_KEYS='" + at("release.key") + "' -P '" + script + "'"},
                   work_.path());
    EXPECT_NE(secretBuild.exitCode, 0);
    std::string said;  // CMake wraps its message
    for (char c : secretBuild.err) {
        if (c == '\n') c = ' ';
        // Turns line breaks into spaces and drops a space at the start or after another space, so
        // "holds a\n  secret key" becomes "holds a secret key" and the search doesn't depend on
        // where CMake wrapped the line.
        if (c != ' ' || (!said.empty() && said.back() != ' ')) said += c;
    }
    EXPECT_NE(said.find("holds a secret key; name the public key file"), std::string::npos) << secretBuild.err;
    EXPECT_EQ(secretBuild.err.find(keyLine), std::string::npos);
    // The same command with the public key must succeed, which shows that the refusal above came
    // from the key and not from the script or its call.
    const ProgramRun publicBuild = runProgram(
        "/bin/sh", {"-c", "cmake -DQUIVEX_RELEASE_PUBLIC_KEYS='" + at("release.key.pub") + "' -P '" + script + "'"},
        work_.path());
    EXPECT_EQ(publicBuild.exitCode, 0) << publicBuild.err;
#endif
}

// Promotes two releases in turn and checks which older files stay, then offers two that must be
// refused and compares the live folder with its state before them.
TEST_F(Publish, PromotePutsAVerifiedReleaseLiveInTheSafeOrder) {
    const std::string folderUrl = packageUrl().substr(0, packageUrl().find_last_of('/') + 1);
    write(at("Quivex-Launcher.exe"), fakeWindowsExecutable());
    // Publishes into a folder of its own, compared with what is live at that moment. So r3 must be
    // built after r2 was promoted, and r4 after r3.
    auto release = [&](const std::string& name, const std::string& version) {
        const std::string out = at(name + "-release");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
        // returning a string doesn't allow.
        EXPECT_EQ(tool({"publish", makeClient(name), version, out, "--package-url", folderUrl, "--previous", downloads_,
                        "--launcher", at("Quivex-Launcher.exe"), "--key", at("release.key")}),
                  0)
            << err_;
        return out;
    };
    // 2.0.0 holds a large file, so its package has a chunk index beside it.
    write(platform::joinPath(work_.path(), "r2/assets/world.dat"), std::string(3u << 20, 'w'));
    const std::string r2 = release("r2", "2.0.0");
    ASSERT_EQ(tool({"promote", r2, downloads_, "--public-key", at("release.key.pub")}), 0) << err_;
    // The order is the point of this check. Packages, index and launcher go first, so a document
    // never names a file that isn't there yet, and each signature goes just before its document.
    // Sorting this list or copying in folder order would break that.
    EXPECT_EQ(out_,
              "live      Quivex-Client-2.0.0.zip\n"
              "live      Quivex-Client-2.0.0.zip.chunks\n"
              "live      launcher/Quivex-Launcher.exe\n"
              "live      manifest.json.minisig\nlive      manifest.json\n"
              "live      version.json.minisig\nlive      version.json\n"
              "live      launcher/launcher.json.minisig\nlive      launcher/launcher.json\n");
    EXPECT_NE(published("Quivex-Client.zip"), "<absent>") << "the previous package stays for those downloading it";
    ASSERT_EQ(tool({"verify-release", downloads_, "--public-key", at("release.key.pub")}), 0) << err_;
    const std::string dir = at("Quivex");
    // Installs from the promoted folder through the server with signatures checked, so the release
    // is proven usable by a player and not only well formed.
    ASSERT_EQ(tool(server({"install", dir, "--public-key", at("release.key.pub")})), 0) << err_;
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "bin/client.exe")), "client r2");

    // The next one: the package before the previous goes, nothing names it any more.
    const std::string r3 = release("r3", "3.0.0");
    ASSERT_EQ(tool({"promote", r3, downloads_, "--public-key", at("release.key.pub")}), 0) << err_;
    // Both releases carry the same launcher file, so promote reports it as unchanged.
    EXPECT_NE(out_.find("unchanged launcher/Quivex-Launcher.exe"), std::string::npos) << out_;
    // One previous package is kept. After 3.0.0 that is 2.0.0 with its index, so the package of
    // 1.1.0, Quivex-Client.zip, is removed.
    EXPECT_EQ(published("Quivex-Client.zip"), "<absent>");
    EXPECT_NE(published("Quivex-Client-2.0.0.zip"), "<absent>");
    EXPECT_NE(published("Quivex-Client-2.0.0.zip.chunks"), "<absent>") << "the previous release's index stays with it";
    EXPECT_EQ(published("version.json"), *platform::readWholeFile(platform::joinPath(r3, "version.json")));

    // What verify-release refuses never goes live; nor another package under a live name.
    const auto before = snapshot(downloads_);
    const std::string r4 = release("r4", "4.0.0");
    // One space at the end leaves the JSON equal in meaning but changes its bytes, so the
    // signature no longer fits.
    write(platform::joinPath(r4, "manifest.json"), *platform::readWholeFile(platform::joinPath(r4, "manifest.json")) + " ");
    EXPECT_EQ(tool({"promote", r4, downloads_, "--public-key", at("release.key.pub")}), 1);
    EXPECT_NE(err_.find("refused: manifest.json"), std::string::npos) << err_;
    const std::string r5 = at("r5");
    // Compared with r3, which holds 3.0.0 with other files, publish refuses. The second run names
    // no previous release and finds r5 empty, so it succeeds and gives promote a validly signed
    // release whose package name is already taken.
    ASSERT_EQ(tool({"publish", makeClient("other"), "3.0.0", r5, "--package-url", folderUrl, "--key",
                    at("release.key"), "--previous", r3}),
              1);
    ASSERT_EQ(tool({"publish", makeClient("other"), "3.0.0", r5, "--package-url", folderUrl, "--key",
                    at("release.key")}),
              0)
        << err_;
    EXPECT_EQ(tool({"promote", r5, downloads_, "--public-key", at("release.key.pub")}), 1);
    // A package under a live name is not replaced, because players may be downloading it and the
    // live version.json holds the digest of the present file.
    EXPECT_NE(err_.find("already serves another Quivex-Client-3.0.0.zip"), std::string::npos) << err_;
    // Covers both refusals: neither r4 nor r5 may have changed a live file, not even a package
    // copied ahead of the documents.
    EXPECT_EQ(snapshot(downloads_), before);
}

}  // namespace
}  // namespace quivex::testing
