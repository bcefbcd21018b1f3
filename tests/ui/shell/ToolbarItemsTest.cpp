/*
 * Checks the toolbar's items and its menu buttons against fakes for what lies around them: a
 * window controller that records actions and decides what is enabled, a source of accounts,
 * archives and sets, and a set pane. An item asks its target whether it is enabled during
 * validation, and a click or menu choice comes back to the target as a selector with a tag. The
 * menu buttons look up their choices in the source and drop numbers it does not know. Time comes
 * from a fake clock, so delays such as press and hold are stepped through exactly.
 */
#include "ui/base/ArchiveMenuButton.h"
#include "ui/base/DownloadMenuButton.h"
#include "ui/base/SetMenuButton.h"
#include "ui/base/ToolbarItems.h"

#include "ShellTestSupport.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace varn::ui {
namespace {

using namespace std::chrono_literals;

// A window controller that records the actions sent to it and enables the
// toolbar items and identifiers it is told to.
class FakeWindowController : public kit::Responder {
public:
    // Claims every action except an empty name, so nothing is held back for lack of a receiver.
    bool respondsTo(const std::string& selector) const override { return !selector.empty(); }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        // The tag carries the choice: a segment's position, or the number of an account or
        // archive.
        sent.emplace_back(selector, sender.tag());
        return true;
    }
    // Items and single segments are looked up in the same set of names, so a test enables either
    // kind by adding its identifier.
    bool validateToolbarItem(const kit::ToolbarItem& item) override { return enabled.contains(item.identifier()); }
    bool validateToolbarIdentifier(const QString& identifier) override { return enabled.contains(identifier); }

    QSet<QString> enabled;
    std::vector<std::pair<std::string, std::int32_t>> sent;
};

// Plain fields the test changes between calls, which shows whether a button reads its source anew.
// The sets that exist are kept apart from the menu, so an item can be listed for a set that is
// already gone.
class FakeSources : public ToolbarMenuSources {
public:
    std::vector<Account> newsAccounts() override { return accounts; }
    std::vector<Archive> archives() override { return archiveList; }
    std::optional<SetMenu> setMenu(bool) override { return menu; }
    bool setExists(std::int32_t id) override { return sets.count(id) != 0; }

    std::vector<Account> accounts;
    std::vector<Archive> archiveList;
    std::optional<SetMenu> menu;
    std::set<std::int32_t> sets;
};

class FakeSetPane : public SetPaneSelection {
public:
    void selectSetWithID(std::int32_t id) override { selected.push_back(id); }
    std::vector<std::int32_t> selected;
};

TEST(ToolbarSegmentedItems, AControlIsEnabledWhileItsTargetEnablesAnySegment)
{
    FakeWindowController target;
    ToolbarSegmentedItem segmented("View");
    // Identifiers belong to segments by position: segment 1 here is "Files".
    segmented.setIdentifiers({"Threads", "Files", "Downloads"});
    segmented.setTarget(&target);
    ToolbarGroupItem group("Marks");
    group.setIdentifiers({"MarkRead", "MarkUnread"});
    group.setTarget(&target);

    segmented.validate();
    group.validate();
    EXPECT_FALSE(segmented.isEnabled());
    EXPECT_FALSE(segmented.control()->isEnabled());
    EXPECT_FALSE(group.isEnabled());

    // The segmented item needs its own identifier, "View", as well as a segment's. The group's own
    // name, "Marks", is not in the set: one enabled segment is enough for it.
    target.enabled = {"View", "Files", "MarkUnread"};
    segmented.validate();
    group.validate();
    EXPECT_TRUE(segmented.isEnabled());
    EXPECT_TRUE(segmented.control()->isEnabled());
    EXPECT_FALSE(segmented.control()->isEnabledForSegment(0));
    EXPECT_TRUE(segmented.control()->isEnabledForSegment(1));
    EXPECT_FALSE(segmented.control()->isEnabledForSegment(2));
    EXPECT_TRUE(group.isEnabled());
    EXPECT_FALSE(group.control()->isEnabledForSegment(0));
    EXPECT_TRUE(group.control()->isEnabledForSegment(1));

    // The item itself disabled (the mode of an NZB set): no segment is.
    target.enabled = {"Threads", "Files", "Downloads"};
    segmented.validate();
    EXPECT_FALSE(segmented.isEnabled());
    for (int segment = 0; segment < 3; ++segment)
        EXPECT_FALSE(segmented.control()->isEnabledForSegment(segment)) << segment;
}

