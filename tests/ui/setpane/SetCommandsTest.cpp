// The set pane's commands: where new archives and folders go, in-place
// renaming, sorting, pause and queue, the UnRAR password, menu validation
// with titles, and where drops land.
#include "foundation/LocalizedStrings.h"
#include "platform/UserDefaultsStore.h"
#include "ui/kit/Services.h"
#include "ui/setpane/SetCommands.h"
#include "ui/setpane/SetPlacement.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/setpane/SetCommandFakes.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

namespace varn::ui::setpane {
namespace {

using cmdfakes::OrderedPaneHost;
using cmdfakes::OrderedSet;
using cmdfakes::OrderedSetList;
using cmdfakes::RecordingCommandHost;

// Takes the place of the shared sound service, so commands that beep in these tests are counted
// instead of heard.
class SetCommandsBeep final : public kit::Sound {
public:
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

// Inbox, "outer" (expanded) holding "inner" (collapsed, holding "deep"),
// "rel" and "rel2" (NZB sets), then "alt.test" and "arch" at the top.
// Sort IDs 20 to 27 in that order.
struct SetCommandsList {
    // With outer expanded and inner collapsed, the outline shows seven rows: Inbox 0, outer 1,
    // inner 2, rel 3, rel2 4, alt.test 5 and arch 6. The set "deep" has no row but still uses sort
    // ID 23.
    SetCommandsList()
    {
        inbox = &list.add(kSetTypeInbox, "Inbox");
        outer = &list.add(kSetTypeFolder, "outer");
        outer->expanded = true;
        inner = &list.add(kSetTypeFolder, "inner", outer);
        deep = &list.add(kSetTypeArchive, "deep", inner);
        rel = &list.add(kSetTypeNZB, "rel", outer);
        rel2 = &list.add(kSetTypeNZB, "rel2", outer);
        sub = &list.add(kSetTypeSubscription, "alt.test");
        arch = &list.add(kSetTypeArchive, "arch");
    }
    OrderedSetList list;
    // These pointers lead into this object's own list. They stay valid while it lives, but a copy
    // of the struct would still point into the original.
    OrderedSet* inbox;
    OrderedSet* outer;
    OrderedSet* inner;
    OrderedSet* deep;
    OrderedSet* rel;
    OrderedSet* rel2;
    OrderedSet* sub;
    OrderedSet* arch;
};

// The list in a real outline, with the commands over it.
struct SetCommandsPane : SetCommandsList, cmdfakes::OrderedPaneWindow {
    SetCommandsPane()
    {
        // The defaults are shared beyond one pane, so the theme is put back to 0 before the
        // controller is built; otherwise a value left by another test could affect this one.
        platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, std::int64_t(0));
        open(list, 400);
        // Has to follow open(), which creates the controller the commands refer to.
        commands = std::make_unique<SetCommands>(*controller, list, host);
        kit::Services::setSound(&beep);
    }
    ~SetCommandsPane()
    {
        // The commands go first, while the controller, list, host and sound are all in place. The
        // sound pointer is then cleared before the beep member dies, so the shared service isn't
        // left pointing at a destroyed object.
        commands.reset();
        kit::Services::setSound(nullptr);
    }

