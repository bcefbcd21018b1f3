// The set pane: the outline over the set list (roots, folders, status
// images, theme metrics), the rows commands act on, selecting by ID, the
// refresh chain up the folders, and the outline view's clicks: the delayed
// rename, delete buttons, badges, Tab, expansion kept in the set list, drop
// rows and the update spinner's tick.
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Services.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/setpane/SetPaneFakes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

namespace varn::ui::setpane {
namespace {

using fakes::FakeSet;
using fakes::FakeSetSource;
using fakes::RecordingPaneHost;

// Stands in for the system sound so that a test can tell an edit that was refused with a beep from
// one that was silently ignored. SetPaneWorld installs it through kit::Services.
class CountingBeep final : public kit::Sound {
public:
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

// Inbox, a folder "outer" (expanded) holding "inner" (collapsed, holding
// "deep") and an NZB set, a subscription, and the Drafts and Sent boxes.
struct SetPaneWorld {
    // Builds the set list before the controller, so the first loadView already finds all eight
    // sets. The window has to be shown and active, because several tests depend on keyboard focus
    // and on real cell frames.
    SetPaneWorld()
    {
        // The standard defaults are shared between tests, and some tests leave theme 1 behind.
        // Writing 0 before the controller exists gives every world the same starting theme.
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, 0);
        inbox = &source.add(kSetTypeInbox, "Inbox");
        outer = &source.add(kSetTypeFolder, "outer");
        // Stored straight on the set, without going through the view, so the first load has to
        // read it. "inner" keeps its default and stays closed.
        outer->expanded = true;
        inner = &source.add(kSetTypeFolder, "inner", outer);
        deep = &source.add(kSetTypeArchive, "deep", inner);
        nzb = &source.add(kSetTypeNZB, "release", outer);
        nzb->badge = "12 KB";
        sub = &source.add(kSetTypeSubscription, "alt.test");
        drafts = &source.add(kSetTypeDrafts, "Drafts");
        sent = &source.add(kSetTypeSent, "Sent");
        controller = std::make_unique<SetViewController>(source, host);
        controller->loadView();
        window.setCentralWidget(controller->view());
        window.resize(260, 400);
        window.show();
        window.activateWindow();
        // An EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Installed last, so the counter starts at 0 for the test whatever happens during loading.
        kit::Services::setSound(&beep);
    }
    // The service holds a pointer to the member beep. The destructor body runs before the members
    // are destroyed, so the pointer is cleared while beep still exists.
    ~SetPaneWorld() { kit::Services::setSound(nullptr); }

    SetTableView& table() { return *controller->tableView(); }
    int row(const FakeSet* set) { return table().rowForItem(set); }
    // Gives a point 20 pixels into the name cell, at half the row's height; x is not the centre.
    // The tests also use it as a point outside the delete button and the badge, so moving it to
    // the right could break them.
    QPoint nameCentre(int row)
    {
        const QRect frame = table().frameOfCellAtColumn(SetTableView::kSetCellColumn, row);
        return QPoint(frame.x() + 20, frame.center().y());
    }
    // Mouse events go to the viewport, because a Qt scroll area receives them there and the cell
    // frames are in its coordinates.
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(table().viewport(), Qt::LeftButton, modifiers, nameCentre(row));
    }

    // Members are destroyed in reverse order. The controller stands after the source, the host and
    // the window, so it goes first, while what it was built on still exists.
    FakeSetSource source;
    RecordingPaneHost host;
    CountingBeep beep;
    QMainWindow window;
    std::unique_ptr<SetViewController> controller;
    // Taken from the references that source.add returned. They must stay valid when a test adds
    // another set later.
    FakeSet *inbox, *outer, *inner, *deep, *nzb, *sub, *drafts, *sent;
};

TEST(SetPaneTest, OutlineShowsRootsAndStoredFoldersWithStatusImagesAndThemeMetrics)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    // Eight sets give five rows: "deep" sits in a closed folder, while Drafts and Sent are reached
    // through buttons and have no row.
    ASSERT_EQ(table.numberOfRows(), 5);  // Inbox, outer, inner, release, alt.test
    EXPECT_EQ(table.levelForRow(world.row(world.nzb)), 1);
    EXPECT_EQ(world.row(world.deep), -1);
    EXPECT_TRUE(world.controller->isItemExpandable(world.outer));
    EXPECT_FALSE(world.controller->isItemExpandable(world.nzb));

