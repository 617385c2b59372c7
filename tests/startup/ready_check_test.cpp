// A ready installation whose files the records vouch for shows JOGAR without
// reading them; the full check follows in the background and still finds what
// the records could not see.
#include <gtest/gtest.h>

#include <cinttypes>
#include <deque>
#include <filesystem>

#include "release_fixture.h"
#include "shell/startup_check.h"
#include "store/file_hash.h"
#include "store/known_digests.h"

namespace quivex::testing {
namespace {

class ReadyCheck : public ReleaseTest {
protected:
    void SetUp() override {
        ReleaseTest::SetUp();
        // A first installation through the job leaves the records of what it wrote.
        ASSERT_TRUE(std::filesystem::remove(pathFromUtf8(installPath_)));
        publish(makeClient("v1"), "1.0.0");
        shell::startupCheck(context_);
        ASSERT_EQ(surface_.status(), "Instalação concluída! Pronto para jogar.");
        context_.surface = &next_;
        // Background tasks wait until the test runs them.
        context_.runInBackground = [this](std::function<void()> task) {
            pending_.push_back(std::move(task));
        };
    }

    void runPending() {
        while (!pending_.empty()) {
            auto task = std::move(pending_.front());
            pending_.pop_front();
            task();
        }
    }

    // Damage the records cannot see (a bad sector, a tool that restores the
    // change time): the file's content changes, its record still vouches.
    void damageUnseen(const std::string& relative, const std::string& content) {
        const std::string path = platform::joinPath(installPath_, relative);
        write(path, content);
        const auto status = platform::fileStatus(path);
        ASSERT_TRUE(status.ok());
        const auto manifest = documents::parseManifest(
            *platform::readWholeFile(platform::joinPath(downloads_, "manifest.json")));
        ASSERT_TRUE(manifest.ok());
        std::string digest;
        for (const auto& entry : manifest->Entries)
            if (entry.Path == relative) digest = entry.Hash;
        char line[256];
        std::snprintf(
            line, sizeof line, "quivex-known-digests 1 %" PRId64 "\n%s %" PRIu64 " %" PRIu64 " %" PRId64 " ",
            status->changeTime + 1, digest.c_str(), status->size, status->identity, status->changeTime);
        write(platform::joinPath(installPath_, store::kKnownDigestsFileName), line + relative + "\n");
    }

