// The files pane in the browser window: it takes the list pane's place,
// becomes the window's files list, and makes its search view only when the
// search is shown there (a stand-in here: no web view starts).
#include "ui/browser/BrowserController.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/Responder.h"
#include "ui/lists/files/BrowserFilesPane.h"
#include "ui/lists/files/BrowserFilesPaneHost.h"
#include "ui/lists/files/HeaderViewController.h"

#include "platform/UserDefaultsStore.h"
#include "store/PreferenceDefaults.h"
#include "ui/browser/RecordingWorld.h"
#include "ui/lists/files/FilesPaneFakes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varn::ui {
namespace {

// Follows the pane from installation through one visit of the search view, using counters in the
// wiring to see when each callback runs.
TEST(BrowserFilesPaneTest, PaneFillsTheListPaneAndHostsTheSearchView)
{
    browser::browsertest::RecordingWorld world;
    browser::BrowserController controller(world, &world);
    int closes = 0;
    int made = 0;
    FilesPaneWiring wiring;
    wiring.closeSearchWindow = [&] { ++closes; };
    // The counter separates building the view from installing the pane: it is still 0 after
    // InstallFilesPane and becomes 1 at the first swap.
    wiring.makeSearchView = [&]() -> QWidget* {
        ++made;
        return new QWidget;
    };
    HeaderViewController* pane = InstallFilesPane(controller, std::move(wiring));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(controller.lists().files, pane);
    // Index 0 of the splitter is the list pane's place, so the pane has to sit there as well as be
    // registered in the controller's lists.
    EXPECT_EQ(controller.listSplitView()->widget(0), pane);
    EXPECT_EQ(made, 0);
    pane->swapInSearchView();
    EXPECT_EQ(made, 1);
    // Showing the search inside the pane also closes the separate search window, once.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(pane->displayingSearchView());
    pane->swapOutSearchView();
    // Swapping out brings back the scroll view that holds the table.
    EXPECT_EQ(pane->currentView(), pane->scrollView());
}

TEST(BrowserFilesPaneTest, PaneCarriesItsCommandsAndHostedLists)
{
    browser::browsertest::RecordingWorld world;
    browser::BrowserController controller(world, &world);
    filesfakes::StandInThreads threads;
    filesfakes::StandInGallery gallery;
    FilesPaneWiring wiring;
    // Both factories return addresses of locals in this test, so the pane may use these objects
    // but must not delete them.
    wiring.makeThreads = [&](HeaderViewController&) -> FilesPaneThreads* { return &threads; };
    wiring.makeGallery = [&](HeaderViewController&) -> FilesPaneGallery* { return &gallery; };
    HeaderViewController* pane = InstallFilesPane(controller, std::move(wiring));
    ASSERT_NE(pane, nullptr);
    // The window's commands and the application's menus find the commands.
    EXPECT_NE(dynamic_cast<browser::ListCommands*>(static_cast<browser::ListController*>(pane)), nullptr);
    EXPECT_NE(pane->listCommands(), nullptr);
    kit::Responder* responder = FilesPaneResponder(pane);
    ASSERT_NE(responder, nullptr);
    EXPECT_TRUE(responder->respondsTo("moveRow:"));
    // A null pane is allowed and gives a null responder, so callers can pass on a pane that may
    // not exist.
    EXPECT_EQ(FilesPaneResponder(nullptr), nullptr);
    // The hosted lists take the table's place.
    pane->swapInImageGalleryView();
    EXPECT_EQ(pane->currentView(), gallery.view());
    // The gallery is taken out before the threads go in, so each hosted view is checked as the
    // current one on its own.
    pane->swapOutImageGalleryView(true);
    pane->swapInThreadsView();
    EXPECT_EQ(pane->currentView(), threads.view());
    pane->swapOutThreadsView();
}

TEST(BrowserFilesPaneTest, HostPassesTheWindowsCallsOn)
{
    browser::browsertest::RecordingWorld world;
    browser::BrowserController controller(world, &world);
    std::vector<std::string> calls;
    FilesPaneWiring wiring;
    wiring.articleViewGoingAway = [&] { calls.push_back("going away"); };
    // Returns true because an unwired host answers false here, as the end of the test shows; the
    // result therefore proves that the callback was used.
    wiring.autoQuitIfDone = [&] {
        calls.push_back("quit?");
        return true;
    };
    // A null set pane is a valid answer, and the four calls that depend on it must then do
    // nothing.
    wiring.setPane = [] { return nullptr; };
    BrowserFilesPaneHost host(controller, std::move(wiring));
    host.articleViewGoingAway();
    EXPECT_TRUE(host.autoQuitIfDone());
    // Without a set pane the buttons and the rename have nothing to follow.
    host.draftsDisplayed(false);
    host.endSetRenameEditing();
    host.updateToolbarStatus();
    host.headerTableViewSelectionDidChange();
    // Comparing the whole list also shows that the four calls after quitting reached neither
    // callback.
    EXPECT_EQ(calls, (std::vector<std::string>{"going away", "quit?"}));
    // The mode is the controller's own, passed through by the host.
    EXPECT_EQ(host.mode(), controller.mode());

    // Unwired, quitting asks the program's power events (none here).
    BrowserFilesPaneHost plain(controller, {});
    EXPECT_FALSE(plain.autoQuitIfDone());
}

TEST(BrowserFilesPaneTest, ANewProfileShowsTheListsFilterBarsWithTheirCounts)
{
    browser::browsertest::RecordingWorld world;
    browser::BrowserController controller(world, &world);
    BrowserFilesPaneHost host(controller, {});
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "new-profile-filter-bars";
    // A folder left from an earlier run could hold a stored choice that hides the registered
    // default, so it is removed first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::UserDefaultsStore fresh(folder / "Varnholt.plist");
    ASSERT_TRUE(RegisterBuiltInDefaults(fresh));
    // The host was built before this swap and still sees the new store, so it reads the setting on
    // each call and keeps no copy.
    platform::UserDefaultsStore::ReplaceStandard(&fresh);
    const bool shown = host.filterViewShown();
    // A stored value wins over the registered default, so the same host now reports the bar as
    // hidden.
    fresh.SetObjectForKey("ThreadFilterView", false);
    const bool hidden = !host.filterViewShown();
    // The standard store points at a local, so it is put back before that local goes away. Both
    // results were saved in variables, which lets the checks run afterwards.
    platform::UserDefaultsStore::ReplaceStandard(nullptr);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(hidden) << "the user's choice counts";
}

}  // namespace
}  // namespace varn::ui