    struct Case {
        std::int16_t type;
        bool takesPart;
        const char* dark;
        const char* system;
    };
    // The dark name belongs to a third argument of true, the system name to false. Drafts and Sent
    // use one template for both looks, the takesPart flag is tried both ways for a subscription,
    // and Inbox and search sets give an empty name, meaning no status image.
    const Case cases[] = {
        {kSetTypeDrafts, true, "DraftSet1Template", "DraftSet1Template"},
        {kSetTypeSent, true, "SentSet1Template", "SentSet1Template"},
        {kSetTypeArchive, true, "ArchiveSetDARK2", "ArchiveSet2Template"},
        {kSetTypeSubscription, true, "SubSetDARK2", "SubSetTemplate"},
        {kSetTypeSubscription, false, "SubSetAltDARK2", "SubSetDAltTemplate"},
        {kSetTypeFolder, true, "GroupSetDARKB", "GroupSetAlt"},
        {kSetTypeNZB, true, "NZBSetDark", "NZBSetAltTemplate"},
        {kSetTypeInbox, true, "", ""},
        {kSetTypeSearch, true, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetViewController::statusImageName(c.type, c.takesPart, true), c.dark);
        EXPECT_EQ(SetViewController::statusImageName(c.type, c.takesPart, false), c.system);
    }

    // The world starts with theme 0, so 1 comes first and both passes are real changes. Theme 0 is
    // the dark one.
    for (const int theme : {1, 0}) {
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, theme);
        world.controller->updateForTheme();
        EXPECT_EQ(table.darkTheme(), theme == 0);
        EXPECT_EQ(table.rowHeightValue(), 18);
        EXPECT_EQ(table.intercellSpacing(), QSize(0, 2));
        EXPECT_EQ(table.indentationPerLevel(), 16);
        // A theme update must not disturb the outline: "outer" is still open and "inner" still
        // closed, so the count stays at five.
        EXPECT_EQ(table.numberOfRows(), 5);
    }
}

TEST(SetPaneTest, CellFramesPutTheTriangleAtZeroAndShiftColumnsByLevel)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    // The four sets cover both levels with and without a triangle: Inbox and "outer" at level 0,
    // "inner" and "release" at level 1.
    for (const FakeSet* set : {world.inbox, world.outer, world.inner, world.nzb}) {
        const int row = world.row(set);
        const int level = table.levelForRow(row);
        const QRect rowRect = table.rectOfRow(row);
        // The triangle column is not indented. It stays at x 0 and is 16 wide even for "inner" at
        // level 1, while the status and name columns move right by 16 per level.
        EXPECT_EQ(table.frameOfCellAtColumn(SetTableView::kGroupColumn, row), QRect(0, rowRect.y(), 16, rowRect.height()));
        const QRect status = table.frameOfCellAtColumn(SetTableView::kStatusColumn, row);
        EXPECT_EQ(status.x(), table.rectOfColumn(SetTableView::kStatusColumn).x() + level * 16);
        const QRect name = table.frameOfCellAtColumn(SetTableView::kSetCellColumn, row);
        EXPECT_EQ(name.x(), table.rectOfColumn(SetTableView::kSetCellColumn).x() + level * 16);
        // Indenting moves the left edge only. At level 1 the name starts 16 pixels further right
        // and is 16 narrower, so it still ends at the wider of the viewport and the bounds.
        EXPECT_EQ(name.x() + name.width(), std::max(table.viewport()->width(), table.bounds().width()));
        const bool folder = set->type == kSetTypeFolder;
        // Rows other than folders have an empty triangle frame, so nothing there can be hit as a
        // triangle.
        EXPECT_EQ(table.frameOfOutlineCellAtRow(row).isEmpty(), !folder);
        if (folder) {
            EXPECT_EQ(table.frameOfOutlineCellAtRow(row), QRect(0, rowRect.y(), 16, rowRect.height()));
        }
    }
}

