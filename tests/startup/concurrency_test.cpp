// The window's state model shared by the GUI thread and the background tasks,
// each on a real thread as in the launcher: the GUI thread draws from
// snapshots and taps what it drew while the tasks run. Meant to be run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>

#include "release_fixture.h"
#include "shell/band_layout.h"
#include "shell/shell_tasks.h"
#include "shell/startup_check.h"
#include "shell/surface_model.h"
#include "support/band_metrics.h"
#include "support/task_threads.h"

namespace quivex::testing {
namespace {

using namespace std::chrono_literals;

// The buttons the player taps in one frame.
struct Taps {
    bool update = false;
    bool play = false;
};

// The GUI thread of the launcher's window, without the window: each frame
// draws from a snapshot of the model and then runs the handlers of the
// buttons the player tapped, if that frame showed them. Between frames it
// sleeps until the model wakes it, as the event loop does.
class GuiThread {
public:
    GuiThread() : model_([this] { wake(); }) {}

    shell::SurfaceModel& model() { return model_; }
    std::function<void()> onPlay;
    int playTaps = 0;

    shell::SurfaceState frame(Taps taps = {}) {
        const shell::SurfaceState state = draw();
        act(state, taps);
        return state;
    }

    // Draws frames, waking on every change, until `done` holds for a drawn
    // state (whose frame then taps nothing); that state, or nullopt after
    // `patience`.
    std::optional<shell::SurfaceState> drawUntil(const std::function<bool(const shell::SurfaceState&)>& done,
                                                 Taps taps = {}, std::chrono::seconds patience = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            std::uint64_t seen;
            {
                std::lock_guard lock(mutex_);
                seen = wakes_;
            }
            const shell::SurfaceState state = draw();
            if (done(state)) return state;
            act(state, taps);
            std::unique_lock lock(mutex_);
            if (!woken_.wait_until(lock, deadline, [&] { return wakes_ != seen; })) return std::nullopt;
        }
    }

private:
    shell::SurfaceState draw() {
        const shell::SurfaceState state = model_.snapshot();
        const shell::BandLayout drawn = shell::layoutBand(state, windowBandMetrics());
        EXPECT_EQ(drawn.band.y + drawn.band.height, 450);
        return state;
    }
    // The handlers run after the frame, only for buttons that frame showed.
    void act(const shell::SurfaceState& state, Taps taps) {
        if (taps.update && state.updateVisible) {
            if (auto handler = model_.updateButtonHandler()) handler();
        }
        if (taps.play && state.playVisible && state.playEnabled) {
            ++playTaps;
            if (onPlay) onPlay();
        }
    }

    void wake() {
        {
            std::lock_guard lock(mutex_);
            ++wakes_;
        }
        woken_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    std::uint64_t wakes_ = 0;
    shell::SurfaceModel model_;
};

class SharedSurface : public ReleaseTest {
protected:
    void SetUp() override {
        ReleaseTest::SetUp();
        context_.surface = &gui_.model();
        context_.runInBackground = threads_.starter();
    }
    void TearDown() override {
        threads_.joinAll();
        ReleaseTest::TearDown();
    }
    GuiThread gui_;
    TaskThreads threads_;
};

TEST_F(SharedSurface, StartupCheckRacesTheFirstFramesToAFinishedInstallation) {
    ASSERT_EQ(::rmdir(installPath_.c_str()), 0);
    publish(makeClient("v1"), "1.0.0");
    // The check starts before the first frame, as in the launcher.
    shell::startStartupCheck(context_);
    const auto last = gui_.drawUntil([](const shell::SurfaceState& s) {
        return s.status == "Instala\xC3\xA7\xC3\xA3o conclu\xC3\xAD" "da! Pronto para jogar." && s.playVisible;
    });
    ASSERT_TRUE(last.has_value()) << gui_.model().snapshot().status;
    threads_.joinAll();
    EXPECT_EQ(threads_.started(), 2) << "the check and one job";
    const shell::SurfaceState end = gui_.model().snapshot();
    EXPECT_FALSE(end.progressVisible);
    EXPECT_FALSE(end.updateVisible);
    EXPECT_TRUE(end.clientSelectBoxVisible);
    EXPECT_EQ(installed("bin/client.exe"), "client v1");
}

TEST_F(SharedSurface, TapsDuringAJobStartNothingElse) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    write(platform::joinPath(installPath_, "data/config.lua"), "tampered");
    // A job's thread waits until the player has tapped three more times.
    std::latch tapsDone(1);
    const auto start = threads_.starter();
    context_.runInBackground = [&tapsDone, start](std::function<void()> task) {
        start([&tapsDone, task = std::move(task)] {
            tapsDone.wait();
            task();
        });
    };
    gui_.onPlay = [] { ADD_FAILURE() << "the client started while the job ran"; };
    shell::startupCheck(context_);  // offers the repair
    ASSERT_TRUE(gui_.model().snapshot().updateVisible);
    ASSERT_TRUE(gui_.model().snapshot().playVisible);

    gui_.frame({.update = true});
    gui_.frame({.update = true});
    gui_.frame({.play = true});
    EXPECT_EQ(threads_.started(), 1) << "one job for two taps";
    EXPECT_EQ(gui_.playTaps, 0);
    tapsDone.count_down();

    // The player keeps tapping both buttons while the job draws its progress.
    const std::string done = "Atualizado para v1.0.0! Pronto para jogar.";
    const auto last = gui_.drawUntil([&](const shell::SurfaceState& s) { return s.status == done; },
                                     {.update = true, .play = true});
    ASSERT_TRUE(last.has_value()) << gui_.model().snapshot().status;
    threads_.joinAll();
    EXPECT_EQ(threads_.started(), 1);
    EXPECT_EQ(gui_.playTaps, 0);
    EXPECT_EQ(installed("data/config.lua"), "config");
    EXPECT_TRUE(gui_.model().snapshot().playVisible);
}

}  // namespace
}  // namespace quivex::testing
