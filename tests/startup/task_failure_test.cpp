// Exceptions that escape the startup check or the install job end in a status
// message with usable buttons, never in the end of the launcher.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "release_fixture.h"
#include "shell/background_task.h"
#include "shell/shell_tasks.h"
#include "shell/startup_check.h"
#include "support/no_threads.h"
#include "support/task_threads.h"

namespace quivex::testing {
namespace {

// The accented letter is written as its two UTF-8 bytes, so the text does not depend on the source
// file's encoding. The second escape ends at the "r", which is no hex digit. Status lines show
// this text for std::bad_alloc.
constexpr const char* kNoMemory = "mem\xC3\xB3ria insuficiente";

// A surface whose chosen operations throw, as a drawing or an allocation that
// fails in the middle of a task would.
class FailingSurface : public FakeSurface {
public:
    // Compared with the whole message, so a test picks the exact step at which the task breaks.
    std::string failOnStatus;       // setStatus with this text throws
    bool failOnProgress = false;    // updateProgress throws
    void setStatus(const std::string& msg) override {
        // Thrown before the base class is called, so the fake does not record the refused message.
        if (msg == failOnStatus) throw std::runtime_error("status line unavailable");
        FakeSurface::setStatus(msg);
    }
    void updateProgress(double pct, double downloaded, double total) override {
        if (failOnProgress) throw std::bad_alloc();
        FakeSurface::updateProgress(pct, downloaded, total);
    }
};

class TaskFailure : public ReleaseTest {
protected:
    // The surface is swapped after the base setup, so nothing assigned there can replace the
    // failing one.
    void SetUp() override {
        ReleaseTest::SetUp();
        context_.surface = &failing_;
    }
    // Threads are joined first, because a task still running could use the context and the surface
    // while the base class tears down.
    void TearDown() override {
        threads_.joinAll();
        ReleaseTest::TearDown();
    }
    FailingSurface failing_;
    TaskThreads threads_;
};

// The job is started without a join and its outcome is read at once, so this test relies on the
// job having finished when the call returns.
TEST_F(TaskFailure, ProgressThatThrowsInsideTheDownloadEndsInARepairOffer) {
    publish(makeClient("v1"), "1.0.0");
    failing_.failOnProgress = true;
    // Spread over a second, so progress is reported while curl is receiving.
    shell::startInstallJob(context_, packageUrlWith("/trickle/1"), "1.0.0", false);

    EXPECT_EQ(failing_.status(), std::string("Erro inesperado: ") + kNoMemory + ". Clique em Reparar.");
    EXPECT_FALSE(failing_.progressVisible());
    EXPECT_TRUE(failing_.updateVisible());
    EXPECT_EQ(failing_.updateLabel(), "  REPARAR  ");
    EXPECT_FALSE(failing_.playVisible()) << "no client installed yet";
    EXPECT_FALSE(existsInstalled("bin/client.exe"));
    // A failed first install must not leave a version behind, or the folder would claim a release
    // it does not hold.
    EXPECT_EQ(installed("version.txt"), "<absent>");

    // With the fault gone, the offered button has to complete the same install, which shows that
    // the failed attempt left nothing blocking it.
    failing_.failOnProgress = false;
    ASSERT_TRUE(failing_.tapUpdateButton());
    EXPECT_EQ(failing_.status(), "Atualizado para v1.0.0! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v1");
    EXPECT_TRUE(failing_.playVisible());
}

TEST_F(TaskFailure, StartupCheckThatThrowsStillLetsAnInstalledClientPlay) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    failing_.failOnStatus = "Verificando integridade dos arquivos...";
    shell::startStartupCheck(context_);
    EXPECT_EQ(failing_.status(), "Erro inesperado: status line unavailable. Reinicie o launcher.");
    EXPECT_TRUE(failing_.playVisible());
    EXPECT_FALSE(failing_.updateVisible());

    // A new surface carries no button state over from the first run, so a hidden play button here
    // is the result of this check alone.
    FailingSurface fresh;
    fresh.failOnStatus = "Conectando ao servidor...";
    context_.surface = &fresh;
    ASSERT_FALSE(platform::removeFile(platform::joinPath(installPath_, "bin/client.exe")));
    shell::startStartupCheck(context_);
    EXPECT_EQ(fresh.status(), "Erro inesperado: status line unavailable. Reinicie o launcher.");
    EXPECT_FALSE(fresh.playVisible()) << "nothing to play";
}

TEST_F(TaskFailure, UpdateTapWithoutAThreadToRunOnKeepsTheButtonsUsable) {
    if (!testing::kCanRefuseThreads) GTEST_SKIP() << "no way here to make thread creation fail";
    const std::string client = makeClient("v1");
    installDirectly(client, "1.0.0");
    publish(makeClient("v2"), "2.0.0");
    // From here on jobs run on real threads, so a refusal to create one reaches the code that
    // starts the install.
    context_.runInBackground = threads_.starter();
    shell::startupCheck(context_);
    ASSERT_TRUE(failing_.updateVisible());
    {
        // The refusal lasts only for this scope. The tap still counts as accepted, and the failure
        // shows in the status instead.
        NoThreadsToBeHad noThreads;
        ASSERT_TRUE(failing_.tapUpdateButton());
    }
    // This rfind call is a starts-with test. The rest of the message comes from the failed thread
    // creation, so only the prefix is fixed.
    EXPECT_EQ(failing_.status().rfind("Erro inesperado: ", 0), 0u) << failing_.status();
    EXPECT_TRUE(failing_.updateVisible());
    EXPECT_EQ(failing_.updateLabel(), "  REPARAR  ");
    EXPECT_TRUE(failing_.playVisible()) << "the installed client is untouched";
    EXPECT_EQ(installed("bin/client.exe"), "client v1");

    // Threads are back: the same button now installs the update.
    ASSERT_TRUE(failing_.tapUpdateButton());
    // The install now runs on another thread, so its status and files may be read only after the
    // join.
    threads_.joinAll();
    EXPECT_EQ(failing_.status(), "Atualizado para v2.0.0! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v2");
}

}  // namespace
}  // namespace quivex::testing