TEST(SetPaneTest, RowsForATableActionAreTheClickedRowOutsideTheSelectionElseTheSelection)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    SetViewController& controller = *world.controller;
    table.selectRowIndexes(kit::IndexSet::inRange(0, 2), false);
    EXPECT_EQ(controller.indicesForTableAction(), kit::IndexSet::inRange(0, 2));
    // With no click so far the clicked row is -1, and commands fall back to the selection.
    EXPECT_EQ(controller.lastClickedRow(), -1);

    struct Case {
        int clicked;
        kit::IndexSet expected;
    };
    // Row 4 lies outside the selection, so commands act on that row alone. Row 1 lies inside it,
    // so they act on the whole selection.
    for (const Case& c : {Case{4, kit::IndexSet(4)}, Case{1, kit::IndexSet::inRange(0, 2)}}) {
        // The checks stand between press and release, because the clicked row has to be known as
        // soon as the button goes down.
        QTest::mousePress(table.viewport(), Qt::RightButton, {}, world.nameCentre(c.clicked));
        EXPECT_EQ(controller.indicesForTableAction(), c.expected);
        EXPECT_EQ(controller.lastClickedRow(), c.clicked);
        QTest::mouseRelease(table.viewport(), Qt::RightButton, {}, world.nameCentre(c.clicked));
    }
    // The right-clicks left the selection alone.
    EXPECT_EQ(table.selectedRowIndexes(), kit::IndexSet::inRange(0, 2));
}

TEST(SetPaneTest, SelectingByIDSwitchesToDraftsOrSentAndNeedsExposedFolders)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    SetViewController& controller = *world.controller;
    // A known selection on Inbox, so that the checks below can show that switching to Drafts or
    // Sent leaves the outline's selection alone.
    table.selectRowIndexes(kit::IndexSet(0), false);

    // Drafts has no row to select, so its ID is turned into a call to the host and a checked
    // button.
    controller.selectSetID(world.drafts->id);
    EXPECT_EQ(world.host.count("showDrafts"), 1);
    EXPECT_TRUE(controller.draftsButton()->isChecked());
    controller.selectSetID(world.sent->id);
    EXPECT_EQ(world.host.count("showSent"), 1);
    EXPECT_TRUE(controller.sentButton()->isChecked());
    // The two buttons exclude each other: checking Sent has to clear Drafts.
    EXPECT_FALSE(controller.draftsButton()->isChecked());
    EXPECT_EQ(table.selectedRowIndexes(), kit::IndexSet(0));

    // Inside the collapsed folder: nothing until exposed.
    controller.selectSetID(world.deep->id);
    EXPECT_EQ(table.selectedRowIndexes(), kit::IndexSet(0));
    // Selecting by ID looks at shown rows and does not open folders itself. Exposing the set first
    // opens "inner", and the same call then succeeds.
    controller.exposeSet(world.deep);
    controller.selectSetID(world.deep->id);
    EXPECT_EQ(controller.selectedSet(), world.deep);
    // Selecting the selected set shows it again.
    controller.selectSetID(world.deep->id);
    // The count covers the whole test, so the one call comes from this repeated selection. The
    // earlier selections made by code reported no click.
    EXPECT_EQ(world.host.count("setTableClicked"), 1);
    // Unknown IDs and 0 do nothing.
    controller.selectSetID(0);
    controller.selectSetID(999);
    EXPECT_EQ(controller.selectedSet(), world.deep);
}

