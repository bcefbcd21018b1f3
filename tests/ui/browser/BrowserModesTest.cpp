// The browser window's modes and views over fake list controllers: which
// list is visible, which controller gets the set on a switch, and the mode
// and view each set keeps.
#include "ui/browser/BrowserController.h"

#include "FakeLists.h"
#include "RecordingWorld.h"

#include "platform/NotificationCenter.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Sender.h"
#include "ui/kit/Toolbar.h"
#include "ui/kit/WindowController.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <any>
#include <string>
#include <vector>

namespace varn::ui::browser {
namespace {

using browsertest::RecordingWorld;
using listfakes::FakeArticles;
using listfakes::FakeBrowserModel;
using listfakes::FakeFiles;
using listfakes::FakeGallery;

// The comparison takes the whole recorded string, so "setViewIndex 2" does not match
// "setViewIndexBeforeSetChange 2". Neither the position nor the number of matches counts.
bool Called(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Joining with "; " lets one string comparison fix the calls, their order and their number at
// once. An empty log gives "", which tests use to state that nothing was called.
std::string JoinedCalls(const std::vector<std::string>& calls)
{
    std::string joined;
    for (const std::string& call : calls)
        joined += (joined.empty() ? "" : "; ") + call;
    return joined;
}

// Tests drive a real controller and then read what it did from the call logs of the fakes, from
// followers and from the model's saves.
class BrowserModesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The browser state is reached through static functions and can outlive a fixture, so a
        // leftover one is dropped before the new controller is built.
        BrowserState::browserGoingAway();
        controller = std::make_unique<BrowserController>(world);
        controller->setBrowserModel(&model);
        // The last two list slots stay null; the tests work with the first three lists.
        controller->setLists({&articles, &files, &gallery, nullptr, nullptr});
        // Both callbacks write to one vector, so the order between view control and action menu
        // can be checked as well as the mode each was given.
        controller->setToolbarFollowers([this](int mode) { followers.push_back("view control " + std::to_string(mode)); },
                                        [this](int mode) { followers.push_back("action menu " + std::to_string(mode)); });
        news = model.addSet(5);
        nzb = model.addSet(6, 10);
        outbox = model.addSet(2, 2);
        sentBox = model.addSet(3, 3);
    }
    // The controller was given pointers to the model and the lists, so it is destroyed here, while
    // they still exist.
    void TearDown() override { controller.reset(); }

    // Shows set the way set display does: the lists prepared, then the
    // visible list given the set.
    void show(CMessageSet* set)
    {
        // This call settles the mode and view, so the visible list is asked for after it. Asked
        // for earlier, it would be the list of the set shown before.
        controller->setupViewForSet(set);
        if (ListController* list = controller->visibleListController())
            list->setMessageSet(set, true);
    }
    // Empties the logs but leaves the lists' sets and view indexes alone. The model's saves also
    // stay, which is why later checks read the last save with back().
    void clearCalls()
    {
        articles.calls.clear();
        files.calls.clear();
        gallery.calls.clear();
        followers.clear();
    }

