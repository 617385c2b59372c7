// A launcher built with release keys: signed releases install, update and
// repair; any document that is not signed as it stands is refused before
// anything is fetched, and the installation stays as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "release_fixture.h"
#include "service/fetch.h"
#include "shell/install_job.h"
#include "shell/startup_check.h"
#include "shell/update_button.h"
#include "store/release_serials.h"

namespace quivex::testing {
namespace {

class SignedRelease : public ReleaseTest {
protected:
    void SetUp() override {
        ReleaseTest::SetUp();
        trustOnly({key_.publicKey()});
    }

public:
    using ReleaseTest::published;
    using ReleaseTest::publishFile;

protected:
    void expectStillVersion1() const {
        EXPECT_EQ(installed("bin/client.exe"), "client v1");
        EXPECT_EQ(installed("version.txt"), "1.0.0\n");
        EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));
    }
    void expectRefused() const {
        EXPECT_EQ(surface_.status(), shell::kNotSignedMessage);
        EXPECT_FALSE(surface_.updateVisible());
        EXPECT_FALSE(surface_.progressVisible());
    }

    const signing::SecretKey key_ = signing::generateSecretKey();
    const signing::SecretKey otherKey_ = signing::generateSecretKey();
};

TEST_F(SignedRelease, InstallsUpdatesAndRepairs) {
    ASSERT_TRUE(std::filesystem::remove(pathFromUtf8(installPath_)));
    const std::string client = makeClient("v1");
    signReleasesWith(key_, 10);
    publish(client, "1.0.0");
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), "Instalação concluída! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v1");
    EXPECT_EQ(store::acceptedSerial(installPath_, "version.json"), 10u);
    EXPECT_EQ(store::acceptedSerial(installPath_, "manifest.json"), 10u);

    write(platform::joinPath(client, "bin/client.exe"), "client v2");
    signReleasesWith(key_, 11);
    publish(client, "2.0.0", "novidades");
    shell::startupCheck(context_);
    ASSERT_TRUE(surface_.updateVisible());
    EXPECT_EQ(surface_.status(), "Nova versão disponível: v1.0.0 \xE2\x86\x92 v2.0.0  \xE2\x80\x94  novidades");
    ASSERT_TRUE(surface_.tapUpdateButton());
    EXPECT_EQ(surface_.status(), "Atualizado para v2.0.0! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v2");
    EXPECT_EQ(store::acceptedSerial(installPath_, "version.json"), 11u);

    write(platform::joinPath(installPath_, "assets/items.otb"), "damaged");
    shell::startupCheck(context_);
    ASSERT_TRUE(surface_.updateVisible());
    EXPECT_EQ(surface_.updateLabel(), shell::kRepairLabel);
    ASSERT_TRUE(surface_.tapUpdateButton());
    EXPECT_EQ(installed("assets/items.otb"), "items");
}

class RefusedRelease : public SignedRelease {
public:
    // What a tampering case may do to the published release.
    void replace(const std::string& relative, const std::string& from, const std::string& to) {
        std::string text = published(relative);
        ASSERT_NE(text.find(from), std::string::npos) << from;
        text.replace(text.find(from), from.size(), to);
        publishFile(relative, text);
    }
    void resign(const std::string& document, bool otherKey, std::uint64_t serial) {
        ASSERT_FALSE(tool::signPublishedDocument(downloads_, document, {otherKey ? &otherKey_ : &key_}, serial));
    }
    void copyFile(const std::string& from, const std::string& to) { publishFile(to, published(from)); }
    void removeFile(const std::string& relative) {
        EXPECT_FALSE(platform::removeFile(platform::joinPath(downloads_, relative)));
    }
    void cutEnd(const std::string& relative, std::size_t bytes) {
        const std::string text = published(relative);
        publishFile(relative, text.substr(0, text.size() - bytes));
    }

protected:
    // Version 1 installed and its release (serial 10) accepted; version 2
    // published as serial 11, then changed by `tamper`.
    void prepare(const std::function<void(RefusedRelease&)>& tamper) {
        const std::string client = makeClient("v1");
        installDirectly(client, "1.0.0");
        signReleasesWith(key_, 10);
        publish(client, "1.0.0");
        shell::startupCheck(context_);
        ASSERT_EQ(surface_.status(), "Client atualizado  (v1.0.0)");

        write(platform::joinPath(client, "bin/client.exe"), "client v2");
        signReleasesWith(key_, 11);
        publish(client, "2.0.0");
        tamper(*this);
    }
};

