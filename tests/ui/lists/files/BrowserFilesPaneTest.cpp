// The files pane in the browser window: it takes the list pane's place,
// becomes the window's files list, and makes its search view only when the
// search is shown there (a stand-in here: no web view starts).
#include "ui/browser/BrowserController.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"
#include "ui/lists/files/BrowserFilesPane.h"
#include "ui/lists/files/HeaderViewController.h"

#include "ui/browser/RecordingWorld.h"

#include <gtest/gtest.h>

namespace varn::ui {
namespace {

TEST(BrowserFilesPaneTest, PaneFillsTheListPaneAndHostsTheSearchView)
{
    browser::browsertest::RecordingWorld world;
    browser::BrowserController controller(world, &world);
    int closes = 0;
    int made = 0;
    HeaderViewController* pane = InstallFilesPane(controller, {[&] { ++closes; },
                                                               [&]() -> QWidget* {
                                                                   ++made;
                                                                   return new QWidget;
                                                               }});
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(controller.lists().files, pane);
    EXPECT_EQ(controller.listSplitView()->widget(0), pane);
    EXPECT_EQ(made, 0);
    pane->swapInSearchView();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(pane->displayingSearchView());
    pane->swapOutSearchView();
    EXPECT_EQ(pane->currentView(), pane->scrollView());
}

}  // namespace
}  // namespace varn::ui