TEST(ToolbarSegmentedItems, ASegmentSendsItsTagAndTheMenuFormFollowsValidation)
{
    FakeWindowController target;
    target.enabled = {"View", "Files"};
    ToolbarSegmentedItem item("View");
    item.setLabel("View");
    item.setAction("changeView:");
    item.setIdentifiers({"Threads", "Files"});
    item.setTarget(&target);
    // Needed before the click, because a disabled Qt button ignores click().
    item.validate();
    item.control()->buttonForSegment(1)->click();
    ASSERT_EQ(target.sent.size(), 1U);
    // The tag is the segment's position, so the second segment sends 1.
    EXPECT_EQ(target.sent[0], std::make_pair(std::string("changeView:"), 1));

    // No menu form exists until createMenu() has been called.
    EXPECT_EQ(item.menuFormRepresentation(), nullptr);
    item.createMenu({"Threads", "Files"});
    QAction* form = item.menuFormRepresentation();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->text(), "View");
    ASSERT_NE(form->menu(), nullptr);
    const QList<QAction*> entries = form->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    // The menu was created after the last validation and still has to carry its result: "Threads"
    // is off and "Files" is on.
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_TRUE(entries[1]->isEnabled());
    entries[1]->trigger();
    EXPECT_EQ(target.sent.back(), std::make_pair(std::string("changeView:"), 1));

    // A group without a label takes its menu label.
    ToolbarGroupItem group("Marks");
    group.setMenuLabel("Mark");
    group.createMenu({"Read", "Unread"});
    EXPECT_EQ(group.menuFormRepresentation()->text(), "Mark");
}

TEST(ToolbarButtonItem, ValidatesAndOffersAMenuForm)
{
    shelltest::FakeClockTimers clock;
    FakeWindowController target;
    QWidget window;
    auto* field = new QWidget(&window);
    auto* toolbarInWindow = new kit::Toolbar("BrowserToolbar", &window, clock.timers());
    kit::Toolbar& toolbar = *toolbarInWindow;
    // The toolbar takes over the item; the returned pointer is only borrowed for the checks.
    auto* item = static_cast<ToolbarButtonItem*>(toolbar.addItem(std::make_unique<ToolbarButtonItem>("Post")));
    item->setLabel("Post");
    item->setAction("post:");
    item->setTarget(&target);
    toolbar.validateVisibleItems();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(item->toolbarAction()->isEnabled());
    // Changing what the target allows has no effect by itself; the item stays disabled until the
    // toolbar validates again.
    target.enabled = {"Post"};
    // Input in the window validates the toolbar on the next turn.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // The release goes to another widget of the window and not to the toolbar, which must notice
    // it all the same.
    QCoreApplication::sendEvent(field, &release);
    EXPECT_FALSE(item->isEnabled());
    // Validation is put off with a zero delay, so it runs only when the clock is advanced, even by
    // nothing. That is why the item was still disabled just before.
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(item->toolbarAction()->isEnabled());
    window.resize(300, 60);
    toolbar.resize(300, 50);
    shelltest::saveSmoke(window.grab().toImage(), "toolbar");
    QMenu overflow;
    // The overflow menu offers the item under its label, and choosing the entry sends the same
    // action as the button.
    toolbar.fillOverflowMenu(overflow);
    ASSERT_EQ(overflow.actions().size(), 1);
    EXPECT_EQ(overflow.actions()[0]->text(), "Post");
    overflow.actions()[0]->trigger();
    ASSERT_EQ(target.sent.size(), 1U);
    EXPECT_EQ(target.sent[0].first, "post:");
}

// Drives the button with synthetic mouse events and a fake clock. The button is declared last
// because it is built from the clock, the sources and the window, and it is destroyed before them.
class DownloadButton : public testing::Test {
protected:
    DownloadButton() : fButton(fSources, &fWindow, fClock.timers())
    {
        fButton.setGeometry(10, 20, 60, 30);
        fButton.setBrowserController(&fBrowser);
        fButton.setAction("download:", &fBrowser);
    }
    // The left button is the cause of both events; buttons is what is still held afterwards, so
    // left for a press and none for a release.
    void send(QEvent::Type type, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(5, 5), fButton.mapToGlobal(QPointF(5, 5)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&fButton, &event);
    }
    void press() { send(QEvent::MouseButtonPress, Qt::LeftButton); }
    void release() { send(QEvent::MouseButtonRelease, Qt::NoButton); }
    // Counts plain clicks only; choices from the menu arrive under other selectors.
    int clicks() const
    {
        int count = 0;
        for (const auto& sent : fBrowser.sent)
            count += sent.first == "download:" ? 1 : 0;
        return count;
    }