TEST(SetPaneTest, CountChangeInsideNestedFoldersRefreshesEveryEnclosingFolder)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    std::vector<std::string> refreshed;
    // Each signal adds the name of its top row, so the vector shows which rows were redrawn, in
    // what order and how often.
    QObject::connect(&table.rowModel(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& top, const QModelIndex&) {
                         refreshed.push_back(world.source.of(table.itemAtRow(top.row())).name);
                     });
    platform::UserInfo info;
    // The cast matters. The value travels in a std::any, which gives back exactly the stored type,
    // so a plain FakeSet pointer could not be read as a SetRef.
    info[SetViewController::kSetPointerKey] = static_cast<SetRef>(world.deep);
    platform::NotificationCenter::Default().Post(SetViewController::kSetNeedsRefresh, nullptr, info);
    // "deep" is hidden: its nearest shown folder redraws, then each folder
    // up the chain.
    EXPECT_EQ(refreshed, (std::vector<std::string>{"inner", "inner", "outer"}));
    // The set named in the notification is recalculated once. "inner" is redrawn twice but does
    // not recalculate itself.
    EXPECT_EQ(world.deep->recalculations, 1);
    EXPECT_EQ(world.inner->recalculations, 0);
}

TEST(SetPaneTest, ClickOnTheOnlySelectedRowRenamesAfterOneSecond)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    const int row = world.row(world.sub);
    // Focus is dropped first, so that the check after the click can show that clicking a row does
    // not give focus to the outline.
    table.clearFocus();
    world.click(row);
    EXPECT_FALSE(table.renameArmed());  // the click selected it
    EXPECT_EQ(world.host.count("setTableClicked"), 1);
    // The outline hands the focus on: it asks the host to choose the first responder and does not
    // take the focus itself.
    EXPECT_EQ(world.host.count("establishFirstResponder"), 1);
    EXPECT_FALSE(table.hasFocus());

    // The row is now the only selected one, so this click starts the rename delay.
    world.click(row);
    EXPECT_TRUE(table.renameArmed());
    // The fake clock pins the delay down: nothing is open after 999 ms, and the editor opens at
    // exactly 1000 ms.
    test::FakeClock::advance(std::chrono::milliseconds(999));
    EXPECT_EQ(table.editedRow(), -1);
    test::FakeClock::advance(std::chrono::milliseconds(1));
    // An ASSERT, because the next line uses the field editor, which is needed only if a row is
    // being edited.
    ASSERT_EQ(table.editedRow(), row);
    table.fieldEditor()->setText("alt.renamed");
    QTest::keyClick(table.fieldEditor(), Qt::Key_Return);
    EXPECT_EQ(world.sub->name, "alt.renamed");
    // editRow() is the row picked for editing, editedRow() the row whose field is open. Committing
    // must clear the pick, or a later editTitle() could open the old row again.
    EXPECT_EQ(table.editRow(), -1);

    // Not with several rows selected, nor while another row is edited.
    table.selectRowIndexes(kit::IndexSet::inRange(0, 2), false);
    // The row is selected, but not alone, so the click does not count as a request to rename.
    world.click(1);
    EXPECT_FALSE(table.renameArmed());
    table.selectRowIndexes(kit::IndexSet(row), false);
    // Picking the row and calling editTitle() opens the field at once, without the click and its
    // delay.
    table.setEditRow(row);
    table.editTitle();
    ASSERT_GE(table.editedRow(), 0);
    // This is the very row being edited. With a field open, even a click there must not start a
    // second rename.
    world.click(row);
    EXPECT_FALSE(table.renameArmed());

    // A downloading set beeps instead.
    table.endEditing(false);
    // The download state is checked when editing starts, so the field does not open at all. The
    // beep is the first of the whole test.
    world.sub->downloading = true;
    table.setEditRow(row);
    table.editTitle();
    EXPECT_EQ(world.beep.beeps, 1);
    EXPECT_EQ(table.editedRow(), -1);
}