    FakeSurface next_;
    std::deque<std::function<void()>> pending_;
};

TEST_F(ReadyCheck, VouchedFilesShowReadyAtOnceAndTheFullCheckFollows) {
    shell::startupCheck(context_);
    EXPECT_EQ(next_.status(), "Client atualizado  (v1.0.0)");
    EXPECT_TRUE(next_.playVisible());
    ASSERT_EQ(pending_.size(), 1u);
    runPending();
    EXPECT_EQ(next_.status(), "Client atualizado  (v1.0.0)");
    EXPECT_FALSE(next_.updateVisible());
    EXPECT_TRUE(existsInstalled(store::kKnownDigestsFileName));
}

TEST_F(ReadyCheck, DamageTheRecordsMissIsOfferedForRepairAndTheRepairStands) {
    damageUnseen("data/config.lua", "gifnoc");  // same size
    shell::startupCheck(context_);
    ASSERT_EQ(next_.status(), "Client atualizado  (v1.0.0)");
    runPending();

    EXPECT_EQ(next_.status(),
              "Arquivos corrompidos (1): data/config.lua (hash mismatch). Clique em Reparar.");
    EXPECT_EQ(next_.updateLabel(), "  REPARAR  ");
    EXPECT_TRUE(next_.updateVisible());
    EXPECT_TRUE(next_.playVisible());
    // Forgotten before the offer, so the repair's own records are the ones kept.
    EXPECT_FALSE(existsInstalled(store::kKnownDigestsFileName));

    ASSERT_TRUE(next_.tapUpdateButton());
    runPending();  // the repair job
    EXPECT_EQ(next_.status(), "Atualizado para v1.0.0! Pronto para jogar.");
    EXPECT_EQ(installed("data/config.lua"), "config");
    EXPECT_TRUE(existsInstalled(store::kKnownDigestsFileName));
}

TEST_F(ReadyCheck, AFindingAfterTheClientStartedChangesNothing) {
    damageUnseen("data/config.lua", "gifnoc");
    shell::startupCheck(context_);
    context_.play->play([&] {
        next_.setStatus("Iniciando Quivex...");
        return true;
    });
    runPending();
    EXPECT_EQ(next_.status(), "Iniciando Quivex...");
    EXPECT_FALSE(next_.updateVisible());
}

TEST_F(ReadyCheck, AClientThatFailedToStartStillGetsTheOffer) {
    damageUnseen("data/config.lua", "gifnoc");
    shell::startupCheck(context_);
    context_.play->play([] { return false; });
    runPending();
    EXPECT_TRUE(next_.updateVisible());
}

TEST_F(ReadyCheck, AFileRewrittenInPlaceIsReadBeforeJogar) {
    write(platform::joinPath(installPath_, "data/config.lua"), "gifnoc");
    shell::startupCheck(context_);
    EXPECT_EQ(next_.status(),
              "Arquivos corrompidos (1): data/config.lua (hash mismatch). Clique em Reparar.");
    EXPECT_TRUE(pending_.empty());
}

TEST_F(ReadyCheck, OfflineFollowsTheSameRule) {
    shell::startupCheck(context_);  // online once: keeps the manifest copy
    runPending();
    damageUnseen("data/config.lua", "gifnoc");
    goOffline();
    shell::startupCheck(context_);
    EXPECT_EQ(next_.status(), "Client OK (modo offline)  v1.0.0");
    runPending();
    EXPECT_EQ(next_.status(), "Arquivos corrompidos (1 faltando). Sem conexão para reparar.");
    EXPECT_FALSE(next_.updateVisible());
    EXPECT_TRUE(next_.playVisible());
}

// Records learned against a manifest stand in for it before play: a start at
// an unchanged release parses no manifest on the way to JOGAR, yet still
// misses no file, and the full check after it reads the kept copy.
TEST_F(ReadyCheck, RecordsCheckedAgainstAManifestStandInForItBeforePlay) {
    const std::string client = makeClient("v1");
    write(platform::joinPath(client, "bin/lua51.dll"), "lua");  // looked for, never read
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    (void)platform::removeFile(platform::joinPath(installPath_, store::kKnownDigestsFileName));
    const std::string digest = store::sha256Text(published("manifest.json"));
    const auto covered = [&] { return store::KnownDigests::load(installPath_).coveredManifest(); };
    const auto start = [&] {
        shell::startupCheck(context_);
        const std::string before = next_.status();
        runPending();
        return before + " | " + next_.status();
    };
    EXPECT_EQ(start(), "Client atualizado  (v1.0.0) | Client atualizado  (v1.0.0)");
    EXPECT_EQ(covered(), digest);
    EXPECT_EQ(start(), "Client atualizado  (v1.0.0) | Client atualizado  (v1.0.0)");
    EXPECT_EQ(covered(), digest);

    // Records that claim the manifest yet lack an entry: the check before play
    // cannot see that file, the full check against the kept copy does.
    const std::string recordsPath = platform::joinPath(installPath_, store::kKnownDigestsFileName);
    std::string records = *platform::readWholeFile(recordsPath);
    const std::size_t line = records.find(" data/config.lua\n");
    ASSERT_NE(line, std::string::npos);
    records.erase(records.rfind('\n', line) + 1, records.find('\n', line) - records.rfind('\n', line));
    write(recordsPath, records);
    write(platform::joinPath(installPath_, "data/config.lua"), "gifnoc");
    EXPECT_EQ(start(), "Client atualizado  (v1.0.0) | "
                       "Arquivos corrompidos (1): data/config.lua (hash mismatch). Clique em Reparar.");
    write(platform::joinPath(installPath_, "data/config.lua"), "config");
    EXPECT_EQ(start(), "Client atualizado  (v1.0.0) | Client atualizado  (v1.0.0)");
    EXPECT_EQ(covered(), digest);

    // A file only looked for, and one read, are both missed when gone.
    for (const char* gone : {"bin/lua51.dll", "assets/items.otb"}) {
        SCOPED_TRACE(gone);
        const std::string path = platform::joinPath(installPath_, gone);
        const std::string content = *platform::readWholeFile(path);
        ASSERT_FALSE(platform::removeFile(path));
        EXPECT_EQ(start(), "Arquivos corrompidos (1): " + std::string(gone) + " (missing). Clique em Reparar. | " +
                               "Arquivos corrompidos (1): " + gone + " (missing). Clique em Reparar.");
        write(path, content);
        EXPECT_EQ(start(), "Client atualizado  (v1.0.0) | Client atualizado  (v1.0.0)");
    }
}

}  // namespace
}  // namespace quivex::testing