    RecordingWorld world;
    listfakes::HeaderPool pool;
    FakeBrowserModel model;
    FakeArticles articles;
    FakeFiles files;
    FakeGallery gallery;
    std::vector<std::string> followers;
    // Declared after the world, the model and the lists, so it would also go before them if
    // members were destroyed in the usual reverse order.
    std::unique_ptr<BrowserController> controller;
    CMessageSet* news = nullptr;
    CMessageSet* nzb = nullptr;
    CMessageSet* outbox = nullptr;
    CMessageSet* sentBox = nullptr;
};

TEST_F(BrowserModesTest, TheModeAndViewPickTheVisibleList)
{
    struct Case {
        int mode;
        int view;
        ListController* expected;
    };
    // In mode 0 the view makes no difference to which list shows. In mode 1 views 0 and 1 share
    // the files list and view 2 brings in the gallery.
    const Case cases[] = {
        {0, 0, &articles}, {0, 1, &articles}, {0, 2, &articles},
        {1, 0, &files},    {1, 1, &files},    {1, 2, &gallery},
    };
    for (const Case& c : cases) {
        // The same set serves for each case, so its record is emptied first; otherwise values from
        // the previous round could decide this one.
        model.record(news) = {};
        // Without this flag the controller would ignore the mode and view written below and fall
        // back to other values.
        model.record(news).stored = true;
        model.record(news).mode = c.mode;
        model.record(news).viewIndex = c.view;
        show(news);
        EXPECT_EQ(controller->getMode(), c.mode);
        EXPECT_EQ(controller->getViewIndex(), c.view);
        EXPECT_EQ(controller->visibleListController(), c.expected) << c.mode << " " << c.view;
        EXPECT_EQ(controller->getDisplayedSet(), news);
    }
}

TEST_F(BrowserModesTest, ASetOpensWithItsOwnModeAndViewAndTheBoxesAlwaysFlatText)
{
    // View 1 is chosen because the first case's own record holds view 0. If the set opens with
    // view 1, the value can have come only from here.
    model.lastMode[0] = 0;
    model.lastIndex[0] = 1;
    // Where the record must be ignored, its values differ from the expected ones: the outbox
    // stores mode 1 view 0 and must still open as mode 0 view 2.
    const struct {
        const char* name;
        CMessageSet* set;
        bool stored;
        int mode;
        int view;
        int expectedMode;
        int expectedView;
    } cases[] = {
        {"a news set shown first: the last values of news sets", news, false, 0, 0, 0, 1},
        {"a news set with its own values", news, true, 1, 2, 1, 2},
        {"an NZB set without stored values: the collections table", nzb, false, 0, 0, 1, 1},
        {"the outbox, whatever it stored", outbox, true, 1, 0, 0, 2},
        {"the sent box, whatever it stored", sentBox, true, 1, 1, 0, 2},
    };
    for (const auto& c : cases) {
        FakeBrowserModel::SetRecord& record = model.record(c.set);
        record.stored = c.stored;
        record.mode = c.mode;
        record.viewIndex = c.view;
        clearCalls();
        // Called directly instead of through show(), which would hand the set to the visible list
        // and spoil the last check of the loop.
        controller->setupViewForSet(c.set);
        EXPECT_EQ(controller->getMode(), c.expectedMode) << c.name;
        EXPECT_EQ(controller->getViewIndex(), c.expectedView) << c.name;
        // The log was emptied in this round, so the entry is fresh. It is expected even when the
        // mode stays the same, as between the second and third case, both mode 1.
        EXPECT_EQ(followers.back(), "action menu " + std::to_string(c.expectedMode)) << c.name;
        // Text mode has one exact sequence: the files pane gives up the gallery before the threads
        // view comes in, and the article list learns its view index ahead of the set.
        if (c.expectedMode == 0) {
            EXPECT_EQ(JoinedCalls(files.calls), "swapOutImageGalleryView NO; swapInThreadsView") << c.name;
            EXPECT_EQ(JoinedCalls(articles.calls), "setViewIndexBeforeSetChange " + std::to_string(c.expectedView))
                << c.name;
        }
        EXPECT_EQ(articles.getMessageSet(), nullptr) << "no list is given the set: " << c.name;
    }
}

TEST_F(BrowserModesTest, SwitchingToTheGalleryAndBackHandsTheSetOverWithoutReloading)
{
    // Starting from a stored mode 1 and view 0 makes the files list visible and gives it the set,
    // which the gallery then has to take over.
    model.record(nzb).stored = true;
    model.record(nzb).mode = 1;
    model.record(nzb).viewIndex = 0;
    show(nzb);
    clearCalls();

    controller->viewImages(kit::Sender::none());
    EXPECT_EQ(controller->visibleListController(), &gallery);
    EXPECT_EQ(gallery.getMessageSet(), nzb);
    // The set is passed on without a reload, and the data change that follows is checked
    // separately.
    EXPECT_TRUE(Called(gallery.calls, "setMessageSet no reload")) << JoinedCalls(gallery.calls);
    EXPECT_FALSE(Called(gallery.calls, "setMessageSet reload"));
    EXPECT_TRUE(Called(gallery.calls, "dataChanged 10"));
    EXPECT_TRUE(Called(files.calls, "swapInImageGalleryView")) << JoinedCalls(files.calls);
    EXPECT_TRUE(Called(files.calls, "setViewIndex 2"));
    // A save is logged as mode, then view. Comparing the whole vector also shows that show() saved
    // nothing, because clearCalls() does not empty it.
    EXPECT_EQ(model.saves, std::vector<std::string>{"1 2"});

    clearCalls();
    // The files list still holds the set from show(). Clearing it means the check below passes
    // only if the switch back hands the set over again.
    files.set = nullptr;
    // The segment's tag is the view index itself, so 1 asks for view 1 and the gallery has to give
    // way to the files list.
    controller->viewChanged(kit::Sender::segmented(1));
    EXPECT_EQ(controller->getViewIndex(), 1);
    EXPECT_EQ(controller->visibleListController(), &files);
    EXPECT_EQ(files.getMessageSet(), nzb);
    EXPECT_TRUE(Called(files.calls, "setMessageSet no reload")) << JoinedCalls(files.calls);
    EXPECT_FALSE(Called(files.calls, "setMessageSet reload"));
    for (const char* call : {"swapOutImageGalleryView NO", "setViewIndex 1", "dataChanged 10", "showScrollView"})
        EXPECT_TRUE(Called(files.calls, call)) << call;
    EXPECT_EQ(model.saves.back(), "1 1");

    // A tag that names no view changes nothing but is still remembered.
    controller->viewChanged(kit::Sender::segmented(7));
    EXPECT_EQ(controller->getViewIndex(), 1);
    EXPECT_EQ(model.saves.back(), "1 1");
}

TEST_F(BrowserModesTest, ModeChangesGiveTheSetToTheListThatBecomesVisible)
{
    model.record(news).stored = true;
    show(news);
    // A mode change takes its view from the pane it goes to. With 2 here, switching to mode 1
    // lands in the gallery, although the set was last shown in text mode.
    files.viewIndex = 2;
    clearCalls();

    controller->modeChanged(kit::Sender::segmented(1));
    EXPECT_EQ(controller->getMode(), 1);
    EXPECT_EQ(controller->getViewIndex(), 2) << "the files pane's own view index";
    EXPECT_EQ(gallery.getMessageSet(), news);
    EXPECT_TRUE(Called(gallery.calls, "setMessageSet no reload")) << JoinedCalls(gallery.calls);
    EXPECT_TRUE(Called(files.calls, "swapInImageGalleryView")) << JoinedCalls(files.calls);
    // The exact string shows that each follower is told once, with the view control ahead of the
    // action menu.
    EXPECT_EQ(JoinedCalls(followers), "view control 1; action menu 1");
    EXPECT_EQ(model.saves.back(), "1 2");

    articles.viewIndex = 1;
    // The article list kept the set from the start of the test. It is cleared so that finding it
    // there again proves the handover.
    articles.set = nullptr;
    clearCalls();
    // The mode may also come from a toolbar item's tag, not just from a segmented control.
    controller->modeChanged(kit::Sender::toolbarItem(0));
    EXPECT_EQ(controller->getMode(), 0);
    EXPECT_EQ(controller->getViewIndex(), 1) << "the article list's own view index";
    EXPECT_EQ(articles.getMessageSet(), news);
    EXPECT_TRUE(Called(articles.calls, "setMessageSet no reload")) << JoinedCalls(articles.calls);
    // Going back to text has to undo the gallery as well as hide the files list, because the
    // gallery was the view left behind.
    for (const char* call : {"swapOutImageGalleryView NO", "hideScrollView", "swapInThreadsView"})
        EXPECT_TRUE(Called(files.calls, call)) << call;
    EXPECT_EQ(model.saves.back(), "0 1");

    // Each set keeps what it was last shown with.
    show(nzb);
    // This set has no stored values and opens in mode 1. That must not leak into the news set,
    // which comes back with the mode 0 and view 1 saved above.
    EXPECT_EQ(controller->getMode(), 1);
    show(news);
    EXPECT_EQ(controller->getMode(), 0);
    EXPECT_EQ(controller->getViewIndex(), 1);
}

TEST_F(BrowserModesTest, ASwitchWhileTheSetLoadsShowsLoadingAndSavesNoModeOrView)
{
    show(news);
    // Set after show(), so the set is displayed normally and just the two switches below meet a
    // loading set.
    model.record(news).loading = true;
    std::vector<std::string> progress;
    kit::Observers observers;
    observers.add("BeginBackgroundProgress", nullptr, [&progress](const platform::Notification& note) {
        // The any_cast needs a real std::string in the notification; a value of another type would
        // throw and not merely compare unequal.
        progress.push_back(std::any_cast<std::string>(note.userInfo.at("ProgressString")));
    });
    controller->modeChanged(kit::Sender::segmented(1));
    controller->viewCollections(kit::Sender::none());
    EXPECT_EQ(progress, (std::vector<std::string>{"Loading...", "Loading..."}));
    // The vector was not cleared at any point in this test, so show() must not have saved either.
    EXPECT_TRUE(model.saves.empty());
    EXPECT_FALSE(model.record(news).stored);
}

TEST_F(BrowserModesTest, TheToolbarControlsFollowTheModeAndView)
{
    // Without a "Toolbar Mode" item the view control and action menu still
    // follow.
    controller->updateModeControlForMode(1);
    EXPECT_EQ(JoinedCalls(followers), "view control 1; action menu 1");

    // The window is the toolbar's Qt parent and owns it, so the test does not delete it.
    auto* toolbar = new kit::Toolbar(QStringLiteral("VHBrowserToolbar"), controller->window());
    controller->window()->addToolBar(toolbar);
    // These pointers just observe: the controls go to their items and the items move into the
    // toolbar. Index 0 is the view control and 1 the mode control, following the loop's
    // identifiers.
    kit::SegmentedControl* controls[2] = {};
    int index = 0;
    for (const char* identifier : {"Toolbar View", "Toolbar Mode"}) {
        auto item = std::make_unique<kit::ToolbarItem>(QString::fromLatin1(identifier));
        auto* control = new kit::SegmentedControl();
        control->setSegmentCount(3);
        // Tags equal positions, so a selected segment can be compared directly with the view or
        // mode number.
        for (int segment = 0; segment < 3; ++segment)
            control->setTag(segment, segment);
        item->setView(control);
        toolbar->addItem(std::move(item));
        controls[index++] = control;
    }
    controller->updateViewControlForView(2);
    controller->updateModeControlForMode(1);
    EXPECT_EQ(controls[0]->selectedSegment(), 2);
    EXPECT_EQ(controls[1]->selectedSegment(), 1);
}

TEST_F(BrowserModesTest, GroupingGoesToTheVisibleTableAndNeverToTheGallery)
{
    struct Case {
        int mode;
        int view;
        const char* articlesCalls;
        const char* filesCalls;
    };
    const Case cases[] = {
        {0, 0, "groupSelections", ""},
        {1, 1, "", "groupSelections"},
        {1, 2, "", ""},
    };
    for (const Case& c : cases) {
        model.record(news).stored = true;
        model.record(news).mode = c.mode;
        model.record(news).viewIndex = c.view;
        // The set is prepared but given to no list: where grouping goes depends on the visible
        // list alone.
        controller->setupViewForSet(news);
        // Preparing the set writes to the logs too, so they are emptied before the command under
        // test.
        clearCalls();
        controller->groupAsCollection(kit::Sender::none());
        EXPECT_EQ(JoinedCalls(articles.calls), c.articlesCalls);
        EXPECT_EQ(JoinedCalls(files.calls), c.filesCalls);
        EXPECT_TRUE(gallery.calls.empty());
    }
}

TEST_F(BrowserModesTest, QuietSwitchesChangeOnlyTheModeAndTheActionMenu)
{
    controller->switchToFileModeQuietly();
    EXPECT_EQ(controller->getMode(), 1);
    // A quiet switch moves the threads view out of the files pane but hands over no set. The view
    // control is missing from the followers below.
    EXPECT_EQ(JoinedCalls(files.calls), "swapOutThreadsView");
    EXPECT_EQ(JoinedCalls(followers), "action menu 1");
    clearCalls();
    controller->switchToFileModeQuietly();
    // Asking for the mode already in force does nothing. The followers are not cleared after this,
    // so the single "action menu 0" at the end shows they were not told here either.
    EXPECT_TRUE(files.calls.empty());
    controller->switchToTextModeQuietly();
    EXPECT_EQ(controller->getMode(), 0);
    EXPECT_EQ(JoinedCalls(files.calls), "swapOutImageGalleryView NO; swapInThreadsView");
    EXPECT_EQ(JoinedCalls(followers), "action menu 0");
}

TEST_F(BrowserModesTest, AModeSwitchRestoresTheListAtTheSetsSavedPlace)
{
    model.record(news).stored = true;
    model.record(news).mode = 1;
    // Slot 0 belongs to mode 1 with view 0. The 100 rows of 20 points below make 2000 points, so
    // 500 is within reach of the scroll.
    model.record(news).table.scrollPositions[0] = 500;  // "ScrollPosFile"
    show(news);
    for (int id = 1; id <= 100; ++id)
        files.list.headers.push_back(pool.make(id));
    files.showList();

    controller->viewInTextMode(kit::Sender::none());
    EXPECT_EQ(controller->visibleListController(), &articles);
    EXPECT_EQ(articles.getMessageSet(), news);
    controller->viewInFileMode(kit::Sender::none());
    EXPECT_EQ(controller->visibleListController(), &files);
    EXPECT_EQ(files.table().visibleRect().top(), 500);
    // A record left pending would make the state refuse the next one, so the switch must finish
    // its restore.
    EXPECT_FALSE(BrowserState::getBrowserState()->waitingOnRestore());
}

TEST_F(BrowserModesTest, AClosedContextMenuReachesTheListItBelongsTo)
{
    QMenu threadMenu;
    QMenu actionMenu;
    QMenu otherMenu;
    controller->setContextMenus(&threadMenu, &actionMenu);
    struct Case {
        int view;
        QMenu* menu;
        const char* reached;  // "articles", "files", "gallery" or ""
    };
    // The action menu serves both files and gallery, so the visible list decides between them. The
    // last menu was not handed to the controller, and closing it must reach no list.
    const Case cases[] = {
        {0, &threadMenu, "articles"}, {1, &actionMenu, "files"}, {2, &actionMenu, "gallery"}, {0, &otherMenu, ""},
    };
    for (const Case& c : cases) {
        model.record(news).stored = true;
        // View 0 goes with text mode and views 1 and 2 with file mode, so the view number alone
        // picks one of the three lists.
        model.record(news).mode = c.view == 0 ? 0 : 1;
        model.record(news).viewIndex = c.view;
        controller->setupViewForSet(news);
        clearCalls();
        // Emitting the signal stands for closing the menu, so no menu has to be opened on screen.
        emit c.menu->aboutToHide();
        const std::string reached = Called(articles.calls, "contextMenuDismissed") ? "articles"
                                    : Called(files.calls, "contextMenuDismissed") ? "files"
                                    : Called(gallery.calls, "contextMenuDismissed") ? "gallery"
                                                                                    : "";
        EXPECT_EQ(reached, c.reached) << c.view;
    }
}

}  // namespace
}  // namespace varn::ui::browser