TEST(SetPaneTest, AnEditedNameIsTrimmedAndRefusedWhenEmptyTooLongOrDownloading)
{
    struct Case {
        std::string typed;
        bool downloading;
        std::string stored;   // empty: the old name stays, with a beep
    };
    // Exactly the limit is still accepted, and one byte more is refused. What is accepted goes
    // through a second step that cuts it to 255 bytes, so the longest name that can be typed is
    // not stored whole.
    const std::string longest(SetViewController::kSetNameLimitBytes, 'n');
    const Case cases[] = {
        {"  alt.renamed \n", false, "alt.renamed"},
        {" \t\n", false, ""},
        {std::string(SetViewController::kSetNameLimitBytes + 1, 'n'), false, ""},
        {"alt.other", true, ""},
        // Names are stored in at most 255 bytes, cut on a character boundary.
        {longest, false, std::string(255, 'n')},
        {"alt.\xc3\xa9t\xc3\xa9", false, "alt.\xc3\xa9t\xc3\xa9"},
    };
    // A fresh world for each case keeps the stored name, the beep count and the host's calls from
    // carrying over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 20));
        SetPaneWorld world;
        world.sub->downloading = c.downloading;
        // Calls the controller directly, as the step that takes the typed text. The rules are
        // therefore checked here without the field editor.
        world.controller->setObjectValueForItem(QString::fromStdString(c.typed), world.sub);
        if (c.stored.empty()) {
            EXPECT_EQ(world.sub->name, "alt.test");
            EXPECT_EQ(world.beep.beeps, 1);
            EXPECT_EQ(world.host.count("setRenamed:alt.test"), 0);
        } else {
            EXPECT_EQ(world.sub->name, c.stored);
            EXPECT_EQ(world.beep.beeps, 0);
            EXPECT_EQ(world.host.count("setRenamed:" + c.stored), 1);
        }
    }
    // The same name again changes nothing and tells no one.
    SetPaneWorld world;
    // Trimming comes before the comparison. " alt.test " becomes "alt.test", equals the stored
    // name, and ends there with neither a beep nor a report.
    world.controller->setObjectValueForItem(QStringLiteral(" alt.test "), world.sub);
    EXPECT_EQ(world.beep.beeps, 0);
    EXPECT_TRUE(world.host.calls.empty() || world.host.count("setRenamed:alt.test") == 0);
}

TEST(SetPaneTest, DeleteButtonKeepsTheSelectionRefusesOneChangeAndReportsTheSet)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    table.selectRowIndexes(kit::IndexSet(0), false);
    const int row = world.row(world.nzb);
    const QPoint button = table.deleteButtonRectForRow(row).center();
    // Hovering comes first, since moving the pointer over the button is what makes deleteRow()
    // report this row.
    QTest::mouseMove(table.viewport(), button);
    EXPECT_EQ(table.deleteRow(), row);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, button);
    // A click on the button is not a click on the row. Inbox stays selected, the host hears of the
    // deletion of "release", and no setTableClicked is sent.
    EXPECT_EQ(table.selectedRowIndexes(), kit::IndexSet(0));
    EXPECT_EQ(world.host.count("deleteClicked:release"), 1);
    EXPECT_EQ(world.host.count("setTableClicked"), 0);
    // The next change is refused once.
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.selectedRowIndexes(), kit::IndexSet(0));
    // The refusal lasts for one change. The first Down was swallowed and left row 0 selected, and
    // the second moves to row 1.
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.selectedRowIndexes(), kit::IndexSet(1));

    // Pressed on the button, released outside: nothing.
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, button);
    // The place of the release decides. Leaving the button before letting go cancels, so the count
    // of deletions stays at 1.
    QTest::mouseMove(table.viewport(), world.nameCentre(row));
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, world.nameCentre(row));
    EXPECT_EQ(world.host.count("deleteClicked:release"), 1);
}

TEST(SetPaneTest, BadgeClickTogglesRemainingShowSizeAndForcesTheDockBadge)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    auto& defaults = platform::UserDefaultsStore::Standard();
    // A known starting value, so that the toggle below has to end at true.
    defaults.SetObjectForKey(SetViewController::kRemainingShowSizeKey, false);
    const int row = world.row(world.nzb);
    // The badge rectangle is read from the cell, and it is valid for this row only after the cell
    // has been prepared for it. The "12 KB" badge of "release" gives it a size.
    ASSERT_NE(table.preparedCellAtColumn(SetTableView::kSetCellColumn, row), nullptr);
    const QRect badge = table.setCell().queuedRect();
    ASSERT_FALSE(badge.isNull());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, badge.center());
    EXPECT_TRUE(defaults.BoolForKey(SetViewController::kRemainingShowSizeKey));
    // The dock badge must be updated with the toggle, because the setting that was just flipped
    // also decides what is shown there.
    EXPECT_EQ(world.source.badgeUpdates, 1);
    // Released outside the badge: nothing.
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, badge.center());
    QTest::mouseMove(table.viewport(), world.nameCentre(row));
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, world.nameCentre(row));
    // Another toggle would have put the setting back to false and raised the count to 2.
    EXPECT_TRUE(defaults.BoolForKey(SetViewController::kRemainingShowSizeKey));
    EXPECT_EQ(world.source.badgeUpdates, 1);
}

