// The operator's side: quivex-tool keygen, publish and verify-release, and
// install/fetch behaving as a launcher built with --public-key.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "release_tool_fixture.h"
#include "shell/install_job.h"
#include "store/file_hash.h"
#include "support/tool_run.h"
#include "support/windows_executable.h"
#include "support/wine.h"
#include "tool/commands.h"

namespace quivex::testing {
namespace {

// One release is carried through the whole flow, and the steps lean on each other through the
// downloads folder and the installation in dir. The install of serial 7 must come before the last
// step, because a release with serial 6 is only old when measured against one already accepted.
TEST_F(ReleaseTool, KeygenPublishVerifyAndInstall) {
    ASSERT_EQ(tool({"keygen", at("release.key"), "--unencrypted"}), 0) << err_;
    EXPECT_TRUE(platform::fileStatus(at("release.key.pub")));
    // Never over an existing key.
    EXPECT_EQ(tool({"keygen", at("release.key"), "--unencrypted"}), 1);
    // This key signs nothing; it stands for a launcher that trusts somebody else.
    ASSERT_EQ(tool({"keygen", at("other.key"), "--unencrypted"}), 0) << err_;

    const std::string launcher = at("Quivex-Launcher.exe");
    write(launcher, fakeWindowsExecutable());
    ASSERT_EQ(publishWithTool(makeClient("v1"), "1.0.0",
                              {"--key", at("release.key"), "--serial", "7", "--launcher", launcher}),
              0)
        << err_;
    EXPECT_EQ(out_, "signed release serial 7\n");

    ASSERT_EQ(tool({"verify-release", downloads_, "--public-key", at("release.key.pub")}), 0) << err_;
    EXPECT_NE(out_.find("launcher/launcher.json: signed, serial 7"), std::string::npos) << out_;
    EXPECT_EQ(tool({"verify-release", downloads_, "--public-key", at("other.key.pub")}), 1);
    // One matching key is enough. The wrong key is given first, so verification has to go on past
    // a key that does not match.
    EXPECT_EQ(tool({"verify-release", downloads_, "--public-key", at("other.key.pub"), "--public-key",
                    at("release.key.pub")}),
              0)
        << err_;

    ASSERT_EQ(tool(server({"fetch", "version", "--public-key", at("release.key.pub")})), 0) << err_;
    EXPECT_EQ(tool(server({"fetch", "version", "--public-key", at("other.key.pub")})), 1);
    // The message has to blame the key, which tells this refusal apart from a damaged signature.
    EXPECT_NE(err_.find("unknown key"), std::string::npos) << err_;

    const std::string dir = at("Quivex");
    ASSERT_EQ(tool(server({"install", dir, "--public-key", at("release.key.pub")})), 0) << err_;
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "bin/client.exe")), "client v1");

    // The package replaced on the server: its signed digest no longer matches.
    write(platform::joinPath(downloads_, "Quivex-Client.zip"), "not the package");
    // The signatures cover the documents, which are unchanged, so the failure can only come from
    // comparing the package with its signed digest.
    EXPECT_EQ(tool({"verify-release", downloads_, "--public-key", at("release.key.pub")}), 1);
    EXPECT_NE(err_.find("Quivex-Client.zip"), std::string::npos) << err_;

    // The manifest changed after signing: the version is signed, the job still refuses.
    const std::string manifest = published("manifest.json");
    // A trailing space leaves the JSON meaning the same, so the refusal shows that the signature
    // covers the exact bytes and not the parsed values.
    publishFile("manifest.json", manifest + " ");
    EXPECT_EQ(tool(server({"install", dir, "--public-key", at("release.key.pub")})), 1);
    EXPECT_NE(err_.find(shell::kNotSignedMessage), std::string::npos) << err_;
    // The signature file was not touched, so the original bytes make the manifest valid again.
    publishFile("manifest.json", manifest);

    // An older signed release served again (publish itself refuses to make one).
    const std::string v2 = makeClient("v2");
    EXPECT_EQ(publishWithTool(v2, "2.0.0", {"--key", at("release.key"), "--serial", "6"}), 1);
    // Signing with the key the tool generated keeps the signatures valid, which leaves the serial
    // as the reason to refuse: 6 against the 7 accepted by the install above. The key was made
    // with --unencrypted, so no passphrase is passed.
    signReleasesWith(signing::parseSecretKey(*platform::readWholeFile(at("release.key")), {}).value(), 6);
    publish(v2, "2.0.0");
    EXPECT_EQ(tool(server({"install", dir, "--public-key", at("release.key.pub")})), 1);
    EXPECT_EQ(*platform::readWholeFile(platform::joinPath(dir, "bin/client.exe")), "client v1");
}

