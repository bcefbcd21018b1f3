// How the set pane looks: smoke images in both themes (a collapsed folder
// with its summed badge, an NZB set with badge and delete button, a
// complete one with its checkmark, an updating subscription), pixel
// goldens of those rows, the dark theme's selected-row fills, and the set
// pane in the browser window's place.
#include "platform/UserDefaultsStore.h"
#include "ui/browser/BrowserController.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/browser/RecordingWorld.h"
#include "ui/setpane/SetPaneFakes.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

namespace varn::ui::setpane {
namespace {

using fakes::FakeSet;
using fakes::FakeSetSource;
using fakes::RecordingPaneHost;

// Within one step of 255 in every channel (the fill is given in floats).
void expectFill(QRgb pixel, float r, float g, float b)
{
    EXPECT_NEAR(qRed(pixel), r * 255, 1.0);
    EXPECT_NEAR(qGreen(pixel), g * 255, 1.0);
    EXPECT_NEAR(qBlue(pixel), b * 255, 1.0);
}

struct LookWorld {
    explicit LookWorld(int theme)
    {
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, theme);
        source.add(kSetTypeInbox, "Inbox");
        FakeSet& folder = source.add(kSetTypeFolder, "Collapsed folder");
        folder.badge = "42";
        source.add(kSetTypeArchive, "inside", &folder);
        // An open folder with something to show: the status mark.
        FakeSet& open = source.add(kSetTypeFolder, "Open folder");
        open.expanded = true;
        open.childrenStatus = true;
        open.badge = "7";
        source.add(kSetTypeArchive, "Member", &open);
        FakeSet& queued = source.add(kSetTypeNZB, "Queued release");
        queued.badge = "12.5 MB";
        FakeSet& done = source.add(kSetTypeNZB, "Finished release");
        done.complete = true;
        FakeSet& sub = source.add(kSetTypeSubscription, "alt.binaries.test");
        sub.updating = true;
        sub.tracker = TrackerSnapshot{false, false, false, 50, 20};
        controller = std::make_unique<SetViewController>(source, host);
        controller->loadView();
        window.setCentralWidget(controller->view());
        window.resize(240, 260);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    SetTableView& table() { return *controller->tableView(); }
    QImage rows()
    {
        table().viewport()->repaint();
        const int height = table().rectOfRow(table().numberOfRows() - 1).bottom() + 1;
        return table().viewport()->grab(QRect(0, 0, table().viewport()->width(), height)).toImage();
    }

    FakeSetSource source;
    RecordingPaneHost host;
    QMainWindow window;
    std::unique_ptr<SetViewController> controller;
};

TEST(SetPaneLookTest, RowsInBothThemesMatchTheirGoldens)
{
    for (const int theme : {0, 1}) {
        LookWorld world(theme);
        world.table().selectRowIndexes(kit::IndexSet(4), false);
        const char* name = theme == 0 ? "setpane-dark" : "setpane-system";
        test::saveSmokeScreenshot(&world.window, name);
        test::expectMatchesGolden(world.rows(), theme == 0 ? "setpane-rows-dark" : "setpane-rows-system");
    }
}

TEST(SetPaneLookTest, DarkSelectedRowFillFollowsTheWindowsActivation)
{
    LookWorld world(0);
    world.table().selectRowIndexes(kit::IndexSet(0), false);
    const QPoint inFill(4, world.table().rectOfRow(0).center().y());
    expectFill(world.rows().pixel(inFill), 0.38f, 0.41f, 0.44f);

    QMainWindow other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    expectFill(world.rows().pixel(inFill), 0.28f, 0.29f, 0.34f);
}

TEST(SetPaneLookTest, SetPaneTakesItsPlaceInTheBrowserWindow)
{
    browser::browsertest::RecordingWorld recording;
    browser::BrowserController browserController(recording, &recording);
    FakeSetSource source;
    source.add(kSetTypeInbox, "Inbox");
    RecordingPaneHost host;
    SetViewController controller(source, host);
    controller.loadView();
    browserController.installSetPane(controller.view());
    EXPECT_EQ(browserController.browserSplitView()->widget(0), controller.view());
    // The window owns the view now.
    EXPECT_EQ(controller.view()->window(), browserController.window());
    controller.view()->setParent(nullptr);
}

}  // namespace
}  // namespace varn::ui::setpane