TEST(SetPaneTest, TabMovesTheFocusToTheList)
{
    SetPaneWorld world;
    world.table().setFocus(Qt::TabFocusReason);
    // The outline handles Tab itself and asks the host to move the focus, instead of leaving it to
    // Qt's own tab order.
    QTest::keyClick(&world.table(), Qt::Key_Tab);
    EXPECT_EQ(world.host.count("establishFirstResponder"), 1);
}

TEST(SetPaneTest, ExpansionIsKeptInTheSetListAndSubFoldersReopenAsStored)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    // Opening a folder in the view writes the flag back to the set, so the set list keeps the
    // state and not the view.
    table.expandItem(world.inner);
    EXPECT_TRUE(world.inner->expanded);
    EXPECT_EQ(world.row(world.deep), world.row(world.inner) + 1);

    // Forgets what opening "inner" may have recorded, so that only the collapse is compared.
    world.source.recorded.clear();
    table.collapseItem(world.outer);
    // Only the folder the user collapsed records it.
    EXPECT_EQ(world.source.recorded, (std::vector<std::pair<std::string, bool>>{{"outer", false}}));
    // "inner" disappears with its parent but keeps its own flag. Reopening "outer" therefore shows
    // "deep" again, right below "inner".
    EXPECT_TRUE(world.inner->expanded);
    table.expandItem(world.outer);
    EXPECT_EQ(world.row(world.deep), world.row(world.inner) + 1);

    // A stored flag the view does not show yet is applied on reload.
    world.inner->expanded = false;
    table.reload();
    EXPECT_EQ(world.row(world.deep), -1);
}

TEST(SetPaneTest, DropRowForPoint)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    const QRect first = table.rectOfRow(0);
    // The result is not simply the row under the point. Near the top of row 0 it is -1, and on the
    // last pixel of the same row it is 1.
    EXPECT_EQ(table.dropRowForPoint(QPoint(50, first.y() + 2)), -1);
    EXPECT_EQ(table.dropRowForPoint(QPoint(50, first.bottom())), 1);
    // Forty pixels below the end, the result is held at the last row, which is 4 for the five
    // rows.
    EXPECT_EQ(table.dropRowForPoint(QPoint(50, table.bounds().height() + 40)), table.numberOfRows() - 1);
}

TEST(SetPaneTest, UpdateSpinnerTicksWhileTheSubscriptionUpdates)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    world.sub->updating = true;
    // Set on the fake only. The outline learns of it through refreshSet, which also has to start
    // the animation.
    world.sub->tracker = TrackerSnapshot{false, false, false, 50, 20};
    world.controller->refreshSet(world.sub);
    ASSERT_TRUE(table.isAnimating());
    // While a set updates, the status column gives out the spinner cell in place of the status
    // image.
    EXPECT_EQ(table.preparedCellAtColumn(SetTableView::kStatusColumn, world.row(world.sub)), &table.progressCell());
    // The maximum is twice the tracker's 50, and the progress of 20 is taken as it is, so the
    // spinner stands at 20 of 100.
    EXPECT_EQ(table.progressCell().spinnerValues(), (SpinnerValues{false, 100, 20}));
    const int ticks = table.animationTicks();
    // One advance of 50 ms gives exactly one tick.
    test::FakeClock::advance(std::chrono::milliseconds(50));
    EXPECT_EQ(table.animationTicks(), ticks + 1);

    world.sub->updating = false;
    // The same call that started the animation has to stop it once the set no longer updates.
    world.controller->refreshSet(world.sub);
    EXPECT_FALSE(table.isAnimating());
}

