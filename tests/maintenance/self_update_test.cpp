// checkLauncherUpdate against a real HTTPS update server on loopback. This
// test program is the running launcher: publishing its own digest makes it
// current, any other digest makes it download the successor.

#include "maintenance/self_update.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "maintenance/hand_over_script.h"
#include "maintenance/running_launcher.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "server/test_server.h"
#include "service/release_trust.h"
#include "service/service_settings.h"
#include "signing/release_signature.h"
#include "store/file_hash.h"
#include "support.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

using namespace quivex::maintenance;
using quivex::platform::joinPath;
using quivex::testing::contentOf;
using quivex::testing::exists;
using quivex::testing::namesIn;
using quivex::testing::TempDir;

namespace {

std::string digestOf(const std::string &path) {
    auto digest = quivex::store::hashFileSHA256(path);
    EXPECT_TRUE(digest.ok()) << path;
    return digest ? *digest : "";
}

// The stand-in launchers, built with the tests.
std::string oldLauncher() { return quivex::testing::builtProgram(QUIVEX_FAKE_OLD_LAUNCHER); }
std::string successor() { return quivex::testing::builtProgram(QUIVEX_FAKE_SUCCESSOR); }

std::string launcherDocument(const std::string &hash) {
    return R"({"version":"1.4.5","hash":")" + hash + R"(","size":1})";
}

class SelfUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree_ = std::make_unique<TempDir>();
        server_ = std::make_unique<quivex::testing::TestServer>(tree_->path());
    }
    static void TearDownTestSuite() {
        server_.reset();
        tree_.reset();
    }

    void SetUp() override {
        successorBytes_ = contentOf(successor());
        successorDigest_ = digestOf(successor());
        auto running = runningLauncherPath();
        ASSERT_TRUE(running.ok());
        runningDigest_ = digestOf(*running);
        ASSERT_NE(runningDigest_, successorDigest_);
    }
    void TearDown() override { quivex::service::setServiceEndpoint(original_); }

    // Publishes, under the folder `site` of the served tree, a launcher
    // document with `hash` and, unless empty, `executable` as the launcher.
    static void publish(const std::string &site, const std::string &hash, const std::string &executable) {
        const std::string folder = joinPath(tree_->path(), site + "/downloads/launcher");
        ASSERT_FALSE(quivex::platform::createDirectories(folder));
        ASSERT_FALSE(quivex::platform::writeWholeFile(joinPath(folder, "launcher.json"),
                                                      launcherDocument(hash), 0644));
        if (!executable.empty()) {
            ASSERT_FALSE(
                quivex::platform::writeWholeFile(joinPath(folder, "Quivex-Launcher.exe"), executable, 0644));
        }
    }

    // The service's base URL becomes the server followed by `prefix`.
    static void useSite(const std::string &prefix) {
        quivex::service::setServiceEndpoint({server_->url(prefix), server_->caFile()});
    }

    // An installation folder holding an older launcher.
    std::string installWithOldLauncher(const std::string &name) {
        const std::string installPath = joinPath(install_.path(), name);
        EXPECT_FALSE(quivex::platform::createDirectories(installPath));
        EXPECT_FALSE(quivex::platform::writeWholeFile(joinPath(installPath, "Quivex-Launcher.exe"),
                                                      contentOf(oldLauncher()), 0755));
        return installPath;
    }

    bool check(const std::string &installPath) {
        return checkLauncherUpdate(installPath,
                                   [this](const std::string &message) { statuses_.push_back(message); });
    }

    static inline std::unique_ptr<TempDir> tree_;
    static inline std::unique_ptr<quivex::testing::TestServer> server_;
    const quivex::service::ServiceEndpoint original_ = quivex::service::serviceEndpoint();
    TempDir install_;
    std::string successorBytes_;
    std::string successorDigest_;
    std::string runningDigest_;
    std::vector<std::string> statuses_;
};

const std::vector<std::string> kUpdating = {"Atualizando launcher..."};

}  // namespace

TEST_F(SelfUpdate, CurrentLauncherFetchesOnlyTheDocument) {
    publish("current", runningDigest_, "");
    useSite("/current");
    const std::string installPath = installWithOldLauncher("Quivex");
    EXPECT_FALSE(check(installPath));
    EXPECT_TRUE(statuses_.empty());
    EXPECT_EQ(namesIn(installPath), std::vector<std::string>{"Quivex-Launcher.exe"});
}