// Each way the server (or anyone between) can change a signed release.
const struct {
    const char* name;
    std::function<void(RefusedRelease&)> apply;
} kTamperings[] = {
    {"version changed after signing", [](RefusedRelease& r) { r.replace("version.json", "2.0.0", "2.0.1"); }},
    {"manifest changed after signing", [](RefusedRelease& r) { r.replace("manifest.json", "\"size\": 9", "\"size\": 8"); }},
    {"version signed by another key", [](RefusedRelease& r) { r.resign("version.json", true, 11); }},
    {"manifest signed by another key", [](RefusedRelease& r) { r.resign("manifest.json", true, 11); }},
    {"the manifest's signature on the version",
     [](RefusedRelease& r) { r.copyFile("manifest.json.minisig", "version.json.minisig"); }},
    {"version signature missing", [](RefusedRelease& r) { r.removeFile("version.json.minisig"); }},
    {"manifest signature missing", [](RefusedRelease& r) { r.removeFile("manifest.json.minisig"); }},
    {"signed again with an older serial",
     [](RefusedRelease& r) {
         r.resign("version.json", false, 9);
         r.resign("manifest.json", false, 9);
     }},
    {"signature truncated", [](RefusedRelease& r) { r.cutEnd("version.json.minisig", 20); }},
    {"signature malformed",
     [](RefusedRelease& r) { r.publishFile("manifest.json.minisig", "untrusted comment: x\nnot base64\n"); }},
};

TEST_F(RefusedRelease, NothingChangesAndNoUpdateIsOffered) {
    for (const auto& tampering : kTamperings) {
        SCOPED_TRACE(tampering.name);
        // A fresh installation per case: no serial accepted in an earlier one.
        std::filesystem::remove_all(pathFromUtf8(installPath_));
        prepare(tampering.apply);
        shell::startupCheck(context_);
        expectRefused();
        EXPECT_TRUE(surface_.playVisible());
        expectStillVersion1();

        // The job refuses too, whoever starts it.
        shell::doDownloadAndInstall(context_, packageUrl(), "2.0.0", true);
        expectRefused();
        EXPECT_TRUE(surface_.playVisible());
        expectStillVersion1();
    }
}

TEST_F(RefusedRelease, FirstInstallationInstallsNothing) {
    signReleasesWith(key_, 1);
    publish(makeClient("v1"), "1.0.0");
    resign("version.json", true, 1);
    shell::startupCheck(context_);
    expectRefused();
    EXPECT_FALSE(surface_.playVisible());
    EXPECT_FALSE(existsInstalled("bin/client.exe"));
    EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));

    // Signed, but the manifest is not: still nothing.
    resign("version.json", false, 1);
    replace("manifest.json", "\"size\": 9", "\"size\": 8");
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);
    expectRefused();
    EXPECT_FALSE(existsInstalled("bin/client.exe"));
    EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));
}

TEST_F(SignedRelease, EitherOfTwoKeysIsAccepted) {
    trustOnly({otherKey_.publicKey(), key_.publicKey()});
    ASSERT_TRUE(std::filesystem::remove(pathFromUtf8(installPath_)));
    const std::string client = makeClient("v1");
    signReleasesWith(key_, 1);
    publish(client, "1.0.0");
    shell::startupCheck(context_);
    EXPECT_EQ(installed("bin/client.exe"), "client v1");

    write(platform::joinPath(client, "bin/client.exe"), "client v2");
    signReleasesWith(otherKey_, 2);
    publish(client, "2.0.0");
    shell::startupCheck(context_);
    ASSERT_TRUE(surface_.tapUpdateButton());
    EXPECT_EQ(installed("bin/client.exe"), "client v2");
}