    shelltest::FakeClockTimers fClock;
    FakeSources fSources;
    FakeWindowController fBrowser;
    QWidget fWindow;
    DownloadMenuButton fButton;
};

TEST_F(DownloadButton, WithOneAccountPressAndHoldOnlyClicks)
{
    fSources.accounts = {{1, "News", true}};
    press();
    EXPECT_TRUE(fButton.isDown());
    // Far beyond the holding time, yet with a single account there is nothing to choose and no
    // menu appears.
    fClock.advance(1000ms);
    EXPECT_FALSE(fButton.didShowMenu());
    EXPECT_EQ(fButton.shownMenu(), nullptr);
    release();
    EXPECT_EQ(clicks(), 1);
    EXPECT_FALSE(fButton.isDown());
}

TEST_F(DownloadButton, HoldingShowsTheAccountMenuAndReleasingOnlyRemovesTheHighlight)
{
    fSources.accounts = {{3, "Primary", true}, {7, "Backup", false}, {9, "Block", true}};
    press();
    // Together with the next step this fixes the holding time at exactly 300 ms: nothing at 299,
    // the menu at 300.
    fClock.advance(299ms);
    EXPECT_FALSE(fButton.didShowMenu());
    fClock.advance(1ms);
    ASSERT_TRUE(fButton.didShowMenu());
    QMenu* menu = fButton.shownMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = menu->actions();
    // The entry for all accounts, a separator and the three accounts.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0]->text(), "All Accounts");
    EXPECT_EQ(entries[0]->data().toInt(), -1);
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(entries[2]->text(), "Primary");
    EXPECT_EQ(entries[3]->text(), "Backup");
    EXPECT_FALSE(entries[3]->isEnabled());  // inactive: listed, not choosable
    EXPECT_TRUE(entries[4]->isEnabled());
    EXPECT_EQ(entries[4]->data().toInt(), 9);
    // At the lower-left corner, 3 points below the button.
    EXPECT_EQ(fButton.shownMenuPosition(), QPoint(0, fButton.height() + 3));
    // Once the menu has been shown the release no longer counts as a click, but the button must
    // still stop looking pressed.
    release();
    EXPECT_EQ(clicks(), 0);
    EXPECT_FALSE(fButton.isDown());

    // The entry for all accounts sends its own selector with -1; a single account sends the other
    // one with its number.
    entries[0]->trigger();
    entries[2]->trigger();
    EXPECT_EQ(fBrowser.sent, (std::vector<std::pair<std::string, std::int32_t>>{{"downloadDisplayed:", -1},
                                                                               {"downloadOne:", 3}}));
    fButton.menuItemClick(42);  // no such account
    EXPECT_EQ(fBrowser.sent.size(), 2U);
    menu->hide();
}

TEST_F(DownloadButton, ReleasingSoonerClicksAndTheMenuNeverFollows)
{
    fSources.accounts = {{3, "Primary", true}, {7, "Backup", true}};
    press();
    // Short of the 300 ms, so the release clicks and cancels the pending menu. Advancing well past
    // the limit afterwards must not bring it up.
    fClock.advance(200ms);
    release();
    EXPECT_EQ(clicks(), 1);
    fClock.advance(500ms);
    EXPECT_FALSE(fButton.didShowMenu());

    // After a shown menu and an account deleted, a click is a click again.
    press();
    fClock.advance(400ms);
    ASSERT_TRUE(fButton.didShowMenu());
    release();
    fButton.shownMenu()->hide();
    // Leaves one account. The mark of the earlier menu has to be cleared by the new press, or the
    // release would be swallowed. The total is then two clicks: this one and the first.
    fSources.accounts.pop_back();
    press();
    release();
    EXPECT_EQ(clicks(), 2);
}

