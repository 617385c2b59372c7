/*
 * Runs the command-line tool as a separate process and checks what a script would see: exit code,
 * standard output and standard error. Each test builds its input in a temporary folder, and
 * several run the tool again after changing that input. Output is mostly compared in full, so a
 * changed word or line break in the tool fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/support.h"
#include "store/zip_builder.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

using namespace quivex;

namespace {

using Outcome = quivex::testing::ProgramRun;

// Runs quivex-tool as its own process.
Outcome runTool(const quivex::testing::TempDir& dir, const std::vector<std::string>& args) {
    return quivex::testing::runProgram(quivex::testing::builtProgram(QUIVEX_TOOL_PATH), args, dir.path());
}

}  // namespace

TEST(Tool, HashPrintsTheDigestLine) {
    quivex::testing::TempDir dir;
    const std::string file = platform::joinPath(dir.path(), "abc.txt");
    ASSERT_FALSE(platform::writeWholeFile(file, "abc", 0644));

    const Outcome ok = runTool(dir, {"hash", file});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");

    // A failed hash must leave standard output empty, so a script that captures it cannot take an
    // error text for a digest. The reason goes to standard error.
    const Outcome missing = runTool(dir, {"hash", platform::joinPath(dir.path(), "absent")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err, "");

    // A missing argument is wrong usage, code 2, unlike the unreadable file above, which gives 1.
    EXPECT_EQ(runTool(dir, {"hash"}).exitCode, 2);
}

TEST(Tool, ExtractShowsTheLauncherText) {
    quivex::testing::TempDir dir;
    const std::string zip = platform::joinPath(dir.path(), "pkg.zip");
    const std::string dest = platform::joinPath(dir.path(), "dest");
    quivex::testing::writeZip(zip, {quivex::testing::zipFile("bin/a.txt", "a")});
    const Outcome ok = runTool(dir, {"extract", zip, dest});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(quivex::testing::fileContent(platform::joinPath(dest, "bin/a.txt")), "a");

    // Overwrites the same archive with one that has no entries. It is a well-formed ZIP, yet the
    // tool must refuse it, although the destination is already filled from the first run.
    quivex::testing::writeZip(zip, {});
    const Outcome empty = runTool(dir, {"extract", zip, dest});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "ZIP vazio ou corrompido\n");
}

TEST(Tool, MirrorPrintsTheStatusMessageWhenItCopies) {
    quivex::testing::TempDir dir;
    ASSERT_FALSE(platform::createDirectories(platform::joinPath(dir.path(), "otc")));
    quivex::testing::putFile(dir.path(), "assets/a.dat", "a");
    const Outcome first = runTool(dir, {"mirror", dir.path()});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, "Preparando assets do OTClient...\n");
    // The second run finds the copy already made. It must still succeed, but stay silent, since
    // the message announces actual copying.
    const Outcome again = runTool(dir, {"mirror", dir.path()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "");
}

TEST(Tool, VerifyExitCodes) {
    quivex::testing::TempDir dir;
    const std::string manifest = platform::joinPath(dir.path(), "manifest.json");
    ASSERT_FALSE(platform::writeWholeFile(platform::joinPath(dir.path(), "a.txt"), "abc", 0644));

    // 2 is wrong usage only; a manifest that cannot be used is a failure.
    EXPECT_EQ(runTool(dir, {"verify", dir.path()}).exitCode, 2);
    EXPECT_EQ(runTool(dir, {"verify", dir.path(), platform::joinPath(dir.path(), "absent.json")}).exitCode, 1);
    ASSERT_FALSE(platform::writeWholeFile(manifest, "not json", 0644));
    EXPECT_EQ(runTool(dir, {"verify", dir.path(), manifest}).exitCode, 1);

    // Size and digest are those of the "abc" written to a.txt above, so this manifest must pass
    // without any output.
    ASSERT_FALSE(platform::writeWholeFile(
        manifest,
        R"([{"path":"a.txt","size":3,"hash":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}])",
        0644));
    const Outcome clean = runTool(dir, {"verify", dir.path(), manifest});
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(clean.out, "");

    // One entry for each kind of problem: "00" cannot equal a full digest, and the empty hash asks
    // only whether the file exists. The lines are expected in manifest order.
    ASSERT_FALSE(platform::writeWholeFile(
        manifest, R"([{"path":"a.txt","size":3,"hash":"00"},{"path":"bin/gone.exe","size":1,"hash":""}])", 0644));
    const Outcome broken = runTool(dir, {"verify", dir.path(), manifest});
    EXPECT_EQ(broken.exitCode, 1) << broken.err;
    EXPECT_EQ(broken.out, "a.txt (hash mismatch)\nbin/gone.exe (missing)\n");
    // The JSON form changes the output only. The exit code stays 1 and the problems keep their
    // text and order.
    const Outcome json = runTool(dir, {"verify", dir.path(), manifest, "--json"});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(json.out, "{\n  \"ok\": false,\n  \"problems\": [\n    \"a.txt (hash mismatch)\",\n"
                        "    \"bin/gone.exe (missing)\"\n  ]\n}\n");
}

// Scripts rely on these: help on stdout with exit 0, wrong usage exit 2, for every command.
TEST(Tool, HelpVersionAndUsageForEveryCommand) {
    quivex::testing::TempDir dir;
    const Outcome version = runTool(dir, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the version itself open.
    EXPECT_EQ(version.out.rfind("quivex-tool ", 0), 0u) << version.out;

    for (const char* command : {"parse", "fetch", "download", "hash", "verify", "extract", "mirror", "install",
                                "keygen", "publish", "verify-release", "promote"}) {
        const Outcome help = runTool(dir, {command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        // The space after the command matters: without it the help of "verify-release" would also
        // pass for "verify".
        EXPECT_EQ(help.out.rfind(std::string("usage: quivex-tool ") + command + " ", 0), 0u) << help.out;
        // Every command in the list needs at least one argument, so its bare name is wrong usage.
        // A new command that can run without arguments does not belong in this loop.
        const Outcome wrong = runTool(dir, {command});
        EXPECT_EQ(wrong.exitCode, 2) << command;
        EXPECT_EQ(wrong.out, "") << command;
        EXPECT_NE(wrong.err.find("usage"), std::string::npos) << command << ": " << wrong.err;
    }
    EXPECT_EQ(runTool(dir, {"no-such-command"}).exitCode, 2);
    const Outcome overview = runTool(dir, {"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_NE(overview.out.find("exit codes: 0 done, 1 refused or failed, 2 wrong usage"), std::string::npos);
}
