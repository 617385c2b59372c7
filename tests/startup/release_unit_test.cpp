// A release is one unit the launcher can trust: the manifest counts only
// with the version document that binds it, the kept copy only for the
// release installed, the build's serial floors and a signed expiry hold on
// any start, and nothing a server sends makes the launcher loop or block.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "release_fixture.h"
#include "service/fetch.h"
#include "shell/install_job.h"
#include "shell/startup_check.h"
#include "shell/update_button.h"
#include "signing/release_stamp.h"
#include "store/file_hash.h"
#include "store/release_serials.h"
#include "store/state_files.h"

namespace quivex::testing {
namespace {

constexpr const char* kBadManifestStart = "Lista do servidor inválida (arquivo do launcher): ";

class ReleaseUnit : public ReleaseTest {
protected:
    // Version 1 installed, checked once against the server (so its manifest
    // is kept), and version 2 published with another bin/client.exe.
    void installOneThenPublishTwo(bool signedRelease) {
        client_ = makeClient("v1");
        installDirectly(client_, "1.0.0");
        if (signedRelease) {
            trustOnly({key_.publicKey()});
            signReleasesWith(key_, 1);
        }
        publish(client_, "1.0.0");
        shell::startupCheck(context_);
        ASSERT_EQ(surface_.status(), "Client atualizado  (v1.0.0)");
        manifestOfOne_ = published("manifest.json");
        manifestSignatureOfOne_ = published("manifest.json.minisig");

        write(platform::joinPath(client_, "bin/client.exe"), "client v2");
        if (signedRelease) signReleasesWith(key_, 2);
        publish(client_, "2.0.0");
    }

    // Release 1's genuine manifest (and signature) served beside release 2's version document.
    void serveManifestOfOne(bool signedRelease) {
        publishFile("manifest.json", manifestOfOne_);
        if (signedRelease) publishFile("manifest.json.minisig", manifestSignatureOfOne_);
    }

    void trustWithFloors(const std::string& floors) {
        service::setReleaseTrust(
            {true, {key_.publicKey()}, installPath_, *signing::parseSerialFloors(floors)});
    }

    const signing::SecretKey key_ = signing::generateSecretKey();
    std::string client_;
    std::string manifestOfOne_;
    std::string manifestSignatureOfOne_;
};

TEST_F(ReleaseUnit, AnOlderManifestBesideANewerVersionIsNeverInstalledAsIt) {
    for (const bool signedRelease : {false, true}) {
        SCOPED_TRACE(signedRelease ? "signed" : "unsigned");
        std::filesystem::remove_all(pathFromUtf8(installPath_));
        installOneThenPublishTwo(signedRelease);
        serveManifestOfOne(signedRelease);

        shell::startupCheck(context_);
        ASSERT_TRUE(surface_.updateVisible());
        ASSERT_TRUE(surface_.tapUpdateButton());
        // The ranged path gave way to the whole package, which the version document vouches for.
        EXPECT_EQ(surface_.status(), "Atualizado para v2.0.0! Pronto para jogar.");
        EXPECT_EQ(installed("bin/client.exe"), "client v2");
        EXPECT_EQ(installed("version.txt"), "2.0.0");
        EXPECT_EQ(store::installedManifestDigest(installPath_),
                  documents::parseVersionInfo(published("version.json"))->ManifestSha256);

        // Later starts check nothing against the other release's manifest, and find nothing to repair.
        shell::startupCheck(context_);
        EXPECT_EQ(surface_.status(), "Client atualizado  (v2.0.0)");
        EXPECT_FALSE(surface_.updateVisible());
        EXPECT_TRUE(surface_.playVisible());
    }
}

TEST_F(ReleaseUnit, WithKeysAVersionDocumentThatBindsNoManifestGetsTheWholePackage) {
    installOneThenPublishTwo(true);
    auto version = *documents::parseVersionInfo(published("version.json"));
    version.ManifestSha256.clear();
    publishFile("version.json", documents::encodeVersionInfo(version));
    ASSERT_FALSE(tool::signPublishedDocument(downloads_, "version.json", {&key_}, 2));
    EXPECT_FALSE(service::getReleaseManifest(version));

    shell::doDownloadAndInstall(context_, packageUrl(), "2.0.0", true);
    EXPECT_EQ(surface_.status(), "Atualizado para v2.0.0! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v2");
    // The whole package was fetched: the ranged path would have fetched one file.
    ASSERT_FALSE(surface_.progressCalls().empty());
    EXPECT_EQ(
        surface_.progressCalls().back().total,
        static_cast<double>(platform::fileStatus(platform::joinPath(downloads_, "Quivex-Client.zip"))->size));
}

TEST_F(ReleaseUnit, OfflineModeChecksOnlyTheKeptCopyOfTheInstalledRelease) {
    installOneThenPublishTwo(false);
    shell::startupCheck(context_);
    ASSERT_TRUE(surface_.tapUpdateButton());
    ASSERT_EQ(installed("bin/client.exe"), "client v2");
    // Until a start reaches the server, the kept copy is release 1's: nothing to check offline.
    goOffline();
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), "Sem conexão. Versão local: 2.0.0");