TEST_F(SignedRelease, TheOperatorRollsBackWithANewSerial) {
    const std::string client = makeClient("v1");
    installDirectly(client, "2.0.0");
    signReleasesWith(key_, 20);
    publish(client, "2.0.0");
    shell::startupCheck(context_);
    ASSERT_EQ(store::acceptedSerial(installPath_, "version.json"), 20u);

    // Version 1 again, signed as release 21: an update like any other.
    signReleasesWith(key_, 21);
    publish(client, "1.0.0");
    shell::startupCheck(context_);
    ASSERT_TRUE(surface_.tapUpdateButton());
    EXPECT_EQ(installed("version.txt"), "1.0.0");
}

// Rotation: the client documents of the first new-key release are signed by
// the new key alone, the launcher document by the old and the new one. A
// player whose launcher trusts only the old key, and who never started the
// two-key launcher, is refused the client but follows the launcher document to
// the launcher that trusts both keys, which then installs the new client.
TEST_F(SignedRelease, AStragglerOnTheOldKeyReachesTheNewLauncherAndTheNewClient) {
    const signing::SecretKey& oldKey = key_;
    const signing::SecretKey& newKey = otherKey_;
    const std::string client = makeClient("v1");
    installDirectly(client, "1.0.0");
    trustOnly({oldKey.publicKey()});

    const std::string twoKeyLauncher = platform::joinPath(work_.path(), "Quivex-Launcher.exe");
    write(twoKeyLauncher, "launcher trusting the old and the new key");
    write(platform::joinPath(client, "bin/client.exe"), "client v2");
    tool::ReleaseInput input{client, "2.0.0", downloads_, packageUrl(), "", twoKeyLauncher, {&newKey}, 30};
    ASSERT_FALSE(tool::publishRelease(input));
    ASSERT_FALSE(tool::signPublishedDocument(downloads_, "launcher/launcher.json", {&oldKey, &newKey}, 30));

    // The old launcher: the client release is not for it, its successor is.
    const auto version = service::getRemoteVersion();
    ASSERT_FALSE(version);
    EXPECT_TRUE(version.error().isNotSigned());
    const auto successor = service::getRemoteLauncherInfo();
    ASSERT_TRUE(successor) << successor.error().message;
    EXPECT_EQ(successor->Hash, *store::hashFileSHA256(twoKeyLauncher));

    // The successor it hands over to (tests/maintenance/self_update_test follows a
    // two-key document to the hand-over) trusts both keys and installs the new
    // client. It is the current launcher: this test program stands in for it.
    ASSERT_FALSE(platform::removeFile(platform::joinPath(downloads_, "launcher/launcher.json")));
    trustOnly({oldKey.publicKey(), newKey.publicKey()});
    shell::startupCheck(context_);
    ASSERT_TRUE(surface_.tapUpdateButton());
    EXPECT_EQ(installed("bin/client.exe"), "client v2");
    EXPECT_EQ(installed("version.txt"), "2.0.0");
}

TEST_F(SignedRelease, LauncherDocumentIsCheckedLikeTheOthers) {
    const std::string launcher = platform::joinPath(work_.path(), "Quivex-Launcher.exe");
    write(launcher, "successor launcher");
    tool::ReleaseInput input{makeClient("v1"), "1.0.0", downloads_, packageUrl(), "", launcher, {&key_}, 5};
    ASSERT_FALSE(tool::publishRelease(input));
    const auto accepted = service::getRemoteLauncherInfo();
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(accepted->Hash, *store::hashFileSHA256(launcher));

    publishFile("launcher/launcher.json.minisig", published("version.json.minisig"));
    const auto moved = service::getRemoteLauncherInfo();
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().isNotSigned());
}

// A build without keys reads the documents as it always did, signatures or not.
TEST_F(ReleaseTest, BuildWithoutKeysIgnoresSignatures) {
    ASSERT_FALSE(service::releaseTrust().signaturesRequired);
    ASSERT_TRUE(std::filesystem::remove(pathFromUtf8(installPath_)));
    const signing::SecretKey key = signing::generateSecretKey();
    signReleasesWith(key, 1);
    publish(makeClient("v1"), "1.0.0");
    publishFile("version.json.minisig", "garbage");
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), "Instalação concluída! Pronto para jogar.");
    EXPECT_FALSE(existsInstalled("release-serials.txt"));
}

}  // namespace
}  // namespace quivex::testing