    SetCommandsBeep beep;
    std::unique_ptr<SetCommands> commands;
};

// --- Placement.

TEST(SetCommandsPlacement, NewSetGoesAfterTheLastSelectedRow)
{
    SetCommandsList w;
    OrderedSet& empty = w.list.add(kSetTypeFolder, "empty");   // 28, no members
    struct Case {
        const char* name;
        const OrderedSet* selected;
        SetPlace expected;
    };
    // The expected numbers follow from the list: 24 is one past "deep" at 23, 22 is one past outer
    // at 21, 25 is one past rel at 24, and 29 is one past "empty" at 28. An expanded folder takes
    // the new set in; a collapsed one gets it as a neighbour.
    const Case cases[] = {
        {"no selection: the end", nullptr, {29, 0}},
        {"collapsed folder: after its last descendant, in its parent", w.inner, {24, w.outer->id}},
        {"expanded folder: its first member", w.outer, {22, w.outer->id}},
        {"plain set: right after it, in its folder", w.rel, {25, w.outer->id}},
        {"collapsed folder without members: right after it", &empty, {29, 0}},
    };
    // The list is passed twice because the one object serves as both the pane's source and the
    // commands' world.
    for (const Case& c : cases)
        EXPECT_EQ(newSetPlace(w.list, w.list, c.selected), c.expected) << c.name;
}

TEST(SetCommandsPlacement, EndOfAnEmptyListIsNeverBelowTwenty)
{
    OrderedSetList list;
    EXPECT_EQ(newSetPlace(list, list, nullptr), (SetPlace{20, 0}));
    OrderedSet& low = list.add(kSetTypeArchive, "low");
    // One past 3 would be 4, which is below the lowest place, so 20 is expected again.
    low.sortID = 3;
    EXPECT_EQ(newSetPlace(list, list, nullptr), (SetPlace{20, 0}));
}

TEST(SetCommandsPlacement, SortIDsAreRenumberedBeforeTheyWouldOverflow)
{
    SetCommandsList w;
    // With the last set at the upper limit there is no number left for one more, which has to
    // trigger a renumbering. As the eighth set from 20, arch then lands on 27.
    w.arch->sortID = kLastSetSortID;
    makeSortRoom(w.list, 1);
    EXPECT_EQ(w.list.resets, 1);
    EXPECT_EQ(w.arch->sortID, 27);
    // There is plenty of room now, so a second request must leave the numbers alone; the reset
    // count stays at 1.
    makeSortRoom(w.list, 1);
    EXPECT_EQ(w.list.resets, 1);
}

// --- Drops as pure functions.

TEST(SetCommandsDrops, SetDropsLandWhereTheRowsSay)
{
    SetCommandsList w;
    // The rows as an outline would show them: "deep" is missing because inner is collapsed. The
    // mouseRow values below are indexes into this vector, with -1 meaning below the last row.
    const std::vector<SetRef> rows{w.inbox, w.outer, w.inner, w.rel, w.rel2, w.sub, w.arch};
    struct Case {
        const char* name;
        const OrderedSet* dragged;
        // A drop pairs a parent, null for the top level, with a child index; an index of -1 means
        // onto the item itself.
        SetDrop proposed;
        int mouseRow;
        // An empty target means the drop is refused, and no place is then looked up.
        std::optional<SetDrop> target;
        std::optional<SetPlace> place;   // none: stays where it is
    };
    // At the top level Inbox is 0, outer 1, alt.test 2 and arch 3, so index 4 is the end. Inside
    // outer, index 2 is rel2 at 25, whose number the dropped set takes. Top-level index 2 gives
    // 26, one past rel2, the last set inside outer. At the very top one below Inbox would be 19,
    // which is raised to 20.
    const Case cases[] = {
        {"below the last row: end of the top level", w.sub, {w.outer, 0}, -1, SetDrop{nullptr, 4}, SetPlace{28, 0}},
        {"between two rows of an expanded folder", w.arch, {w.outer, 2}, 4, SetDrop{w.outer, 2},
         SetPlace{25, w.outer->id}},
        {"first place in a folder", w.arch, {w.outer, 0}, 2, SetDrop{w.outer, 0}, SetPlace{22, w.outer->id}},
        {"below an expanded folder at the top level: after its last descendant", w.arch, {nullptr, 2}, 5,
         SetDrop{nullptr, 2}, SetPlace{26, 0}},
        {"at the very top: one below the first, never below 20", w.arch, {nullptr, 0}, 0, SetDrop{nullptr, 0},
         SetPlace{20, 0}},
        {"a folder into itself stays", w.outer, {w.outer, 1}, 3, SetDrop{nullptr, 2}, std::nullopt},
        {"a folder into its subfolder stays", w.outer, {w.inner, 0}, 2, SetDrop{nullptr, 2}, std::nullopt},
        {"onto an item is refused", w.arch, {w.outer, -1}, 1, std::nullopt, std::nullopt},
        {"without a dragged set refused", nullptr, {nullptr, 1}, 1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto target = validateSetDrop(SetDragKind::kSets, w.list, rows, c.proposed, c.mouseRow, c.dragged);
        // Stops the test on a mismatch, so the steps below never read a target the case didn't
        // expect.
        ASSERT_EQ(target, c.target) << c.name;
        if (!target)
            continue;
        const auto place = placeForDrop(w.list, w.list, static_cast<int>(rows.size()), *target);
        ASSERT_TRUE(place) << c.name;
        if (c.place)
            EXPECT_EQ(place->place, *c.place) << c.name;
        else
            EXPECT_EQ(place->neighbour, c.dragged) << c.name;
    }
}

TEST(SetCommandsDrops, TopDropKeepsOneBelowTheFirstSet)
{
    SetCommandsList w;
    w.list.resetSortIDs();
    // Shifting all sets up by 10 takes the first to 30, so one below it is 29. That is above the
    // minimum of 20, so this case shows the subtraction without the limit hiding it.
    for (OrderedSet* set : w.list.ordered())
        set->sortID += 10;   // the first set at 30
    const auto place = placeForDrop(w.list, w.list, 7, SetDrop{nullptr, 0});
    ASSERT_TRUE(place);
    EXPECT_EQ(place->place, (SetPlace{29, 0}));
}

TEST(SetCommandsDrops, ArticlesGoOnlyOntoArchives)
{
    SetCommandsList w;
    const std::vector<SetRef> rows{w.inbox, w.outer, w.inner, w.rel, w.rel2, w.sub, w.arch};
    struct Case {
        const char* name;
        SetDrop proposed;
        std::optional<SetDrop> target;
    };
    // Articles need an item to land in, so gaps between rows are refused. The last case names arch
    // as the parent with index 0 and is changed to index -1, onto arch itself.
    const Case cases[] = {
        {"onto a subscription", {w.sub, -1}, std::nullopt},
        {"onto a folder", {w.outer, -1}, std::nullopt},
        {"between rows", {nullptr, 3}, std::nullopt},
        {"between rows of a folder", {w.outer, 1}, std::nullopt},
        {"onto an archive", {w.arch, -1}, SetDrop{w.arch, -1}},
        {"between rows of an archive's neighbours, retargeted onto it", {w.arch, 0}, SetDrop{w.arch, -1}},
    };
    // No set is being dragged, hence the null; unlike a drag of sets, this must not lead to a
    // refusal by itself.
    for (const Case& c : cases)
        EXPECT_EQ(validateSetDrop(SetDragKind::kArticles, w.list, rows, c.proposed, 3, nullptr), c.target) << c.name;
}

TEST(SetCommandsDrops, NewsgroupsAndFilesGoBetweenRowsOrToTheEnd)
{
    SetCommandsList w;
    const std::vector<SetRef> rows{w.inbox, w.outer, w.inner, w.rel, w.rel2, w.sub, w.arch};
    for (const SetDragKind kind : {SetDragKind::kGroups, SetDragKind::kNZBFiles}) {
        // With the mouse below the last row the proposed parent is overridden: a place inside
        // outer becomes the end of the top level, index 4 after four top-level sets.
        EXPECT_EQ(validateSetDrop(kind, w.list, rows, {w.outer, 1}, -1, nullptr), (SetDrop{nullptr, 4}));
        EXPECT_EQ(validateSetDrop(kind, w.list, rows, {w.outer, -1}, 1, nullptr), std::nullopt);
        EXPECT_EQ(validateSetDrop(kind, w.list, rows, {w.outer, 1}, 3, nullptr), (SetDrop{w.outer, 1}));
    }
    // The proposal is an ordinary gap between rows, so the unknown kind is the one reason left for
    // refusing it.
    EXPECT_EQ(validateSetDrop(SetDragKind::kOther, w.list, rows, {nullptr, 1}, 1, nullptr), std::nullopt);
}

// --- Validation.

TEST(SetCommandsValidation, ItemsAreEnabledAndTitledByTheTargetsKind)
{
    struct Case {
        const char* selector;
        // Empty stands for having no target set at all, as in the downloadAll: case, which must
        // stay enabled even so.
        std::optional<std::int16_t> type;
        int selected;
        bool enabled;
        // Null leaves the title unchecked, except for clearSelectedSet:, which must then set none.
        const char* title;
    };
    // The titles follow the target's kind even when the item is disabled: two selected NZB sets
    // still read "Delete NZB...". Delete and rename need a single selection, and the kinds that a
    // command can't act on disable it.
    const Case cases[] = {
        {"deleteSelectedSet:", kSetTypeFolder, 1, true, "Delete Folder..."},
        {"deleteSelectedSet:", kSetTypeNZB, 2, false, "Delete NZB..."},
        {"deleteSelectedSet:", kSetTypeInbox, 1, false, nullptr},
        {"renameSelectedSet:", kSetTypeNZB, 1, true, "Rename NZB..."},
        {"renameSelectedSet:", kSetTypeArchive, 2, false, "Rename Archive..."},
        {"clearSelectedSet:", kSetTypeSearch, 1, true, "Clear Search..."},
        {"clearSelectedSet:", kSetTypeFolder, 1, false, nullptr},
        {"editSelectedSet:", kSetTypeSubscription, 1, true, "Edit Subscription..."},
        {"editSelectedSet:", kSetTypeArchive, 1, false, nullptr},
        {"latestSelected:", kSetTypeSubscription, 1, true, nullptr},
        {"moreSelected:", kSetTypeNZB, 1, false, nullptr},
        {"markAllRead:", kSetTypeNZB, 1, false, nullptr},
        {"markAllRead:", kSetTypeArchive, 1, true, nullptr},
        {"showLog:", kSetTypeNZB, 1, true, nullptr},
        {"showLog:", kSetTypeArchive, 1, false, nullptr},
        {"downloadSetAgain:", kSetTypeNZB, 1, true, nullptr},
        {"downloadAll:", std::nullopt, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SetMenuFacts facts;
        facts.targetType = c.type;
        facts.selectedCount = c.selected;
        // Row 2 merely stands for some selected row; -1 says that there is none, in step with a
        // selected count of 0.
        facts.firstSelectedRow = c.selected > 0 ? 2 : -1;
        facts.hasDisplayed = true;
        const SetMenuItemState state = validateSetMenuItem(c.selector, 0, facts);
        EXPECT_TRUE(state.handled) << c.selector;
        EXPECT_EQ(state.enabled, c.enabled) << c.selector << " " << (c.title ? c.title : "");
        if (c.title != nullptr)
            EXPECT_EQ(state.title, QString::fromUtf8(c.title)) << c.selector;
        else
            EXPECT_FALSE(state.title.has_value() && c.selector == std::string("clearSelectedSet:")) << c.selector;
    }
    // A selector the set pane doesn't know must come back as not handled, which is different from
    // handled but disabled.
    EXPECT_FALSE(validateSetMenuItem("copy:", 0, {}).handled);
}

TEST(SetCommandsValidation, StateItemsFollowTheDisplayedSetAndTheList)
{
    // The facts build up from step to step, so each change in an answer comes from the fact set
    // just before it. With nothing filled in, all three items are disabled.
    SetMenuFacts facts;
    EXPECT_FALSE(validateSetMenuItem("deleteSelectedSets:", 0, facts).enabled);
    EXPECT_FALSE(validateSetMenuItem("deleteFinishedSets:", 0, facts).enabled);
    EXPECT_FALSE(validateSetMenuItem("queue:", 0, facts).enabled);
    facts.hasDisplayed = true;
    facts.hasNZBSets = true;
    facts.nzbIsSelected = true;
    EXPECT_TRUE(validateSetMenuItem("deleteSelectedSets:", 0, facts).enabled);
    EXPECT_TRUE(validateSetMenuItem("deleteFinishedSets:", 0, facts).enabled);
    EXPECT_TRUE(validateSetMenuItem("unQueue:", 0, facts).enabled);
    EXPECT_TRUE(validateSetMenuItem("downloadSelected:", 0, facts).enabled);
    // The displayed set is still there and still selected; pausing it alone turns
    // downloadSelected: off.
    facts.displayedPaused = true;
    EXPECT_FALSE(validateSetMenuItem("downloadSelected:", 0, facts).enabled);
    // Outgoing mode overrides the displayed set and selection that enabled this item above.
    facts.outgoingMode = true;
    EXPECT_FALSE(validateSetMenuItem("deleteSelectedSets:", 0, facts).enabled);
    facts.theme = 1;
    // The tag is compared with the stored theme, so exactly one of the two items carries the check
    // mark.
    EXPECT_TRUE(validateSetMenuItem("setTheme:", 1, facts).checked);
    EXPECT_FALSE(validateSetMenuItem("setTheme:", 0, facts).checked);
}

TEST(SetCommandsValidation, TheRealRowsDecideTheTarget)
{
    SetCommandsPane w;
    // An NZB set is displayed while a folder is selected; the expected "Delete Folder..." shows
    // that the selected row decides, not the displayed set.
    w.display(w.rel);
    w.select({w.outer});
    auto state = w.commands->menuItemState("deleteSelectedSet:", 0);
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.title, QStringLiteral("Delete Folder..."));
    w.select({w.rel});
    EXPECT_EQ(w.commands->menuItemState("renameSelectedSet:", 0).title, QStringLiteral("Rename NZB..."));
    EXPECT_TRUE(w.commands->menuItemState("queue:", 0).enabled);
    w.select({w.rel, w.rel2});
    EXPECT_FALSE(w.commands->menuItemState("deleteSelectedSet:", 0).enabled);
    // The plain yes-or-no validation must agree with the fuller state asked for on the line
    // before.
    EXPECT_FALSE(w.commands->validateMenuItem("deleteSelectedSet:", kit::Sender::menuItem(0)));
    // Once the sidebar is showing, the displayed set becomes the target: the two NZB rows are
    // still selected, yet the title is that of a subscription.
    w.host.sidebar = true;
    w.display(w.sub);
    EXPECT_EQ(w.commands->menuItemState("editSelectedSet:", 0).title, QStringLiteral("Edit Subscription..."));
}

// --- Creating and renaming.

TEST(SetCommandsCreate, NewArchiveIsPlacedNamedEditedAndAnnounced)
{
    SetCommandsPane w;
    // inner is collapsed with "deep" at 23, so the new archive goes to 24 inside outer rather than
    // into inner.
    w.select({w.inner});
    w.commands->perform("newArchive:", kit::Sender::menuItem(0));
    OrderedSet* made = w.list.named(LocalizedString("New Archive"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sortID, 24);
    EXPECT_EQ(made->parentID, w.outer->id);
    EXPECT_EQ(w.rel->sortID, 25);   // made room
    // Selection and editing must both have reached the new row, not stayed on inner.
    EXPECT_EQ(w.table().selectedRow(), w.row(made));
    EXPECT_EQ(w.table().editRow(), w.row(made));
    ASSERT_NE(w.table().fieldEditor(), nullptr);
    EXPECT_TRUE(w.table().fieldEditor()->isVisible());
    // Comparing the whole vector also rules out a second announcement.
    EXPECT_EQ(w.list.posted, std::vector<std::string>{"ArchivesChanged"});
    test::saveSmokeScreenshot(&w.window, "setpane-rename-in-place");

    // The first rename is closed before the next command, so the two creations don't share an open
    // editor.
    w.table().endEditing(false);
    w.table().deselectAll();
    w.commands->perform("newFolder:", kit::Sender::menuItem(0));
    OrderedSet* folder = w.list.named(LocalizedString("New Folder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->type, kSetTypeFolder);
    // Making room for the archive pushed 24 to 27 up to 25 to 28. With nothing selected the folder
    // goes to the end, one past 28.
    EXPECT_EQ(folder->sortID, 29);
    EXPECT_EQ(w.list.posted.size(), 1U);   // folders announce nothing
}

TEST(SetCommandsCreate, NewSubscriptionOpensTheEditorAtTheEnd)
{
    SetCommandsPane w;
    // This set isn't in the list. The host returns its address as the new subscription, and the
    // log needs nothing but its name.
    OrderedSet made;
    made.name = "New Subscription";
    w.host.newSub = &made;
    w.commands->perform("newSub:", kit::Sender::menuItem(0));
    // The place requested is 28, one past arch at 27. The editor is then opened with -1 for both
    // sort ID and parent ID, and without the ":back" mark.
    EXPECT_EQ(w.host.calls, (std::vector<std::string>{"newSubscription:28", "edit:New Subscription:-1:-1"}));
}

TEST(SetCommandsRename, RenameStartsEditingTheClickedOrFirstSelectedRow)
{
    SetCommandsPane w;
    // Two rows are selected, 5 and 6; the editor must open on the upper one, alt.test.
    w.select({w.sub, w.arch});
    w.commands->perform("renameSelectedSet:", kit::Sender::menuItem(0));
    EXPECT_EQ(w.table().editRow(), w.row(w.sub));
    w.table().endEditing(false);
    w.table().deselectAll();
    w.commands->perform("renameSelectedSet:", kit::Sender::menuItem(0));   // no row: nothing
    // Either having no editor or having a hidden one counts as not editing.
    EXPECT_EQ(w.table().fieldEditor() != nullptr && w.table().fieldEditor()->isVisible(), false);
}

// --- Sorting, state and rules.

TEST(SetCommandsSort, TagsSortTheListAndKeepTheSelection)
{
    SetCommandsPane w;
    // A flat list makes every order visible.
    OrderedSetList& list = w.list;
    // Parent IDs are changed behind the outline's back, so reload() has to follow before any row
    // is looked up. All eight sets then have a row, including "deep".
    for (OrderedSet* set : list.ordered())
        if (set->parentID != 0)
            set->parentID = 0;
    // All other sets keep status 0, so sorting by status puts alt.test second to last and rel
    // last.
    w.rel->status = 7;
    w.sub->status = 1;
    w.table().reload();
    w.select({w.sub});
    const auto original = list.namesInOrder();
    w.commands->sortBy(1, true);
    // The names are compared by bytes, which puts "Inbox" with its capital ahead of "alt.test".
    EXPECT_EQ(list.namesInOrder(),
              (std::vector<std::string>{"Inbox", "alt.test", "arch", "deep", "inner", "outer", "rel", "rel2"}));
    // The selection must follow the set, not the row number: alt.test moved from row 6 to row 1.
    EXPECT_EQ(w.table().selectedRow(), w.row(w.sub));
    w.commands->sortBy(2, true);
    EXPECT_EQ(list.namesInOrder().back(), "rel");
    // Tag 3 turns the order around, so applying it twice must produce the exact mirror of the
    // first result.
    w.commands->sortBy(3, true);
    const auto reversed = list.namesInOrder();
    w.commands->sortBy(3, true);
    auto twice = list.namesInOrder();
    EXPECT_EQ(std::vector<std::string>(reversed.rbegin(), reversed.rend()), twice);
    EXPECT_EQ(w.table().selectedRow(), w.row(w.sub));
    // The fake list reverses itself for any tag but 1 and 2, so a tag the commands let through by
    // mistake would show as a changed order.
    for (const int tag : {0, 4, -1}) {
        w.commands->perform("sortBy:", kit::Sender::menuItem(tag));
        EXPECT_EQ(list.namesInOrder(), twice) << tag;
    }
    (void)original;
}

TEST(SetCommandsState, ResumeStartsDownloadingWhenNothingRuns)
{
    SetCommandsPane w;
    w.select({w.rel});
    w.commands->perform("pauseSelections", kit::Sender::none());
    EXPECT_TRUE(w.rel->paused);
    // While connections are running, resuming only lifts the pause. The download must start just
    // in the case below, where nothing runs.
    w.list.running = true;
    w.commands->perform("resumeSelections", kit::Sender::none());
    EXPECT_FALSE(w.rel->paused);
    EXPECT_FALSE(w.host.has("downloadSelectedSet"));
    w.list.running = false;
    // rel is no longer paused here, so the start depends on the selection and the idle
    // connections, not on a pause being lifted.
    w.commands->perform("resumeSelections", kit::Sender::none());
    EXPECT_TRUE(w.host.has("downloadSelectedSet"));
    w.table().deselectAll();
    // The earlier download entry is dropped, so an empty log afterwards proves that resuming
    // without a selection asks nothing of the host.
    w.host.calls.clear();
    w.commands->perform("resumeSelections", kit::Sender::none());
    EXPECT_TRUE(w.host.calls.empty());
}

TEST(SetCommandsState, QueueingAndRulesActOnTheirKindsOnly)
{
    SetCommandsPane w;
    // Four kinds are selected at once: a folder, an NZB set, a subscription and an archive, so
    // each command has sets it must skip.
    w.select({w.outer, w.rel, w.sub, w.arch});
    w.commands->perform("queue:", kit::Sender::menuItem(0));
    w.commands->perform("unQueue:", kit::Sender::menuItem(0));
    w.commands->perform("applyRuleToSelections:", kit::Sender::menuItem(5));
    // Queueing reaches the NZB set alone, while rules also reach the subscription and the archive
    // but not the folder. The tag 5 is passed on unchanged, and the sets come in row order.
    EXPECT_EQ(w.list.calls, (std::vector<std::string>{"queue:rel", "unqueue:rel", "rules5:rel", "rules5:alt.test",
                                                      "rules5:arch"}));
}

TEST(SetCommandsState, ThemeTagsAreStoredAndOthersIgnored)
{
    SetCommandsPane w;
    auto& defaults = platform::UserDefaultsStore::Standard();
    w.commands->perform("setTheme:", kit::Sender::menuItem(1));
    EXPECT_EQ(defaults.IntegerForKey(SetViewController::kThemeKey), 1);
    // The stored theme is 1 at this point, so a rejected tag can be told from one that was saved
    // or that fell back to 0.
    w.commands->perform("setTheme:", kit::Sender::menuItem(7));
    EXPECT_EQ(defaults.IntegerForKey(SetViewController::kThemeKey), 1);
    // Besides checking tag 0, this leaves the shared defaults as the other tests expect them.
    w.commands->perform("setTheme:", kit::Sender::menuItem(0));
    EXPECT_EQ(defaults.IntegerForKey(SetViewController::kThemeKey), 0);
}

// --- The UnRAR password.

TEST(SetCommandsPassword, TheMaskedFieldSavesRemovesOrCancels)
{
    SetCommandsPane w;
    test::ScriptedAlerts alerts;
    w.rel->password = "old";
    w.select({w.rel});
    struct Case {
        const char* name;
        int button;
        std::string typed;
        // The password expected after the case has run; empty means that none is left.
        std::optional<std::string> stored;
    };
    const std::string longUTF8 = std::string(254, 'p') + "\xC3\xA9";   // 256 bytes, the last character cut
    // The cases run in order on the same set, each starting from the password the one before left.
    // That is why cancelling expects the 254 letters saved by the cut case. There, byte 255 would
    // be the first half of a two-byte character, so the cut falls back to 254.
    const Case cases[] = {
        {"save", kit::kAlertFirstButtonReturn, "secret", "secret"},
        {"cut to 255 bytes on a character boundary", kit::kAlertFirstButtonReturn, longUTF8, std::string(254, 'p')},
        {"cancel keeps it", kit::kAlertSecondButtonReturn, "other", std::string(254, 'p')},
        {"empty removes it", kit::kAlertFirstButtonReturn, "", std::nullopt},
    };
    std::optional<std::string> before = w.rel->password;
    for (const Case& c : cases) {
        // The answer has to be scripted before the command runs, because the command asks for it
        // while it is being performed.
        alerts.answer(c.button, false, c.typed);
        w.commands->perform("unrarPassword:", kit::Sender::menuItem(0));
        const auto& request = alerts.last().request;
        EXPECT_EQ(request.accessory, kit::AlertAccessory::kSecureTextField) << c.name;
        EXPECT_EQ(request.accessoryWidth, 200);
        EXPECT_EQ(request.accessoryHeight, 24);
        // The field opens with the password stored before this case, or empty when there was none.
        EXPECT_EQ(request.accessoryValue, before.value_or("")) << c.name;
        EXPECT_TRUE(alerts.last().sheet);
        EXPECT_EQ(w.rel->password, c.stored) << c.name;
        // Carries the result into the next case as the value its field must show at the start.
        before = w.rel->password;
    }
}

}  // namespace
}  // namespace varn::ui::setpane

namespace varn::ui::setpane {
namespace {

// Records the set a forwarded "showLog:" names (-1: none, the displayed set).
class LogRecorder final : public kit::Responder {
public:
    // Claiming just this one selector means that an entry in shown can come from nothing else the
    // commands forward.
    bool respondsTo(const std::string& selector) const override { return selector == "showLog:"; }
    bool perform(const std::string&, const kit::Sender& sender) override
    {
        bool named = false;
        // The conversion reports failure when the sender carries no number. Without that flag, a
        // missing ID would read as 0 instead of being recorded as -1.
        const int id = sender.representedObject().toInt(&named);
        shown.push_back(named ? id : -1);
        return true;
    }
    std::vector<int> shown;
};

TEST(SetCommandsLog, ARightClickedRowShowsItsOwnSetsLog)
{
    SetCommandsPane w;
    LogRecorder browser;
    // The commands don't show the log themselves but pass the request along, so the recorder takes
    // the place where the browser would receive it.
    w.commands->setNextResponder(&browser);
    w.display(w.rel);
    w.select({w.rel});
    // From the menu bar, no row clicked: the displayed set.
    w.commands->perform("showLog:", kit::Sender::menuItem(0));
    // A right click on another, unselected row: that row's set.
    const QRect rect = w.table().rectOfRow(w.row(w.sub)).translated(-w.table().visibleRect().topLeft());
    // The event goes to the viewport, so the row's rectangle was first shifted by the scroll
    // position to match the viewport's coordinates.
    QTest::mousePress(w.table().viewport(), Qt::RightButton, Qt::NoModifier, rect.center());
    // If the press had missed the row, the final comparison would fail for a misleading reason, so
    // the test stops here.
    ASSERT_EQ(w.table().clickedRow(), w.row(w.sub));
    w.commands->perform("showLog:", kit::Sender::menuItem(0));
    // Both requests use the same sender, so the clicked row alone makes the difference: -1 without
    // one, then the ID of alt.test although rel is still the displayed set.
    EXPECT_EQ(browser.shown, (std::vector<int>{-1, w.sub->id}));
}

}  // namespace
}  // namespace varn::ui::setpane