    goOnline();  // this start keeps release 2's manifest
    shell::startupCheck(context_);
    ASSERT_EQ(surface_.status(), "Client atualizado  (v2.0.0)");
    write(platform::joinPath(installPath_, "data/config.lua"), "CONFIG");

    goOffline();
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), "Arquivos corrompidos (1 faltando). Sem conexão para reparar.");

    // A copy of release 1's manifest says nothing about release 2's files.
    write(platform::joinPath(installPath_, "manifest.json"), manifestOfOne_);
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), "Sem conexão. Versão local: 2.0.0");
    EXPECT_TRUE(surface_.playVisible());
}

TEST_F(ReleaseUnit, AFailedManifestFetchChecksAgainstTheKeptCopy) {
    const struct {
        const char* name;
        std::function<void()> breakManifest;
    } failures[] = {
        {"manifest missing",
         [this] { EXPECT_FALSE(platform::removeFile(platform::joinPath(downloads_, "manifest.json"))); }},
        {"another release's manifest", [this] { publishFile("manifest.json", "[]"); }},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        std::filesystem::remove_all(pathFromUtf8(installPath_));
        const std::string client = makeClient("v1");
        installDirectly(client, "1.0.0");
        publish(client, "1.0.0");
        shell::startupCheck(context_);  // keeps the manifest
        failure.breakManifest();

        shell::startupCheck(context_);
        EXPECT_EQ(surface_.status(), "Client atualizado  (v1.0.0)");
        write(platform::joinPath(installPath_, "bin/client.exe"), "damaged");
        shell::startupCheck(context_);
        EXPECT_EQ(surface_.status(),
                  "Arquivos corrompidos (1): bin/client.exe (hash mismatch). Clique em Reparar.");
        EXPECT_EQ(surface_.updateLabel(), shell::kRepairLabel);
        EXPECT_TRUE(surface_.playVisible());
    }
}

TEST_F(ReleaseUnit, AManifestListingALauncherFileIsRefusedNotRepairedForEver) {
    const std::string client = makeClient("v1");
    installDirectly(client, "1.0.0");
    publish(client, "1.0.0");
    shell::startupCheck(context_);  // keeps the honest manifest
    std::string manifest = published("manifest.json");
    manifest.insert(manifest.find('{'),
                    R"({"path": "Known-Digests.txt", "size": 1, "hash": ")" + std::string(64, 'a') + "\"},");
    publishBoundManifest(manifest);
    for (int start = 0; start < 2; ++start) {
        shell::startupCheck(context_);
        EXPECT_EQ(surface_.status(), std::string(kBadManifestStart) + "Known-Digests.txt");
        EXPECT_FALSE(surface_.updateVisible());
        EXPECT_TRUE(surface_.playVisible());
    }
}

TEST_F(ReleaseUnit, PublishRefusesAClientFolderWithALauncherName) {
    int folder = 0;
    for (const char* name :
         {"known-digests.txt", "VERSION.TXT", "Quivex-Client.delta.zip", "Quivex-Client.zip.download",
          ".quivex-staging/bin/client.exe", "release-serials.txt", "Quivex-Launcher.exe"}) {
        SCOPED_TRACE(name);
        const std::string client = makeClient("owned" + std::to_string(++folder));
        write(platform::joinPath(client, name), "x");
        tool::ReleaseInput input{client, "1.0.0", platform::joinPath(work_.path(), "out"), packageUrl()};
        const MaybeError refused = tool::publishRelease(input);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->message.find(name), std::string::npos) << refused->message;
        EXPECT_FALSE(platform::fileStatus(platform::joinPath(work_.path(), "out")));
    }
}

TEST_F(ReleaseUnit, AWrongDownloadLengthNeverBlocksTheNextAttempt) {
    ASSERT_TRUE(std::filesystem::remove(pathFromUtf8(installPath_)));
    ASSERT_FALSE(platform::createDirectories(installPath_));
    publish(makeClient("v1"), "1.0.0");
    const std::string record = platform::joinPath(installPath_, "Quivex-Client.zip.download");

    // A host that announces 1 TiB and is cut off leaves a record of that length.
    shell::doDownloadAndInstall(context_, packageUrlWith("/claim-length/1099511627776"), "1.0.0", false);
    EXPECT_TRUE(surface_.status().starts_with("Erro no download: ")) << surface_.status();
    ASSERT_TRUE(platform::fileStatus(record));
    // The package moved: the record names another address and goes.
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);
    EXPECT_EQ(surface_.status(), "Instalação concluída! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v1");

    // The same address, with a record the server no longer confirms.
    std::filesystem::remove_all(pathFromUtf8(platform::joinPath(installPath_, "bin")));
    write(platform::joinPath(installPath_, "Quivex-Client.zip"), "PK partial");
    write(record, packageUrl() + "\n\"gone\"\n1099511627776\n");
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);
    EXPECT_EQ(surface_.status(), "Instalação concluída! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v1");
    EXPECT_FALSE(platform::fileStatus(record));
}