TEST(ArchiveMenuButton, ListsArchivesAndSendsTheChoiceToTheWindowController)
{
    FakeSources sources;
    FakeWindowController browser;
    FakeWindowController article;
    ArchiveMenuButton button(sources);
    button.setArticleWindowController(&article);

    // Each call builds a new menu that belongs to the caller, so later changes in the source show
    // up in the next menu only.
    std::unique_ptr<QMenu> empty = button.menu();
    // The first entry is the hidden face, so the choices start at index 1. With no archives a
    // disabled placeholder with number 0 takes their place.
    ASSERT_EQ(empty->actions().size(), 2);
    EXPECT_FALSE(empty->actions()[0]->isVisible());  // the face
    EXPECT_EQ(empty->actions()[1]->text(), "No Archives");
    EXPECT_FALSE(empty->actions()[1]->isEnabled());
    EXPECT_EQ(empty->actions()[1]->data().toInt(), 0);

    sources.archiveList = {{11, "Keep->Pictures"}, {12, "Old"}};
    std::unique_ptr<QMenu> menu = button.menu();
    ASSERT_EQ(menu->actions().size(), 3);
    // The arrow is part of the archive's name and does not split it into a submenu.
    EXPECT_EQ(menu->actions()[1]->text(), "Keep->Pictures");
    EXPECT_EQ(menu->actions()[2]->data().toInt(), 12);

    // No browser window controller: the article window's takes it.
    menu->actions()[1]->trigger();
    EXPECT_EQ(article.sent, (std::vector<std::pair<std::string, std::int32_t>>{{"moveTo:", 11}}));
    // Once a browser window controller is set it comes before the article window's, which receives
    // nothing further.
    button.setBrowserController(&browser);
    // The same choice now copies instead of moving.
    button.setIsMoveButton(false);
    button.menuItemClick(12);
    button.menuItemClick(13);  // not an archive
    EXPECT_EQ(browser.sent, (std::vector<std::pair<std::string, std::int32_t>>{{"copyTo:", 12}}));
    EXPECT_EQ(article.sent.size(), 1U);
}

TEST(ToolbarPopupButton, DrawsItsImageButNeverATitle)
{
    // Title aside, the pictures are made alike. The fixed size matters: a title could otherwise
    // change the result through the button's preferred width.
    const auto picture = [](const QString& title) {
        QPixmap image(16, 16);
        image.fill(Qt::red);
        ToolbarPopupButton button;
        button.setIcon(QIcon(image));
        button.setText(title);
        button.resize(80, 25);
        return button.grab().toImage();
    };
    const QImage untitled = picture(QString());
    EXPECT_EQ(picture(QStringLiteral("Archive")), untitled);
    // Guards against a false match: two empty pictures would be equal too, so the centre must
    // differ from the corner.
    EXPECT_NE(untitled.pixelColor(40, 12), untitled.pixelColor(2, 2));  // the image is drawn
}

TEST(SetMenuButton, ChoosingASetSelectsItInTheSetPane)
{
    FakeSources sources;
    FakeSetPane pane;
    SetMenuButton button(sources);
    button.setBrowserController(&pane);
    // The source has no menu yet, and the button passes that on as a null pointer.
    EXPECT_EQ(button.menu(), nullptr);

    SetMenuItem goTo;
    goTo.title = "Go to";
    goTo.hasSubmenu = true;
    goTo.submenu = {{"alt.binaries.test", 5, true, "menuItemClick:", "", false, {}},
                    {"Archive", 6, true, "menuItemClick:", "", false, {}}};
    sources.menu = SetMenu{"Sets", false, {goTo}};
    // Both sets are listed in the submenu but only 5 still exists, so choosing 6 must do nothing.
    sources.sets = {5};
    std::unique_ptr<QMenu> menu = button.menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QMenu* submenu = menu->actions()[0]->menu();
    ASSERT_NE(submenu, nullptr);
    ASSERT_EQ(submenu->actions().size(), 2);
    submenu->actions()[0]->trigger();
    EXPECT_EQ(pane.selected, std::vector<std::int32_t>{5});
    submenu->actions()[1]->trigger();  // the set is gone meanwhile
    // Neither 0 nor -1 is an existing set, so the selection stays as it was.
    button.menuItemClick(0);
    button.menuItemClick(-1);
    EXPECT_EQ(pane.selected, std::vector<std::int32_t>{5});
}

}  // namespace
}  // namespace varn::ui