TEST_F(SelfUpdate, NoDocumentMeansNoUpdate) {
    const std::string installPath = installWithOldLauncher("Quivex");
    useSite("/nothing-published");  // an HTML 404 page in place of the document
    EXPECT_FALSE(check(installPath));
    quivex::service::setServiceEndpoint({"https://127.0.0.1:1", server_->caFile()});
    EXPECT_FALSE(check(installPath));
    EXPECT_TRUE(statuses_.empty());
    EXPECT_EQ(namesIn(installPath), std::vector<std::string>{"Quivex-Launcher.exe"});
}

TEST_F(SelfUpdate, RejectedSuccessorsLeaveNothingBehind) {
    std::string upper = successorDigest_;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char *name;
        std::string hash;
        bool servesExecutable;
        const char *fault;  // fault mode of the server, before the site
    } cases[] = {
        {"error-page", successorDigest_, false, ""},
        {"upper-case", upper, true, ""},
        {"blanks", " " + successorDigest_ + " ", true, ""},
        {"trailing-newline", successorDigest_ + "\\n", true, ""},
        {"empty-hash", "", true, ""},
        {"cut-short", successorDigest_, true, "/truncate/4096"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        statuses_.clear();
        publish(c.name, c.hash, c.servesExecutable ? successorBytes_ : "");
        useSite(std::string(c.fault) + "/" + c.name);
        const std::string installPath = installWithOldLauncher(c.name);
        EXPECT_FALSE(check(installPath));
        EXPECT_EQ(statuses_, kUpdating);
        EXPECT_EQ(namesIn(installPath), std::vector<std::string>{"Quivex-Launcher.exe"});
        EXPECT_EQ(contentOf(joinPath(installPath, "Quivex-Launcher.exe")),
                  contentOf(oldLauncher()));
    }
}

TEST_F(SelfUpdate, InstallationFolderNotYetCreated) {
    publish("first-run", successorDigest_, successorBytes_);
    useSite("/first-run");
    const std::string installPath = joinPath(install_.path(), "Documents/Quivex");
    EXPECT_FALSE(check(installPath));
    EXPECT_EQ(statuses_, kUpdating);
    EXPECT_FALSE(exists(joinPath(install_.path(), "Documents")));
}

TEST_F(SelfUpdate, NoInterpreterMeansNoHandOver) {
    publish("no-interpreter", successorDigest_, successorBytes_);
    useSite("/no-interpreter");
    const std::string installPath = installWithOldLauncher("Quivex");
    TempDir emptyBin;
    quivex::testing::ScopedEnv path("PATH", emptyBin.path());
    EXPECT_FALSE(check(installPath));
    EXPECT_EQ(statuses_, kUpdating);
    EXPECT_EQ(namesIn(installPath), std::vector<std::string>{"Quivex-Launcher.exe"});
}

// The whole hand-over for real (on Windows through the real cmd), in a
// folder whose name trips up naive quoting: the verified successor replaces
// the installed launcher (not this running program) and starts, removing the
// leftovers of the hand-over as every launcher does at its start, and the
// script removes itself.
TEST_F(SelfUpdate, NewerLauncherIsDownloadedVerifiedAndHandedOverTo) {
    publish("newer", successorDigest_, successorBytes_);
    useSite("/newer");
#ifdef _WIN32
    // No "%": Wine's cmd expands percent signs again inside the result of
    // %~dp0, which Windows' cmd does not.
    const std::string installPath = installWithOldLauncher("Jo\xC3\xA3o O'Neil & (co)");
#else
    const std::string installPath = installWithOldLauncher("Jo\xC3\xA3o O'Neil 50% & (co)");
#endif
    const std::string launcher = joinPath(installPath, "Quivex-Launcher.exe");
    // Only the successor's start removes this one.
    ASSERT_FALSE(quivex::platform::writeWholeFile(launcher + ".old", "from an earlier hand-over", 0644));

    ASSERT_TRUE(check(installPath));
    EXPECT_EQ(statuses_, kUpdating);
    const std::string marker = joinPath(installPath, "successor-ran");
    const std::string script = joinPath(installPath, nativeHandOverScript().fileName);
    // The script's pauses and its interpreter's start take seconds, more on a loaded machine.
    ASSERT_TRUE(quivex::testing::waitUntil([&] { return exists(marker) && !exists(script); },
                                           std::chrono::seconds(120)))
        << "left: " << ::testing::PrintToString(namesIn(installPath));
    EXPECT_EQ(contentOf(marker), launcher);
    EXPECT_EQ(contentOf(launcher), successorBytes_);
    EXPECT_EQ(namesIn(installPath), (std::vector<std::string>{"Quivex-Launcher.exe", "successor-ran"}));
    EXPECT_EQ(digestOf(*runningLauncherPath()), runningDigest_);
}

