/*
 * Checks the launcher window's state and the layout computed from it. SurfaceModel takes calls
 * from any thread, applies the text and progress rules, and calls a wake function after each
 * change; readers take a snapshot, a copy of the state. The layout tests need no model: they fill
 * in a SurfaceState by hand and pass it with fixed metrics to layoutBand, which stacks the visible
 * rows so that the band ends at the bottom of the window.
 */
#include "shell/surface_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/band_layout.h"
#include "support/band_metrics.h"

namespace quivex::shell {
namespace {

class SurfaceModelTest : public ::testing::Test {
protected:
    // Atomic because the wake function runs on whichever thread made the change. Declared before
    // the model, whose callback uses it.
    std::atomic<int> wakes{0};
    SurfaceModel model{[this] { ++wakes; }};
};

TEST_F(SurfaceModelTest, StartsWithOnlyTheStatusRow) {
    const SurfaceState s = model.snapshot();
    // The literal is split because a hex escape takes as many hex digits as follow, and the "e" of
    // "es" would be read as one.
    EXPECT_EQ(s.status, "Verificando atualiza\xC3\xA7\xC3\xB5" "es...");
    EXPECT_FALSE(s.progressVisible);
    EXPECT_FALSE(s.playVisible);
    // Enabled and visible are separate: the hidden button is already enabled, so showing it is
    // enough to make it usable.
    EXPECT_TRUE(s.playEnabled);
    EXPECT_FALSE(s.updateVisible);
    EXPECT_EQ(s.updateLabel, "  ATUALIZAR  ");
    EXPECT_FALSE(s.clientSelectBoxVisible);
    EXPECT_TRUE(model.isClientSelectBoxHidden());
    EXPECT_FALSE(s.quitAt.has_value());

    const BandRows rows = visibleBandRows(s);
    EXPECT_TRUE(rows.status);
    EXPECT_FALSE(rows.caption);
    EXPECT_FALSE(rows.bar);
    EXPECT_FALSE(rows.buttons);
}

TEST_F(SurfaceModelTest, EveryChangeWakesTheLoop) {
    model.setStatus("a");
    model.showProgress();
    model.updateProgress(0.1, 1, 10);
    model.hideProgress();
    model.showPlayButton();
    model.disablePlayButton();
    model.enablePlayButton();
    model.hidePlayButton();
    model.showUpdateButton();
    model.setUpdateButtonLabel("  REPARAR  ");
    model.hideUpdateButton();
    model.showClientSelectBox();
    model.selectClientOption(kAlternateClientOption);
    model.quitAfter(std::chrono::seconds(1));
    // One wake for each of the 14 calls above, with none merged or skipped.
    EXPECT_EQ(wakes, 14);
}

TEST_F(SurfaceModelTest, StatusFollowsTheLineRule) {
    model.setStatus(std::string(81, 'x'));
    // 79 characters and the ellipsis make 80, the longest line allowed.
    EXPECT_EQ(model.snapshot().status, std::string(79, 'x') + "\xE2\x80\xA6");
    model.setStatus("bad \xFF byte");
    EXPECT_EQ(model.snapshot().status, "bad \xEF\xBF\xBD byte");
}

TEST_F(SurfaceModelTest, ProgressShowsAtZeroWithAnEmptyCaptionAfterBeingHidden) {
    model.showProgress();
    // The two sizes are bytes, so 5 and 10 times 1024 * 1024 read as 5.0 MB and 10.0 MB.
    model.updateProgress(0.5, 5.0 * 1024 * 1024, 10.0 * 1024 * 1024);
    SurfaceState s = model.snapshot();
    EXPECT_TRUE(s.progressVisible);
    EXPECT_EQ(s.progressValue, 0.5);
    EXPECT_EQ(s.progressCaption, "5.0 MB / 10.0 MB  (50%)");

    model.hideProgress();
    s = model.snapshot();
    EXPECT_FALSE(s.progressVisible);
    EXPECT_EQ(s.progressCaption, "");

    // Showing the bar again must not bring back the 0.5 of the last run.
    model.showProgress();
    s = model.snapshot();
    EXPECT_TRUE(s.progressVisible);
    EXPECT_EQ(s.progressValue, 0.0);
    EXPECT_EQ(s.progressCaption, "");
}

TEST_F(SurfaceModelTest, UpdateProgressNeitherShowsNorHides) {
    // An update arriving while the bar is hidden, such as a late one from a worker, must not make
    // it appear.
    model.updateProgress(0.25, 1, 4);
    EXPECT_FALSE(model.snapshot().progressVisible);
    model.showProgress();
    model.updateProgress(2.0, 1, 4);
    EXPECT_TRUE(model.snapshot().progressVisible);
    // The 2.0 passed in is limited to 1.0, the end of the bar.
    EXPECT_EQ(model.snapshot().progressValue, 1.0);
}

TEST_F(SurfaceModelTest, UpdateButtonKeepsItsLabelAndHandler) {
    EXPECT_FALSE(model.updateButtonHandler());
    int taps = 0;
    model.setUpdateButtonHandler([&] { ++taps; });
    model.setUpdateButtonLabel("  REPARAR  ");
    // Fetched and called twice, because reading the handler must not use it up.
    model.updateButtonHandler()();
    model.updateButtonHandler()();
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(model.snapshot().updateLabel, "  REPARAR  ");
}

TEST_F(SurfaceModelTest, QuitSetsADeadline) {
    const auto before = std::chrono::steady_clock::now();
    model.quitAfter(std::chrono::seconds(1));
    const auto at = model.snapshot().quitAt;
    ASSERT_TRUE(at.has_value());
    // At least, not exactly: the model reads the clock slightly after the test does.
    EXPECT_GE(*at, before + std::chrono::seconds(1));
}

TEST_F(SurfaceModelTest, CallsFromManyThreadsLeaveAConsistentState) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and outlives them through the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                model.setStatus("task " + std::to_string(t));
                model.updateProgress(i / 500.0, i, 500);
                if (i % 2) model.showPlayButton(); else model.hidePlayButton();
                (void)model.snapshot();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Each round makes three changes: status, progress, and either show or hide. That gives 6000
    // wakes, so snapshot() must not add one.
    EXPECT_EQ(wakes, 4 * 500 * 3);
    // Which thread wrote last is open, so only the common prefix is checked.
    EXPECT_EQ(model.snapshot().status.rfind("task ", 0), 0u);
}

BandMetrics metrics() { return quivex::testing::windowBandMetrics(); }

// Which optional rows are on, and the band height they should give. The status row has no flag
// because it is always there.
struct BandCase {
    const char* name;
    bool progress;
    bool selector;
    bool update;
    bool play;
    float height;
};

// Status takes 13, the caption 11, the bar 20, and the last row 20 with buttons alone or 34 with
// the selector. The selector and buttons share that row, so its height is the larger one, not the
// sum.
TEST(BandLayout, HeightIsTheSumOfTheVisibleRows) {
    const BandCase cases[] = {
        {"status only", false, false, false, false, 13},
        {"progress", true, false, false, false, 13 + 11 + 20},
        {"play button", false, false, false, true, 13 + 20},
        {"update button", false, false, true, false, 13 + 20},
        {"selector is taller than buttons", false, true, true, true, 13 + 34},
        {"everything", true, true, true, true, 13 + 11 + 20 + 34},
    };
    for (const BandCase& c : cases) {
        SurfaceState s;
        s.progressVisible = c.progress;
        s.clientSelectBoxVisible = c.selector;
        s.updateVisible = c.update;
        s.playVisible = c.play;
        const BandLayout l = layoutBand(s, metrics());
        EXPECT_EQ(l.band.height, c.height) << c.name;
        // The band grows upwards: its lower edge stays at 450, whatever is visible.
        EXPECT_EQ(l.band.y + l.band.height, 450) << c.name;
        EXPECT_EQ(l.band.x, 0) << c.name;
        EXPECT_EQ(l.band.width, 800) << c.name;
    }
}

TEST(BandLayout, PlacesElementsEdgeToEdge) {
    SurfaceState s;
    s.progressVisible = true;
    s.clientSelectBoxVisible = true;
    s.updateVisible = true;
    s.playVisible = true;
    const BandLayout l = layoutBand(s, metrics());
    // The rows add up to 78, so the band starts at 372; the caption follows at 385, the bar at 396
    // and the button row at 416.
    const float top = 450 - (13 + 11 + 20 + 34);
    EXPECT_EQ(l.statusText.y, top);
    EXPECT_EQ(l.statusText.x, 0);
    // The version label takes 90 of the 800 at the right, leaving 710 for the status text.
    EXPECT_EQ(l.statusText.width, 710);
    EXPECT_EQ(l.versionLabel.x, 710);
    EXPECT_EQ(l.versionLabel.width, 90);
    EXPECT_EQ(l.caption.y, top + 13);
    EXPECT_EQ(l.bar.y, top + 13 + 11);
    EXPECT_EQ(l.bar.width, 800);
    const float row = top + 13 + 11 + 20;
    EXPECT_EQ(l.selectCell.x, 0);
    EXPECT_EQ(l.selectCell.y, row);
    EXPECT_EQ(l.selectCell.width, 260);
    EXPECT_EQ(l.selectCell.height, 34);
    EXPECT_EQ(l.playButton.x, 800 - 80);
    EXPECT_EQ(l.playButton.height, 34) << "buttons fill the row's height";
    // Buttons are placed from the right edge: Play starts at 720, and the update button, 110 wide,
    // at 610.
    EXPECT_EQ(l.updateButton.x, 800 - 80 - 110);
    EXPECT_EQ(l.updateButton.y, row);

    s.playVisible = false;
    EXPECT_EQ(layoutBand(s, metrics()).updateButton.x, 800 - 110) << "update button moves to the edge";
}

}  // namespace
}  // namespace quivex::shell