TEST(SetPaneTest, ThemeChangePostsAndReloadsAgainAfterATenthOfASecond)
{
    SetPaneWorld world;
    std::vector<std::string> posted;
    kit::Observers watch;
    for (const char* name : {"ThemeDidChange", "RedrawSetTable", "RefreshDownloadView"})
        watch.add(name, nullptr, [&posted, name](const platform::Notification&) { posted.push_back(name); });
    // The new theme is stored before the notification is posted, because the handler takes the
    // theme from the defaults.
    platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, 1);
    platform::NotificationCenter::Default().Post("ThemeExpandedChanged");
    EXPECT_FALSE(world.table().darkTheme());
    // Checked right after Post returns: the first round runs during the call, in this order.
    EXPECT_EQ(posted, (std::vector<std::string>{"ThemeDidChange", "RedrawSetTable", "RefreshDownloadView"}));
    test::FakeClock::advance(SetViewController::kThemeSettleDelay);
    // Three notifications came at once and two more follow after the delay, so the second round
    // does not repeat all three.
    EXPECT_EQ(posted.size(), 5u);
}

TEST(SetPaneTest, SelectionsSurviveAReloadAndANewSetIsSelected)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    SetViewController& controller = *world.controller;
    table.selectRowIndexes(kit::IndexSet(world.row(world.sub)), false);
    // Passing true adds to the selection, so both sets are selected when it is saved.
    table.selectRowIndexes(kit::IndexSet(world.row(world.nzb)), true);
    controller.saveSelections();
    // Closing "outer" hides "release" and moves "alt.test" from row 4 to row 2. Restoring must
    // therefore go by set and not by row number.
    table.collapseItem(world.outer);
    table.deselectAll();
    controller.restoreSelections();
    // The hidden set is left out.
    EXPECT_EQ(controller.selectedSets(), std::vector<SetRef>{world.sub});

    FakeSet& added = world.source.add(kSetTypeArchive, "New archive");
    platform::UserInfo info;
    info[SetViewController::kSetPointerKey] = static_cast<SetRef>(&added);
    // The set is already in the source. The notification makes the pane show it, select it and
    // have the sidebar updated once.
    platform::NotificationCenter::Default().Post(SetViewController::kSetAdded, nullptr, info);
    EXPECT_EQ(controller.selectedSet(), &added);
    EXPECT_EQ(world.host.count("updateSidebar"), 1);
}

TEST(SetPaneTest, DataChangesResortReloadAndCommitAsAsked)
{
    SetPaneWorld world;
    SetTableView& table = world.table();
    world.sub->sortID = -1;  // moves to the top
    table.selectRowIndexes(kit::IndexSet(world.row(world.inbox)), false);
    platform::NotificationCenter::Default().Post(SetViewController::kDataChangedNoCommitSet);
    // The first notification sorts and reloads but writes nothing, which is why the commit count
    // is still 0.
    EXPECT_EQ(table.itemAtRow(0), world.sub);
    EXPECT_EQ(world.source.commits, 0);
    platform::NotificationCenter::Default().Post(SetViewController::kDataChangedSet);
    // Both notifications sort, but only the second commits: two sorts and one commit.
    EXPECT_EQ(world.source.sorts, 2);
    EXPECT_EQ(world.source.commits, 1);
}

TEST(SetPaneTest, HostileNameStaysPlainInTheRowToolTip)
{
    SetPaneWorld world;
    world.sub->name = "<img src=\"file:///etc/passwd\">" + std::string(200, 'x');
    const QString tip = world.table().toolTipForCell(world.row(world.sub), SetTableView::kSetCellColumn);
    // A tip that begins with the qt tag is drawn as rich text, so the name has to be escaped.
    // Unescaped, the img tag would be interpreted instead of shown.
    EXPECT_TRUE(tip.startsWith("<qt>&lt;img"));
    world.sub->name = "short";
    // A name as short as this needs no tip, so the text is empty.
    EXPECT_TRUE(world.table().toolTipForCell(world.row(world.sub), SetTableView::kSetCellColumn).isEmpty());
}

}  // namespace
}  // namespace varn::ui::setpane