// A launcher built with release keys: the successor is fetched only on a
// launcher document signed as such by one of them.
class SignedSelfUpdate : public SelfUpdate {
protected:
    void SetUp() override {
        SelfUpdate::SetUp();
        quivex::service::setReleaseTrust({true, {key_.publicKey()}, ""});
    }
    void TearDown() override {
        quivex::service::setReleaseTrust(originalTrust_);
        SelfUpdate::TearDown();
    }
    // Signs the site's launcher document as `document` with `key`.
    static void sign(const std::string &site, const quivex::signing::SecretKey &key, const std::string &document) {
        sign(site, {&key}, document);
    }
    // A signature by each key, one after another.
    static void sign(const std::string &site, const std::vector<const quivex::signing::SecretKey *> &keys,
                     const std::string &document) {
        const std::string path = joinPath(tree_->path(), site + "/downloads/launcher/launcher.json");
        const std::string signature =
            quivex::signing::signReleaseDocument(keys, document, contentOf(path), 1);
        ASSERT_FALSE(quivex::platform::writeWholeFile(path + ".minisig", signature, 0644));
    }

    const quivex::signing::SecretKey key_ = quivex::signing::generateSecretKey();
    const quivex::service::ReleaseTrust originalTrust_ = quivex::service::releaseTrust();
};

TEST_F(SignedSelfUpdate, UnsignedSuccessorsAreNeitherFetchedNorRun) {
    const quivex::signing::SecretKey otherKey = quivex::signing::generateSecretKey();
    const struct {
        const char *name;
        std::function<void(const std::string &site)> sign;
    } cases[] = {
        {"unsigned", [](const std::string &) {}},
        {"other-key", [&](const std::string &site) { sign(site, otherKey, "launcher/launcher.json"); }},
        {"moved", [&](const std::string &site) { sign(site, key_, "version.json"); }},
        {"changed-after-signing",
         [&](const std::string &site) {
             sign(site, key_, "launcher/launcher.json");
             const std::string path = joinPath(tree_->path(), site + "/downloads/launcher/launcher.json");
             ASSERT_FALSE(quivex::platform::writeWholeFile(path, contentOf(path) + " ", 0644));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string site = std::string("signed-") + c.name;
        publish(site, successorDigest_, successorBytes_);
        c.sign(site);
        useSite("/" + site);
        const std::string installPath = installWithOldLauncher(c.name);
        EXPECT_FALSE(check(installPath));
        EXPECT_TRUE(statuses_.empty());
        EXPECT_EQ(namesIn(installPath), std::vector<std::string>{"Quivex-Launcher.exe"});
    }
}

TEST_F(SignedSelfUpdate, SignedSuccessorIsHandedOverTo) {
    // While keys rotate the document is signed by a new key too; this launcher knows only the old one.
    const quivex::signing::SecretKey newKey = quivex::signing::generateSecretKey();
    publish("signed", successorDigest_, successorBytes_);
    sign("signed", {&newKey, &key_}, "launcher/launcher.json");
    useSite("/signed");
    const std::string installPath = installWithOldLauncher("Quivex");
    ASSERT_TRUE(check(installPath));
    EXPECT_EQ(statuses_, kUpdating);
    const std::string launcher = joinPath(installPath, "Quivex-Launcher.exe");
    ASSERT_TRUE(quivex::testing::waitUntil([&] {
            return exists(joinPath(installPath, "successor-ran")) &&
                   !exists(joinPath(installPath, nativeHandOverScript().fileName));
        },
        std::chrono::seconds(120)))
        << "left: " << ::testing::PrintToString(namesIn(installPath));
    EXPECT_EQ(contentOf(launcher), successorBytes_);
}