TEST_F(ReleaseTool, EncryptedKeyAndDeterministicPackage) {
    ASSERT_FALSE(platform::writeWholeFile(at("passphrase"), "a long passphrase\n", 0600));
    ASSERT_EQ(tool({"keygen", at("release.key"), "--passphrase-file", at("passphrase")}), 0) << err_;
    const std::string key = *platform::readWholeFile(at("release.key"));
    EXPECT_EQ(key.find("a long passphrase"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a prefix test: the header
    // must be the first line of the key file.
    EXPECT_EQ(key.rfind("untrusted comment: minisign encrypted secret key\n", 0), 0u) << key;

    const std::string client = makeClient("v1");
    ASSERT_EQ(publishWithTool(client, "1.0.0", {"--key", at("release.key"), "--passphrase-file", at("passphrase")}),
              0)
        << err_;
    ASSERT_EQ(tool({"verify-release", downloads_, "--public-key", at("release.key.pub")}), 0) << err_;

    // The same input gives the same package and documents.
    const std::string package = published("Quivex-Client.zip");
    // Both copies come from the signed publish and are compared with an unsigned one below.
    // Equality therefore also shows that signing leaves version.json itself alone and that no time
    // or random value gets into it or the package.
    const std::string version = published("version.json");
    ASSERT_EQ(publishWithTool(client, "1.0.0", {"--unsigned"}), 0) << err_;
    EXPECT_EQ(published("Quivex-Client.zip"), package);
    EXPECT_EQ(published("version.json"), version);
    // The newline and the two spaces pin the indented layout of the document, which a search for
    // the bare field name would not.
    EXPECT_NE(version.find("\n  \"zip_sha256\": \""), std::string::npos) << version;
}

// verify-release takes a release only as one unit, and prints the floors a launcher built for it should
// carry.
TEST_F(ReleaseTool, VerifyReleaseChecksTheReleaseIsOneUnit) {
    ASSERT_EQ(tool({"keygen", at("release.key"), "--unencrypted"}), 0) << err_;
    // The test holds the secret key itself so that it can sign documents again after editing them.
    const auto key = *signing::parseSecretKey(*platform::readWholeFile(at("release.key")), nullptr);
    const std::string client = makeClient("v1");
    EXPECT_EQ(publishWithTool(client, "1.0.0", {"--valid-for", "30"}),
              quivex::tool::kUsageError);  // nothing to sign
    EXPECT_EQ(publishWithTool(client, "1.0.0", {"--key", at("release.key"), "--valid-for", "0"}),
              quivex::tool::kUsageError);
    ASSERT_EQ(
        publishWithTool(client, "1.0.0", {"--key", at("release.key"), "--serial", "3", "--valid-for", "30"}),
        0)
        << err_;
    // Kept for the first break below, which needs an older manifest together with its own valid
    // signature.
    const std::string manifestOfOne = published("manifest.json");
    const std::string manifestSignatureOfOne = published("manifest.json.minisig");
    ASSERT_EQ(tool({"verify-release", downloads_, "--public-key", at("release.key.pub")}), 0) << err_;
    EXPECT_NE(out_.find("version.json: signed, serial 3, "), std::string::npos) << out_;
    EXPECT_NE(out_.find(", expires "), std::string::npos) << out_;
    // No launcher was published here, so the line names just two documents, each with the serial
    // it was signed with.
    EXPECT_NE(out_.find("QUIVEX_RELEASE_SERIAL_FLOORS=\"manifest.json=3 version.json=3\"\n"),
              std::string::npos)
        << out_;

    // Each way a signed release can still not be one unit; every document re-signed where it changed.
    const auto resign = [&](const std::string& document) {
        // A false result means success. A failed ASSERT inside a lambda leaves only the lambda, so
        // the test would run on to the checks that follow.
        ASSERT_FALSE(tool::signPublishedDocument(downloads_, document, {&key}, 4));
    };
    // Signing again after the edit keeps the signature valid, so verify-release has to find the
    // contradiction in the content.
    const auto editVersion = [&](const std::function<void(documents::VersionInfo&)>& edit) {
        auto version = *documents::parseVersionInfo(published("version.json"));
        edit(version);
        publishFile("version.json", documents::encodeVersionInfo(version));
        resign("version.json");
    };
    // Each row names a break, applies it to the release just published, and gives a fragment the
    // error must contain. The fragment matters because exit code 1 alone would also be met by a
    // failure for some other reason.
    const struct {
        const char* name;
        std::function<void()> apply;
        const char* said;
    } breaks[] = {
        {"release 1's manifest beside release 2",
         [&] {
             publishFile("manifest.json", manifestOfOne);
             publishFile("manifest.json.minisig", manifestSignatureOfOne);
         },
         "manifest_sha256"},
        {"no binding", [&] { editVersion([](documents::VersionInfo& v) { v.ManifestSha256.clear(); }); },
         "manifest_sha256"},
        {"package size", [&] { editVersion([](documents::VersionInfo& v) { v.Size += 1; }); },
         "size differs"},
        {"manifest unlike the package",
         [&] {
             std::string manifest = published("manifest.json");
             // The searched text is 9 characters long, so the offset lands on the first digit of
             // the first hash. Four digits replace four, which keeps the manifest well formed.
             manifest.replace(manifest.find("\"hash\": \"") + 9, 4, "0000");
             publishFile("manifest.json", manifest);
             resign("manifest.json");
             // Without the new digest in version.json, the check of manifest_sha256 would fail
             // first and the comparison with the package would not be what is tested.
             editVersion([&](documents::VersionInfo& v) { v.ManifestSha256 = store::sha256Text(manifest); });
         },
         "SHA-256 in the package differs"},
    };
    // Each break on a release of its own: publish refuses the same version with other files.
    int release = 0;
    for (const auto& broken : breaks) {
        SCOPED_TRACE(broken.name);
        ++release;
        write(platform::joinPath(client, "bin/client.exe"), std::string("client ") + broken.name);
        // The counter gives versions 2.0.1 to 2.0.4 with serials 5 to 8, rising each time because
        // publish refuses a serial older than the last.
        ASSERT_EQ(publishWithTool(client, "2.0." + std::to_string(release),
                                  {"--key", at("release.key"), "--serial", std::to_string(4 + release)}),
                  0)
            << err_;
        broken.apply();
        EXPECT_EQ(tool({"verify-release", downloads_, "--public-key", at("release.key.pub")}), 1);
        EXPECT_NE(err_.find(broken.said), std::string::npos) << err_;
    }
}

TEST_F(ReleaseTool, PublishesWithAMinisignKey) {
#ifdef _WIN32
    GTEST_SKIP() << "minisign runs on Linux only";
#else
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    // -W makes a key without a password, so publish needs no passphrase file.
    const std::string command = "minisign -G -W -p '" + at("m.pub") + "' -s '" + at("m.key") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(publishWithTool(makeClient("v1"), "1.0.0", {"--key", at("m.key"), "--serial", "3"}), 0) << err_;
    ASSERT_EQ(tool({"verify-release", downloads_, "--public-key", at("m.pub")}), 0) << err_;
    // And minisign accepts what we signed.
    const std::string check = "minisign -V -q -p '" + at("m.pub") + "' -m '" + downloads_ + "/manifest.json'";
    // minisign looks for the signature in the file's name plus .minisig, so this also checks the
    // name under which publish stores it.
    EXPECT_EQ(std::system(check.c_str()), 0);
#endif
}

}  // namespace
}  // namespace quivex::testing