TEST_F(ReleaseUnit, TheBuildFloorHoldsWhereNoSerialWasKept) {
    ASSERT_TRUE(std::filesystem::remove(pathFromUtf8(installPath_)));
    trustWithFloors("version.json=5 manifest.json=5");
    const std::string client = makeClient("v1");
    signReleasesWith(key_, 4);
    publish(client, "1.0.0");
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), shell::kNotSignedMessage);
    EXPECT_FALSE(existsInstalled("bin/client.exe"));

    signReleasesWith(key_, 7);
    publish(client, "1.0.0");
    shell::startupCheck(context_);
    ASSERT_EQ(surface_.status(), "Instalação concluída! Pronto para jogar.");
    ASSERT_EQ(store::acceptedSerial(installPath_, "manifest.json"), 7u);

    // Release 6, signed and genuine but older than the one accepted.
    write(platform::joinPath(client, "bin/client.exe"), "client v0.9");
    signReleasesWith(key_, 6);
    publish(client, "0.9.0");
    const struct {
        const char* name;
        const char* serials;  // release-serials.txt as it is found; null: missing
    } damage[] = {
        {"intact", "manifest.json 7\nversion.json 7\n"},
        // The lost number damages its own line only: the manifest's floor stays 7.
        {"a line lost its number", "version.json\nmanifest.json 7\n"},
        {"missing", nullptr},
        {"garbage", "\x01\x02 zz\n"},
    };
    for (const auto& found : damage) {
        SCOPED_TRACE(found.name);
        const std::string path = platform::joinPath(installPath_, "release-serials.txt");
        if (found.serials)
            write(path, found.serials);
        else
            EXPECT_FALSE(platform::removeFile(path));
        shell::startupCheck(context_);
        if (std::string(found.name) == "intact" || std::string(found.name) == "a line lost its number") {
            EXPECT_EQ(surface_.status(), shell::kNotSignedMessage);
        } else {
            // Serial 6 is above the build's floor of 5: the floor is the operator's to raise.
            EXPECT_TRUE(surface_.updateVisible());
        }
        EXPECT_EQ(installed("version.txt"), "1.0.0");
    }

    // Nothing below the build's floor, whatever the kept record says.
    signReleasesWith(key_, 4);
    publish(client, "0.4.0");
    write(platform::joinPath(installPath_, "release-serials.txt"), "version.json 1\nmanifest.json 1\n");
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), shell::kNotSignedMessage);
    EXPECT_TRUE(surface_.playVisible());
}

TEST_F(ReleaseUnit, AnOldLauncherDocumentIsRefusedOnAFreshStart) {
    trustWithFloors("launcher/launcher.json=9");
    const std::string launcher = platform::joinPath(work_.path(), "Quivex-Launcher.exe");
    write(launcher, "older launcher");
    tool::ReleaseInput input{makeClient("v1"), "1.0.0", downloads_, packageUrl(), "", launcher, {&key_}, 8};
    ASSERT_FALSE(tool::publishRelease(input));
    const auto older = service::getRemoteLauncherInfo();
    ASSERT_FALSE(older);
    EXPECT_TRUE(older.error().isNotSigned());
    input.serial = 9;
    ASSERT_FALSE(tool::publishRelease(input));
    EXPECT_TRUE(service::getRemoteLauncherInfo());
}

TEST_F(ReleaseUnit, AnExpiredVersionDocumentIsRefusedAndTheClientStaysPlayable) {
    trustOnly({key_.publicKey()});
    const std::string client = makeClient("v1");
    installDirectly(client, "1.0.0");
    tool::ReleaseInput input{client, "1.0.0", downloads_, packageUrl(), "", "", {&key_}, 3};
    input.validForDays = 30;
    ASSERT_FALSE(tool::publishRelease(input));
    const std::string signature = published("version.json.minisig");
    EXPECT_NE(signature.find(" expires=" + signing::stampTimeInDays(30).substr(0, 10)), std::string::npos)
        << signature;
    EXPECT_EQ(published("manifest.json.minisig").find("expires="), std::string::npos);
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), "Client atualizado  (v1.0.0)");

    // The operator did not sign again in time.
    ASSERT_FALSE(tool::signPublishedDocument(downloads_, "version.json", {&key_}, 3, "2026-01-01T00:00:00Z"));
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), shell::kExpiredMessage);
    EXPECT_TRUE(surface_.playVisible());
    EXPECT_FALSE(surface_.updateVisible());
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", true);
    EXPECT_EQ(surface_.status(), shell::kExpiredMessage);
    EXPECT_TRUE(surface_.playVisible());

    // No first installation either.
    std::filesystem::remove_all(pathFromUtf8(installPath_));
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), shell::kExpiredMessage);
    EXPECT_FALSE(existsInstalled("bin/client.exe"));
    EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));
}

}  // namespace
}  // namespace quivex::testing
