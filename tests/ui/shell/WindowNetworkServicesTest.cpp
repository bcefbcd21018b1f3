/*
 * Checks that download and upload starts pass from WindowNetworkServices through a ProgressRelay
 * to a progress area, which then holds a view for them. Starts get through only while
 * setWindowsOpen(true) is in force. One made on another thread waits in the main-thread queue,
 * which the tests drain by hand with RunPending. The last test enters a step earlier, at
 * DownloadJobEngine, with the services installed globally.
 */
#include "ui/shell/WindowNetworkServices.h"

#include "network/DownloadJobEngine.h"
#include "network/NetworkServices.h"
#include "platform/MainThreadQueue.h"
#include "sets/TransferCounters.h"
#include "ui/browser/FakeProgressWorld.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/browser/SetProgressAreaController.h"

#include <QWidget>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace varn::ui {
namespace {

using browser::progresstest::FakeProgressWorld;

// Serves as the area's widget itself and ignores views, so the tests ask the controller what
// exists.
class QuietAreaHost final : public QWidget, public browser::ProgressAreaHost {
public:
    QWidget* progressAreaWidget() override { return this; }
    void addProgressView(browser::SetProgressView*, bool) override {}
    void removeProgressView(browser::SetProgressView*, bool) override {}
};

class WindowNetworkServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        browser::progresstest::ResetTransferCounters();
        relay.setSetPaneArea(area.get());
    }
    void TearDown() override
    {
        // Calls still queued run while the area exists; only then is it taken from the relay and
        // destroyed.
        platform::MainThreadQueue::Shared().RunPending();
        relay.forgetArea(area.get());
        area.reset();
        browser::progresstest::ResetTransferCounters();
    }

    // Declared first because the area and the relay are built on it, and so destroyed last.
    FakeProgressWorld world;
    QuietAreaHost host;
    std::unique_ptr<browser::SetProgressAreaController> area =
        std::make_unique<browser::SetProgressAreaController>(host, world);
    browser::ProgressRelay relay{world};
    WindowNetworkServices services{relay};
};

TEST_F(WindowNetworkServicesTest, StartsReachTheProgressAreasOnlyWhileTheWindowsAreOpen)
{
    services.DownloadStarting(40, 1000000, 0);
    world.uploads = 1;
    SGlobalUploadData::sQueuedDrafts = 4;
    services.UploadStarting();
    EXPECT_EQ(area->numProgressViews(), 0u);

    services.setWindowsOpen(true);
    services.DownloadStarting(40, 1000000, 0);
    EXPECT_NE(area->getDownloadView(), nullptr);
    services.UploadStarting();
    EXPECT_NE(area->getUploadView(), nullptr);
}

TEST_F(WindowNetworkServicesTest, AStartOnAnotherThreadReachesTheAreasOnTheMainThread)
{
    services.setWindowsOpen(true);
    std::thread([this] { services.DownloadStarting(40, 1000000, 0); }).join();
    // join() has returned, so the call is already queued, but nothing has drained the queue yet.
    EXPECT_EQ(area->getDownloadView(), nullptr);
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_NE(area->getDownloadView(), nullptr);

    // Closed before the posted call runs: nothing more is shown.
    area->removeProgressView(0);
    std::thread([this] { services.DownloadStarting(40, 1000000, 0); }).join();
    services.setWindowsOpen(false);
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(area->getDownloadView(), nullptr);
}

TEST_F(WindowNetworkServicesTest, TheEnginesDownloadStartReachesTheInstalledServices)
{
    services.setWindowsOpen(true);
    // The previous services go back before the checks, so a failed one cannot leave a pointer to
    // this fixture behind.
    NetworkServices* const previous = SetNetworkServices(&services);
    DownloadJobEngine engine;
    engine.DownloadStarting(40, 1000000, 0);
    SetNetworkServices(previous);
    EXPECT_EQ(SGlobalDownloadData::sQueuedNum.load(), 40);
    EXPECT_NE(area->getDownloadView(), nullptr);
}

}  // namespace
}  // namespace varn::ui
