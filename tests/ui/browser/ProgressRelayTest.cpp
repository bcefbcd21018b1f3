/*
 * Drives the progress relay with two real progress areas and a scripted world, and checks which
 * area gets a row and which power calls follow. The tests attach areas to a relay, set the world's
 * answers and then send a start or progress call, because the relay and areas ask the world during
 * that call. The last test goes the long way round, from a posted update record through a browser
 * controller to the shared relay. The transfer counters are static state common to all of this, so
 * the fixture resets them on both sides of each test.
 */
#include "ui/browser/ProgressRelay.h"

#include "FakeProgressWorld.h"
#include "RecordingWorld.h"
#include "foundation/UThreadUIUpdate.h"
#include "ui/browser/BrowserController.h"
#include "ui/kit/WindowController.h"
#include "ui/browser/SetProgressAreaController.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace varn::ui::browser {
namespace {

using progresstest::FakeProgressWorld;

// Serves as its own area widget and ignores rows being added or removed, so the tests ask the area
// controllers which rows exist, not the host.
class QuietAreaHost final : public QWidget, public ProgressAreaHost {
public:
    QWidget* progressAreaWidget() override { return this; }
    void addProgressView(SetProgressView*, bool) override {}
    void removeProgressView(SetProgressView*, bool) override {}
};

class ProgressRelayTest : public ::testing::Test {
protected:
    void SetUp() override { progresstest::ResetTransferCounters(); }
    void TearDown() override
    {
        // The areas go before the final reset, so whatever their destruction may leave in the
        // counters is cleared too.
        setPane.reset();
        sidebar.reset();
        progresstest::ResetTransferCounters();
    }
    FakeProgressWorld world;
    QuietAreaHost paneHost, sidebarHost;
    // Held by pointer so that a test can destroy an area halfway through, as the last test does.
    std::unique_ptr<SetProgressAreaController> setPane = std::make_unique<SetProgressAreaController>(paneHost, world);
    std::unique_ptr<SetProgressAreaController> sidebar = std::make_unique<SetProgressAreaController>(sidebarHost, world);
    ProgressRelay relay{world};
};

TEST_F(ProgressRelayTest, StartsReachBothAreasAndNoNewNewsOnlyTheSetPane)
{
    relay.setSetPaneArea(setPane.get());
    relay.setSidebarArea(sidebar.get());
    relay.downloadStarting(40, 1000000, 0);
    EXPECT_NE(setPane->getDownloadView(), nullptr);
    EXPECT_NE(sidebar->getDownloadView(), nullptr);
    // The upload answer and the queued drafts are set before the call, so they are in place if
    // they are asked for while the row is made.
    world.uploads = 1;
    SGlobalUploadData::sQueuedDrafts = 4;
    relay.uploadStarting();
    EXPECT_NE(setPane->getUploadView(), nullptr);
    EXPECT_NE(sidebar->getUploadView(), nullptr);
    relay.showNoNewNews(true);
    EXPECT_NE(setPane->getOtherView(), nullptr);
    EXPECT_EQ(sidebar->getOtherView(), nullptr);

    // Without the sidebar only the set pane hears of it.
    relay.setSidebarArea(nullptr);
    // Takes the download row away first; otherwise the row from the earlier start would hide
    // whether the second start still reached the sidebar.
    sidebar->removeProgressView(0);
    relay.downloadStarting(40, 1000000, 0);
    EXPECT_EQ(sidebar->getDownloadView(), nullptr);
}

// The power log is not cleared between the steps, so each comparison covers the test from its
// beginning and would show an extra call from an earlier step.
TEST_F(ProgressRelayTest, EstablishingProgressHoldsOffNapsAndQuitsWhenDone)
{
    relay.setSetPaneArea(setPane.get());
    world.downloads = 1;
    relay.downloadStarting(40, 1000000, 0);
    world.active = 3;
    world.speed = 2048;
    relay.startProgress();
    // The count comes from the world's active field, and three running connections also clear the
    // idle flag.
    EXPECT_EQ(SGlobalDownloadData::sNumConnections.load(), 3);
    EXPECT_EQ(SGlobalDownloadData::sIdle.load(), 0);
    relay.establishProgress();
    EXPECT_EQ(world.power, (std::vector<std::string>{"suppress", "suppress"}));

    // The last connection ended: naps allowed, and quit or sleep if asked.
    world.active = 0;
    world.downloads = 0;
    // This one call adds both "allow" and "autoQuit", in that order, once the active count is back
    // at 0.
    relay.establishProgress();
    EXPECT_EQ(world.power, (std::vector<std::string>{"suppress", "suppress", "allow", "autoQuit"}));
    EXPECT_EQ(SGlobalDownloadData::sIdle.load(), 1);
}

TEST_F(ProgressRelayTest, WindowWithoutPanesStillForwardsToTheProgramsRelay)
{
    browsertest::RecordingWorld model;
    // Creates set 5 with default answers; without the entry the model would not find the set named
    // in the update below.
    model.sets[5] = {};
    BrowserController controller(model);
    controller.registerForNotifications();
    // The area is attached to the shared relay, not the fixture's own, since the controller is
    // given no relay of its own here.
    ProgressRelay::shared().setSetPaneArea(setPane.get());
    UIUpdate update;
    update.setID = 5;
    update.codes[0] = 65;   // a header job found no new articles
    update.packed.SetByte(0, 1);
    UThreadUIUpdate::DoUIUpdate(update, 0);
    SetProgressView* row = setPane->getOtherView();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mainText(), "No new news");
    // The area going away is forgotten: a later record reaches nothing.
    setPane.reset();
    // The shared relay outlives this test, so it must not keep the address of an area that is
    // destroyed.
    EXPECT_NO_FATAL_FAILURE(UThreadUIUpdate::DoUIUpdate(update, 0));
}

}  // namespace
}  // namespace varn::ui::browser
