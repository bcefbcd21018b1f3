// The article list's controller over a real header list: binding (also of
// a set still loading), the rows of the three views, the selection kept
// across reloads, worker deletions, restriction and search, the default
// expansion and the filter bar's placement.
#include "ArtlistControllerFixture.h"

#include "foundation/LocalizedStrings.h"
#include "store/CColorObject.h"
#include "platform/NotificationCenter.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/SearchField.h"
#include "ui/lists/SubjectCell.h"
#include "ui/shell/MenuProbe.h"

#include <QMenu>
#include <QHeaderView>
#include <QMenuBar>

#include <QApplication>

#include <set>

namespace varn::ui {
namespace {

// Binding attaches the set with one recount. Asking for the same set without reload must leave
// that count at one, while a reload recounts and puts the set's stored sort, restriction and
// search back on the list and the filter bar.
TEST_F(ArtlistController, BindingAgainReloadsOnlyWhenAskedAndAppliesTheDefaultTableState)
{
    Threads();
    List().showFilterView(true);
    Bind();
    EXPECT_EQ(sets.recounts, 1);
    EXPECT_EQ(sets.attached, 1);
    EXPECT_EQ(sets.held, set);
    EXPECT_EQ(window.threadTreeShown, false);
    // Same set and no reload, so nothing is fetched again and the recount number stays at 1.
    List().setMessageSet(set, false);
    EXPECT_EQ(sets.recounts, 1);

    // With reload the stored state is applied again: here a search.
    std::strcpy(sets.stored.searchText, "c1");
    // Tag 501 looks in the subject alone and ignores case, so the stored text "c1" leaves just the
    // header C1 listed.
    sets.stored.searchTag = 501;
    List().setMessageSet(set, true);
    EXPECT_EQ(sets.recounts, 2);
    EXPECT_EQ(Listed(), (std::set<std::string>{"C1"}));
    EXPECT_EQ(List().filterController()->currentSearchTag(), 501);

    // Defaults: date, newest first, all, subject or author, no text.
    sets.stored = HeaderTableState();
    // The reload has to clear the previous search as well. If it applied only the fields that are
    // set, "c1" would stay in force and the last check, that the displayed list is the full one,
    // would fail.
    List().setMessageSet(set, true);
    std::int16_t field = 0;
    bool descending = false;
    ASSERT_TRUE(List().firstSortDescriptor(field, descending));
    EXPECT_EQ(field, 3);
    EXPECT_TRUE(descending);
    EXPECT_EQ(List().filterController()->currentRestrictTag(), 600);
    EXPECT_EQ(List().filterController()->currentSearchTag(), 500);
    // The search string is optional. Folding a missing value into an empty QString lets both forms
    // count as "no text".
    EXPECT_FALSE(List().filterController()->currentSearchString().value_or(QString()).size());
    EXPECT_EQ(List().getCurrentHeaders(), f.list.get());
}

// The stored list font and the bold switch reach the list when it is made
// and again when the Fonts & Colors pane announces a change.
TEST_F(ArtlistController, TheListFollowsTheStoredListFontAndBoldSwitch)
{
    // The values are stored before the test announces anything, so the first three checks cover
    // what the list reads for itself. The notification path is tested separately further down.
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSizeF(15);
    setFontForKey(defaults, chosen, QStringLiteral("ArticleListFont"));
    defaults.setObjectForKey(QStringLiteral("UnreadInBold"), false);
    ThreadTableView& table = List().tableView();
    EXPECT_EQ(table.listFont().family(), chosen.family());
    EXPECT_EQ(table.listFont().pointSizeF(), 15);
    EXPECT_FALSE(table.subjectCell().settings().boldForUnread);

    // Both values differ from the first round (9 against 15, true against false), so a list that
    // ignored the notification would still show the old ones and fail.
    chosen.setPointSizeF(9);
    setFontForKey(defaults, chosen, QStringLiteral("ArticleListFont"));
    defaults.setObjectForKey(QStringLiteral("UnreadInBold"), true);
    // The checks follow directly without running the event loop: the observer has to update font
    // and cell settings within the Post call.
    platform::NotificationCenter::Default().Post("FontsColorsChanged", nullptr);
    EXPECT_EQ(table.listFont().pointSizeF(), 9);
    EXPECT_TRUE(table.subjectCell().settings().boldForUnread);
}

// While the set reports that it is loading, the controller answers every query with zero, even
// after a filter request. Rows appear only through backgroundLoadComplete.
TEST_F(ArtlistController, LoadingSetShowsNothingUntilItsLoadCompletes)
{
    Threads();
    // Has to be set before Bind, because binding is where the controller finds the set still
    // loading and holds back its rows.
    sets.loading = true;
    List().showFilterView(true);
    List().filterController()->initControlsForCurrentRestriction(602, 500, std::nullopt);
    Bind();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(List().displayedArticleCount(), 0);
    EXPECT_EQ(List().numberOfChildrenOfItem(nullptr), 0);
    // A restriction chosen during the load must not build rows from a half-filled list.
    List().restrictDisplay(602, 500, QString("A"), true);
    EXPECT_EQ(Rows(), 0);

    sets.loading = false;
    sets.handOver = true;
    List().backgroundLoadComplete();
    EXPECT_FALSE(sets.handOver);   // the load's hold was released
    // Neither the binding nor the completed load asks the set for a recount here, unlike the
    // ordinary binding, which makes one.
    EXPECT_EQ(sets.recounts, 0);
    // Rows and articles are counted differently: three closed threads give three rows, while
    // displayedArticleCount includes the replies inside them and gives 6.
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(List().displayedArticleCount(), 6);
}

// The rows follow from the six headers: A with replies A1 and A2, B alone, and C with C1. Closed,
// that is three rows; a triangle belongs only to a row with children in the current listing.
TEST_F(ArtlistController, ThreadRowsOpenOnlyWhereRepliesFollow)
{
    Threads();
    Bind(0);
    EXPECT_EQ(Rows(), 3);
    ThreadTableView& table = List().tableView();
    // In the thread view the outline's item is the header pointer itself, so a header can be cast
    // and passed straight to the row model's queries.
    const auto item = [&](const char* name) { return static_cast<kit::RowModel::Item>(headers.at(name)); };
    EXPECT_TRUE(List().isItemExpandable(item("A")));
    EXPECT_EQ(List().numberOfChildrenOfItem(item("A")), 2);
    EXPECT_FALSE(List().isItemExpandable(item("B")));
    EXPECT_EQ(List().numberOfChildrenOfItem(item("B")), 0);
    EXPECT_EQ(List().child(0, item("A")), item("A1"));
    EXPECT_EQ(List().child(1, item("A")), item("A2"));
    (void)table;

    // Only A2 listed: a reply whose ancestors are absent is a top-level
    // row without a triangle.
    for (auto& [name, header] : headers)
        header->SetState(name == "A2" ? 0 : 2);
    // 602 keeps unread headers. With A2 at state 0 and the rest at 2, A2 is listed without its
    // parent A and must not get lost with it.
    List().restrictDisplay(602, 500, std::nullopt, true);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A2"}));
    EXPECT_FALSE(List().isItemExpandable(item("A2")));

    // Flat: one row per header, never expandable.
    List().restrictDisplay(600, 500, std::nullopt, true);
    // Restriction 600 has just brought all six headers back, so the flat view shows one row for
    // each, replies included.
    List().setViewIndex(2, true);
    EXPECT_EQ(Rows(), 6);
    for (int row = 0; row < Rows(); ++row)
        EXPECT_FALSE(List().isItemExpandable(table.itemAtRow(row)));
}

// The files view groups headers into series. A series holding one file stands directly for that
// file's header and cannot be opened; a series of two has no header of its own and counts its
// files as children.
TEST_F(ArtlistController, SeriesOfOneFileIsOneRowStandingForItsFile)
{
    analyzer.File("S part1", "S", "S", "s.part1.rar", 40);
    analyzer.File("S part2", "S", "S", "s.part2.rar", 40);
    analyzer.File("T part1", "T", "T", "t.rar", 40);
    Post("S part1");
    Post("S part2");
    Post("T part1");
    Bind(1);
    ASSERT_EQ(Rows(), 2);
    // The order of the two rows is not assumed. The -1 is replaced only if the loop meets the
    // larger series, which the check after the loop relies on.
    int seriesOfTwo = -1;
    for (int row = 0; row < Rows(); ++row) {
        const auto item = List().tableView().itemAtRow(row);
        // Items in this view are entries rather than headers, so they go through entryOfItem and
        // headerOfItem instead of a cast.
        ASSERT_NE(ThreadViewController::entryOfItem(item), nullptr);
        if (List().headerOfItem(item) == headers.at("T part1")) {
            EXPECT_EQ(List().numberOfChildrenOfItem(item), 0);
            EXPECT_FALSE(List().isItemExpandable(item));
            EXPECT_EQ(List().rowIndexForHeader(headers.at("T part1")), row);
        } else {
            seriesOfTwo = row;
            // Null is a regular answer here: a row for several files has no single header, so
            // callers of headerOfItem must be ready for it.
            EXPECT_EQ(List().headerOfItem(item), nullptr);
            EXPECT_EQ(List().numberOfChildrenOfItem(item), 2);
        }
    }
    EXPECT_GE(seriesOfTwo, 0);
    EXPECT_TRUE(List().getCurrentHeaders()->IsFilesList());
}

// A controller without a set must still answer queries and remember the chosen view. The stored
// index is read with a check on its range.
TEST_F(ArtlistController, ViewIndexIsStoredAndQueriesWithoutASetAnswerNone)
{
    // The views used here are 0 to 2. A stored 3 matches none of them and is read as 0 instead of
    // being passed on.
    defaults.setObjectForKey(ThreadViewController::kLastViewIndexKey, 3);
    EXPECT_EQ(List().getViewIndex(), 0);
    // Without a set the count is -1, which sets it apart from the 0 given by a set that is bound
    // but still loading.
    EXPECT_EQ(List().displayedArticleCount(), -1);
    EXPECT_EQ(List().rowIndexForHeaderIDIfPresent(0), -1);
    // Choosing a view needs no set: the index goes to the defaults at once and serves the next
    // binding.
    List().setViewIndex(2, true);
    EXPECT_EQ(defaults.objectForKey(ThreadViewController::kLastViewIndexKey).toInt(), 2);
    Threads();
    Bind(2);
    // The ID 0 finds no row even when a set is bound, so it can stand for "no header".
    EXPECT_EQ(List().rowIndexForHeaderIDIfPresent(0), -1);
    EXPECT_EQ(List().rowIndexForHeaderIDIfPresent(headers.at("B")->GetID()), RowOf("B"));
}

// The saved selection belongs to headers and not to row numbers. It must therefore survive a
// re-sort, vanish when its headers are filtered out, and never fall on whichever rows took their
// places.
TEST_F(ArtlistController, SelectionSurvivesReloadsAndFollowsItsHeaders)
{
    Threads();
    Bind(2);
    ThreadTableView& table = List().tableView();
    kit::IndexSet rows;
    rows.add(RowOf("A1"));
    rows.add(RowOf("C"));
    table.selectRowIndexes(rows, false);
    List().saveSelections();
    headers.at("A")->SetDate(999);   // moves on re-sorting
    List().dataChanged(true, false);
    // Clearing the table first makes sure the selection checked below was brought back by
    // restoreSelections and did not simply remain.
    table.deselectAll();
    List().restoreSelections();
    std::vector<std::string> selected = Selected();
    // The new date changes the row order, so the names are sorted before comparing; only which
    // headers are selected matters.
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"A1", "C"}));

    // None of them listed any more: nothing selected.
    List().saveSelections();
    // A subject search for "B" lists neither A1 nor C, so the saved selection has no row left to
    // go to.
    List().restrictDisplay(600, 501, QString("B"), true);
    List().restoreSelections();
    EXPECT_TRUE(Selected().empty());

    table.selectRowIndexes(kit::IndexSet(0), false);
    // The number fits no header here. The row selected just before must be cleared too, or the
    // user would act on an article the stored state does not name.
    List().restoreStateSelection(123456);
    EXPECT_TRUE(Selected().empty());
}

// restoreSelections selects marked headers only where they already have a row.
// restoreSelectionsWithExpansion also opens the closed thread above a marked reply so that the
// reply gets one.
TEST_F(ArtlistController, RestoringWithExpansionOpensTheThreadOfAMarkedReply)
{
    Threads();
    Bind(0);
    List().collapseAllGroups();
    ASSERT_EQ(RowOf("A2"), -1);
    // Old marks are removed before A2 is marked, so A2 is the only header that can be restored.
    List().eliminateSelections();
    // This marks the header in the model, not in the table; the restore calls turn the mark into a
    // selected row.
    headers.at("A2")->SetSelected(true);
    List().restoreSelections();
    // A2 is marked but hidden inside the closed thread A, so the plain restore selects nothing,
    // not even the parent row.
    EXPECT_TRUE(Selected().empty());
    List().restoreSelectionsWithExpansion();
    EXPECT_EQ(Selected(), (std::vector<std::string>{"A2"}));
    EXPECT_TRUE(List().tableView().isItemExpanded(headers.at("A")));
}

// A deletion by a worker is handled in two steps. The immediate one drops the rows so the outline
// holds no item for the removed header; the follow-up does the commit and the window's rebuild.
TEST_F(ArtlistController, WorkerDeletionReloadsFirstAndCommitsInTheFollowUp)
{
    Threads();
    Bind(2);
    // The counters are read after Bind and compared as differences, so commits and rebuilds made
    // while binding do not matter.
    const int commits = sets.commits;
    const int rebuilds = window.rebuilds;
    const ArrayIndexT index = f.list->GetIndexOf(headers.at("B"));
    f.list->DeleteArticle(index, false, false, true);
    List().dataDeletedFromThreadImmediate();
    EXPECT_EQ(Rows(), 5);
    // The first step touches only the rows, from 6 to 5, and leaves committing to the follow-up.
    EXPECT_EQ(sets.commits, commits);
    // The outline never reads the removed header again.
    List().tableView().resize(400, 300);
    (void)List().tableView().grab();
    // Exactly one commit and one rebuild: repeating either step's work in the other would show up
    // as a wrong difference here.
    List().dataDeletedFromThreadFollowup();
    EXPECT_EQ(sets.commits, commits + 1);
    EXPECT_EQ(window.rebuilds, rebuilds + 1);
}

// The first argument of dataChanged makes the controller filter and list again, the second asks
// for a commit. The two are checked apart from each other.
TEST_F(ArtlistController, DataChangedRebuildsFilteredListsAndCommitsOnlyWhenAsked)
{
    Threads();
    List().showFilterView(true);
    Bind(0);
    List().filterController()->setRestriction(602);   // unread
    // With state 0 for all six headers the unread restriction drops none of them, which gives a
    // full listing to compare with.
    for (auto& [name, header] : headers)
        header->SetState(0);
    List().dataChanged(true, false);
    const int commits = sets.commits;
    EXPECT_EQ(Listed().size(), 6u);
    // State 2 is read, so C1 no longer passes restriction 602 and has to leave the list on the
    // next rebuild.
    headers.at("C1")->SetState(2);
    List().dataChanged(true, true);
    EXPECT_EQ(Listed().count("C1"), 0u);
    EXPECT_EQ(sets.commits, commits + 1);
    // With both arguments false the commit count must stay where the previous call left it.
    List().dataChanged(false, false);
    EXPECT_EQ(sets.commits, commits + 1);
}

// Without the filter bar a data change keeps the search last applied.
TEST_F(ArtlistController, DataChangedKeepsTheSearchAppliedWithoutTheFilterBar)
{
    // With no filter bar there is no filter controller to ask for the current search, so the list
    // has to rebuild from the search it was last given.
    Threads();
    Bind(2);
    const std::size_t all = Listed().size();
    List().restrictDisplay(600, 501, QString("B"), true);
    const std::set<std::string> found = Listed();
    // Guards the final comparison: if the search matched every header, losing it on the data
    // change would go unnoticed.
    ASSERT_LT(found.size(), all);
    List().dataChanged(true, false);
    EXPECT_EQ(Listed(), found);
}

// Expanding or collapsing everything changes the outline and also the collapse state at each
// thread's root, and it is recorded with the state keeper. The flat view has no threads, so the
// call records nothing there.
TEST_F(ArtlistController, ExpandAndCollapseAllAreRecordedAndStoredInTheModel)
{
    Threads();
    Bind(0);
    // Drops what binding recorded, so the comparison below sees only the two calls made here.
    keeper.actions.clear();
    List().collapseAllGroups();
    EXPECT_TRUE(headers.at("A")->GetThreadTreeEntry()->GetRoot()->GetCollapseState());
    EXPECT_EQ(Rows(), 3);
    List().expandAllGroups();
    EXPECT_FALSE(headers.at("A")->GetThreadTreeEntry()->GetRoot()->GetCollapseState());
    EXPECT_EQ(Rows(), 6);
    // The order follows the calls: 14 is recorded for collapsing, then 13 for expanding.
    EXPECT_EQ(keeper.actions, (std::vector<int>{14, 13}));
    // One restore for each of the two calls, as the rows change under the user's selection.
    EXPECT_EQ(keeper.restores, 2);

    List().setViewIndex(2, true);
    List().collapseAllGroups();
    // Still two entries: collapsing in the flat view added no third.
    EXPECT_EQ(keeper.actions.size(), 2u);
}

// Each restriction tag is compared with a direct query of the header list by kind and value, so
// the expected subjects come from the model and are not written out by hand.
TEST_F(ArtlistController, RestrictionsShowWhatTheHeaderListSelectsForThem)
{
    // Every read state with two content states.
    for (int state = 0; state <= 8; ++state)
        for (int content : {0, 4}) {
            CArticleHeader* header = Post("h" + std::to_string(state) + "_" + std::to_string(content));
            header->SetState(static_cast<HeaderReadState>(state));
            header->SetContent(static_cast<HeaderContentState>(content));
        }
    // The flat view gives one row per header, so a reply hidden in a closed thread cannot distort
    // the comparison.
    Bind(2);
    struct Case {
        RestrictTag tag;
        std::uint32_t kind;
        std::int16_t value;
    };
    // Each entry pairs a menu tag with the kind and value it must query. Tags 603 and 610 both
    // lead to kind 9704 with value 2, so they list the same headers.
    const Case cases[] = {{601, 9704, 53}, {602, 9704, 0}, {603, 9704, 2}, {604, 9704, 1},
                          {605, 9704, 3},  {606, 9705, 2}, {607, 9705, 3}, {608, 9705, 4},
                          {609, 9704, 50}, {610, 9704, 2}, {611, 9704, 52}};
    for (const Case& c : cases) {
        List().restrictDisplay(c.tag, 500, std::nullopt, true);
        std::set<std::string> expected;
        auto reference = f.list->FindAllByTagValue(c.kind, c.value, 8826, "", false);
        // Articles are numbered from 1, so the loop runs up to and including GetCount. A null
        // result counts as no match and leaves the expected set empty.
        for (ArrayIndexT i = 1; reference && i <= reference->GetCount(); ++i)
            expected.insert(reference->GetArticle(i)->GetSubject());
        EXPECT_EQ(Listed(), expected) << c.tag;
        // Nine read states with two content states make 18 headers. Fewer than 18 must remain, or
        // a restriction that does nothing could pass.
        EXPECT_LT(Listed().size(), 18u) << c.tag;
    }
}

// The word "beach" stands in one header's subject and in another's author, and a third has it in
// neither, so each tag gives a result that shows which fields it searched.
TEST_F(ArtlistController, SearchesLookInTheirFieldIgnoringCase)
{
    Post("Beach day");
    // Made by hand instead of through Post, because the author must contain the word while the
    // subject does not.
    CArticleHeader* other = f.NewHeader("Mountains", "<m@x>", 1000, 99);
    other->SetFrom("Beachcomber <b@x>");
    f.list->AddHeader(other, "");
    Post("Forest");
    Bind(2);
    struct Case {
        SearchTag tag;
        const char* text;
        std::set<std::string> listed;
    };
    // 500 searches subject and author, 501 the subject, 502 the author. A tag that is no search
    // tag, such as 0 or 600, filters nothing: all three headers stay listed instead of none.
    const Case cases[] = {
        {500, "BEACH", {"Beach day", "Mountains"}},
        {501, "beach", {"Beach day"}},
        {502, "beach", {"Mountains"}},
        {0, "beach", {"Beach day", "Mountains", "Forest"}},
        {600 /* no search tag */, "x", {"Beach day", "Mountains", "Forest"}},
    };
    for (const Case& c : cases) {
        List().restrictDisplay(600, c.tag, QString(c.text), true);
        EXPECT_EQ(Listed(), c.listed) << c.tag;
    }
    // With restriction 600 and an empty text there is nothing to filter, so the controller returns
    // to the original list and drops the display child made for the last search.
    List().restrictDisplay(600, 500, QString(), true);
    EXPECT_EQ(List().getCurrentHeaders(), f.list.get());
    EXPECT_EQ(f.list->GetDisplayChild(), nullptr);
}

// Binding the same set twice with opposite defaults shows that the expansion is applied afresh
// with each binding and does not keep what the first pass left.
TEST_F(ArtlistController, FirstPassAfterBindingAppliesTheDefaultExpansion)
{
    Threads();
    for (bool collapse : {true, false}) {
        defaults.setObjectForKey(ThreadViewController::kCollapseByDefaultKey, collapse);
        Bind(0);
        // Closed, the three threads take 3 rows. Open, A adds two replies and C adds one, which
        // makes 6.
        EXPECT_EQ(Rows(), collapse ? 3 : 6) << collapse;
        EXPECT_EQ(List().tableView().isItemExpanded(headers.at("A")), !collapse);
    }
}

// The bar takes its height from the top of the list and returns exactly that much when it is
// hidden. Its search field moves with the right edge when the pane is resized.
TEST_F(ArtlistController, FilterBarSitsAboveTheListAndGivesItsHeightBack)
{
    Threads();
    Bind(0);
    QWidget* pane = List().view();
    pane->resize(500, 300);
    pane->show();
    // Lets Qt deliver the pending layout and resize events; a height read earlier could be one
    // from before the layout.
    QApplication::processEvents();
    const int fullHeight = List().tableView().height();
    List().showFilterView(true);
    QWidget* bar = List().filterController()->view();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry().top(), 0);
    EXPECT_EQ(bar->width(), pane->width());
    EXPECT_EQ(List().tableView().geometry().top(), bar->height());
    EXPECT_EQ(List().tableView().height(), fullHeight - bar->height());
    // The search field keeps to the bar's right edge as the pane widens.
    QWidget* search = List().filterController()->searchField();
    EXPECT_EQ(search->geometry().right(), bar->width() - 5);
    // Only the width changes, so the bar must stretch with the pane and carry the field along.
    // QRect::right() is the last pixel inside: at 800 the field ends at 795, leaving pixels 796 to
    // 799 free.
    pane->resize(800, 300);
    QApplication::processEvents();
    EXPECT_EQ(bar->width(), 800);
    EXPECT_EQ(search->geometry().right(), bar->width() - 5);
    varn::test::saveSmokeScreenshot(pane, "artlist-with-filter-bar");
    // Showing a bar that is already there must not build another, which would lose the typed text
    // and leave the old widget in the pane.
    List().showFilterView(true);
    EXPECT_EQ(List().filterController()->view(), bar);
    // Hiding the bar gives up its controller, so the test does not use the pointers bar and search
    // after this call.
    List().showFilterView(false);
    EXPECT_EQ(List().filterController(), nullptr);
    EXPECT_EQ(List().tableView().height(), fullHeight);
    varn::test::saveSmokeScreenshot(pane, "artlist-without-filter-bar");
}

// Search text is shortened to a byte limit, but never inside a UTF-8 character, and text that is
// not valid UTF-8 is refused. A huge search still runs as a normal filter.
TEST_F(ArtlistController, HostileSearchTextIsCutOnACharacterBoundary)
{
    std::string huge(10 * 1024 * 1024, 'a');
    huge.replace(1022, 2, "\xC3\xA9");   // "é" across the limit
    // Bytes 1022 and 1023 hold one two-byte character. Keeping byte 1022 without its partner would
    // leave broken UTF-8, so the cut falls before it and 1022 bytes remain.
    const std::optional<std::string> cut = ThreadViewController::searchBytes(huge);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 1022u);
    // No value, as opposed to an empty string: the caller can tell unusable text from no text.
    EXPECT_FALSE(ThreadViewController::searchBytes("\xFF\xFE").has_value());

    Threads();
    Bind(2);
    List().restrictDisplay(600, 500, QString::fromStdString(huge), true);
    // The shortened text is still a search that matches nothing. Listing every header here would
    // mean the text had been dropped.
    EXPECT_TRUE(Listed().empty());
}

// The message set and the files pane each reach the same controller through a narrow interface.
// Changes made through either must show up in the controller itself.
TEST_F(ArtlistController, SetAndFilesPaneReachTheListThroughTheirSeams)
{
    Threads();
    Bind(2);
    // The set's update of its visible list (the executor's code 3).
    SetListView& asSet = List().setListView();
    const int commits = sets.commits;
    // The new date changes B's place in the order, so the row reported through the set's interface
    // is compared after the re-sort, when an outdated index would differ.
    headers.at("B")->SetDate(50);
    asSet.DataChanged(true, true);
    EXPECT_EQ(sets.commits, commits + 1);
    EXPECT_EQ(asSet.RowIndexForHeader(headers.at("B")), RowOf("B"));
    EXPECT_EQ(asSet.CurrentList(), f.list.get());

    // The pane wraps the existing controller by reference and hands out the same view, so the list
    // behind both is one and the same.
    ThreadViewPane pane(List());
    EXPECT_EQ(pane.view(), List().view());
    pane.showFilterView(true, true);
    EXPECT_NE(List().filterController(), nullptr);
    pane.setViewIndex(0, true);
    EXPECT_EQ(List().numberOfChildrenOfItem(nullptr), 3);
    EXPECT_EQ(Rows(), 6);   // the threads' stored expansion
}

// A sort coming from the stored state is applied silently, whereas a changed descriptor, as from a
// header click, is recorded and kept with the layout. The files view leaves the kept sort alone.
TEST_F(ArtlistController, HeaderClickSortsByItsFieldAndStoredSortsReloadNothing)
{
    Threads();
    sets.stored.sortColumn = 0;   // subject
    sets.stored.reversed = 0;
    Bind(2);
    // Action 4 is what a click's sort records. Its absence shows that applying the stored sort was
    // not taken for a click.
    EXPECT_TRUE(std::find(keeper.actions.begin(), keeper.actions.end(), 4) == keeper.actions.end());
    ASSERT_EQ(List().tableView().sortDescriptors().size(), 1u);
    EXPECT_EQ(List().tableView().sortDescriptors().front().key, "Subject");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "A1", "A2", "B", "C", "C1"}));

    // A click on "Server" sorts by the account field, like "Account".
    List().tableView().setSortDescriptors({{"Server", true}});
    EXPECT_EQ(keeper.actions.back(), 4);
    std::int16_t field = 0;
    // Starts as true, the opposite of the expected answer, so the check fails if
    // firstSortDescriptor does not write it.
    bool descending = true;
    ASSERT_TRUE(List().firstSortDescriptor(field, descending));
    EXPECT_EQ(field, 11);
    EXPECT_FALSE(descending);
    List().tableView().setSortDescriptors({{"Date", false}});
    // The dates rise in the same order as the names here, so newest first is the exact reverse of
    // the subject order above.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"C1", "C", "B", "A2", "A1", "A"}));
    // The click's sort is kept with the layout, under its name only.
    const QString layout = List().tableView().autosaveName();
    ASSERT_FALSE(layout.isEmpty());
    const QVariantList ordering =
        PlatformUserDefaults().objectForKey(ThreadViewController::sortOrderingKey(layout)).toList();
    ASSERT_EQ(ordering.size(), 1);
    EXPECT_EQ(ordering.front().toMap().value(QStringLiteral("key")).toString(), QStringLiteral("Date"));
    EXPECT_FALSE(ordering.front().toMap().value(QStringLiteral("ascending")).toBool());
    EXPECT_TRUE(PlatformUserDefaults().objectForKey(ThreadViewController::supportsKey(layout)).toBool());
    // In the files view a click on Subject must not overwrite the ordering kept for this layout;
    // it still names Date afterwards.
    List().setViewIndex(1, true);
    List().tableView().setSortDescriptors({{"Subject", true}});
    EXPECT_EQ(PlatformUserDefaults().objectForKey(ThreadViewController::sortOrderingKey(layout)).toList(), ordering);
    List().setViewIndex(2, true);

    // A stored queue order (12) gives no descriptor.
    List().setSortField(12, false);
    EXPECT_TRUE(List().tableView().sortDescriptors().empty());
    // When no descriptor fits, the function returns false, and its two output arguments are not to
    // be relied on.
    EXPECT_FALSE(List().firstSortDescriptor(field, descending));
}

// A suppressed column stays hidden even when its own switch is on, and the layout gets a name of
// its own so that its widths are stored apart. A set with several newsgroups overrides the group
// suppression.
TEST_F(ArtlistController, SuppressedColumnsStayHiddenAndNameTheirLayout)
{
    Threads();
    PlatformUserDefaults().removeObjectForKey("SubThreadColumns");
    struct Case {
        bool suppressGroups, suppressServer, groupSwitch, serverSwitch, manyGroups;
        const char* layout;
        bool groupShown;
    };
    // The second and fourth cases differ only in manyGroups: with one group the column is hidden
    // and the name ends in HN, with several the column is shown under the plain name.
    const Case cases[] = {
        {false, false, false, false, false, "SubThreadTableInfo", false},
        {true, false, true, false, false, "SubThreadTableInfoHN", false},
        {true, true, true, true, false, "SubThreadTableInfoHB", false},
        {true, false, true, false, true, "SubThreadTableInfo", true},
    };
    for (const Case& c : cases) {
        defaults.setObjectForKey(ThreadViewController::kSuppressNewsgroupsKey, c.suppressGroups);
        defaults.setObjectForKey(ThreadViewController::kSuppressServerKey, c.suppressServer);
        // The list holds one switch per optional column; position 6 is the newsgroup and position
        // 7 the server.
        defaults.setObjectForKey("SubThreadColumns",
                                 QVariantList{true, true, true, true, false, false, c.groupSwitch, c.serverSwitch});
        // Set before Bind, because binding picks the layout name and the visible columns from it.
        sets.differentGroups = c.manyGroups;
        Bind(0);
        EXPECT_EQ(List().tableView().autosaveName(), c.layout) << c.layout;
        const std::vector<std::string> shown = List().visibleColumns();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "Newsgroup"), c.groupShown ? 1 : 0) << c.layout;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "Server"), 0) << c.layout;
    }
}

// The column menu works through tags. 5005 and 5006 flip a column's stored switch, while 5008
// flips a suppression and announces it so that open lists update themselves.
TEST_F(ArtlistController, ColumnMenuSwitchesColumnsAndTheSuppressions)
{
    Threads();
    defaults.setObjectForKey(ThreadViewController::kSuppressNewsgroupsKey, true);
    defaults.removeObjectForKey("SubThreadColumns");
    Bind(0);
    const auto shown = [&](const char* id) {
        const std::vector<std::string> columns = List().visibleColumns();
        return std::find(columns.begin(), columns.end(), id) != columns.end();
    };
    // One newsgroup: the switch is stored, the column stays hidden.
    List().adjustColumn(5006);
    // The switch is stored although the suppression hides the column for now. This is why the
    // column can appear later without being chosen again.
    EXPECT_TRUE(defaults.objectForKey("SubThreadColumns").toList().value(6).toBool());
    EXPECT_FALSE(shown("Newsgroup"));
    // A narrow Score column is widened to its least width.
    List().adjustColumn(5005);
    ASSERT_TRUE(shown("Score"));
    EXPECT_GE(List().tableView().columnWidth(List().tableView().columnWithIdentifier("Score")), 25);
    // The same tag a second time takes the column away again, so the call toggles and does not
    // merely show.
    List().adjustColumn(5005);
    EXPECT_FALSE(shown("Score"));

    int posted = 0;
    kit::Observers observers;
    observers.add(ThreadViewController::kColumnsChangedNotification, nullptr,
                  [&](const platform::Notification&) { ++posted; });
    List().adjustColumn(5008);
    EXPECT_EQ(posted, 1);
    // Turning the suppression off frees the newsgroup column, whose switch was turned on at the
    // start of the test, so one command is enough to show it.
    EXPECT_FALSE(defaults.objectForKey(ThreadViewController::kSuppressNewsgroupsKey).toBool());
    EXPECT_TRUE(shown("Newsgroup"));   // the list took the notification too
}

// Layouts are stored under a name for each kind of set: type 7 uses SubThreadTableInfo, type 10
// NZBThreadTableInfo. Widths changed under one must not reach the other.
TEST_F(ArtlistController, SwitchingLayoutsKeepsEachKindsColumns)
{
    Threads();
    Bind(0);
    ThreadTableView& table = List().tableView();
    const int author = table.columnWithIdentifier("Author");
    table.setColumnWidth(author, 177);
    table.saveColumnState();
    // Kept as a reference, so that the save under the other layout can be shown to have left this
    // entry untouched.
    const QVariant subscriptionLayout =
        PlatformUserDefaults().objectForKey(kit::TableView::columnStateKey("SubThreadTableInfo"));
    sets.type = 10;
    // The same set is passed with reload, which makes the controller look at the changed type and
    // switch the layout.
    List().setMessageSet(set, true);
    EXPECT_EQ(table.autosaveName(), "NZBThreadTableInfo");
    table.setColumnWidth(author, 90);
    table.saveColumnState();
    EXPECT_EQ(PlatformUserDefaults().objectForKey(kit::TableView::columnStateKey("SubThreadTableInfo")),
              subscriptionLayout);
    sets.type = 7;
    List().setMessageSet(set, true);
    EXPECT_EQ(table.columnWidth(table.columnWithIdentifier("Author")), 177);

    // A layout kept while the Flag column was as wide as a text column
    // comes back with the column as narrow as its image.
    table.setColumnWidth(table.columnWithIdentifier("Flag"), 140);
    table.saveColumnState();
    // Going to the other layout and back forces the saved width of 140 to be read again; without
    // the switch the column would merely keep its current width.
    sets.type = 10;
    List().setMessageSet(set, true);
    sets.type = 7;
    List().setMessageSet(set, true);
    EXPECT_LE(table.columnWidth(table.columnWithIdentifier("Flag")), 24);
}

// Header fields come from other people's articles, so the text shown for them is shortened and
// stripped of control characters. Image columns give no text at all.
TEST_F(ArtlistController, CellsShowTheRowHeadersValuesAsPlainCutText)
{
    Threads();
    std::string hostile(10 * 1024 * 1024, 'x');
    // The markup, the line break and the escape character sit at the very start, well inside the
    // part that is kept, so shortening alone could not remove them.
    hostile.replace(0, 40, "<img src=\"file:///etc/passwd\">\n\x1b[31m");
    headers.at("B")->SetFrom(hostile.c_str());
    headers.at("B")->SetScore(7);
    Bind(2);
    const auto item = [&](const char* name) { return static_cast<kit::RowModel::Item>(headers.at(name)); };
    const QString author = List().textOfItem(item("B"), "Author");
    // The limit counts UTF-8 bytes and not characters, hence the conversion before measuring.
    EXPECT_LE(author.toUtf8().size(), 255);
    EXPECT_FALSE(author.contains(QChar('\n')));
    EXPECT_FALSE(author.contains(QChar(0x1b)));
    EXPECT_EQ(List().textOfItem(item("B"), "Score"), "7");
    EXPECT_EQ(List().textOfItem(item("B"), "Lines"), "10");
    EXPECT_EQ(List().textOfItem(item("B"), "Subject"), "B");
    EXPECT_EQ(List().textOfItem(item("B"), "Thread"), "");
    EXPECT_EQ(List().textOfItem(item("B"), "Size"), ArticleListColumns::sizeText(headers.at("B")->GetEstimatedFileSize()));

    // Labels 1 to 7 have a flag. The values on either side, 0 and 8, must give an empty name
    // rather than run past the names.
    const std::pair<int, const char*> flags[] = {{0, ""}, {1, "flag_red"}, {7, "flag_gray"}, {8, ""}};
    for (const auto& [label, name] : flags)
        EXPECT_EQ(ThreadViewController::flagImageName(label), name) << label;
}

// The image depends on the content state, on whether the set is an outgoing one and on the
// highlight. The table gives the expected name for each combination.
TEST_F(ArtlistController, TheContentColumnNamesTheImageOfEachContentKind)
{
    Threads();
    const auto item = static_cast<kit::RowModel::Item>(headers.at("B"));
    // content, news set, outgoing set, outgoing set highlighted
    struct Case {
        int content;
        const char* news;
        const char* outgoing;
        const char* outgoingHighlighted;
    };
    // Only content 9 differs when highlighted, and only in an outgoing set. From 8 upwards, news
    // sets show the attachment image, while outgoing sets show nothing except for 9.
    const Case cases[] = {
        {0, "", "", ""},
        {1, "Content_DownloadingTemplate", "Content_DownloadingTemplate", "Content_DownloadingTemplate"},
        {2, "", "", ""},
        {3, "Content_TextTemplate", "Content_TextTemplate", "Content_TextTemplate"},
        {4, "Content_AttachmentTemplate", "Content_AttachmentTemplate", "Content_AttachmentTemplate"},
        {7, "Content_AttachmentTemplate", "Content_AttachmentTemplate", "Content_AttachmentTemplate"},
        {8, "Content_AttachmentTemplate", "", ""},
        {9, "Content_AttachmentTemplate", "Content_QueuedOutgoing", "Content_QueuedOutgoing_s"},
        {15, "Content_AttachmentTemplate", "", ""},
    };
    for (int type : {7, 2}) {
        sets.type = type;
        Bind(2);
        for (const Case& c : cases) {
            // Set after binding and without a reload: the image name is worked out from the header
            // at the moment of the call.
            headers.at("B")->SetContent(static_cast<HeaderContentState>(c.content));
            const bool outgoing = type == 2;
            EXPECT_EQ(List().imageNameOfItem(item, "Content", false), outgoing ? c.outgoing : c.news)
                << type << " " << c.content;
            EXPECT_EQ(List().imageNameOfItem(item, "Content", true), outgoing ? c.outgoingHighlighted : c.news)
                << type << " " << c.content;
        }
    }
    // The other image columns answer through the same call.
    headers.at("B")->SetLabel(3);
    EXPECT_EQ(List().imageNameOfItem(item, "Flag", false), "flag_yellow");
    EXPECT_EQ(List().imageNameOfItem(item, "Subject", false), "");
    List().clearMessageSet();
}

// A closed thread hides its replies, so the row of a read root shows an image for what is inside.
// Unread replies give a grey circle, and a queued one takes precedence.
TEST_F(ArtlistController, ClosedReadThreadTellsOfUnreadOrQueuedReplies)
{
    Threads();
    for (auto& [name, header] : headers)
        header->SetState(2);
    headers.at("A2")->SetState(0);
    Bind(0);
    const auto root = static_cast<kit::RowModel::Item>(headers.at("A"));
    // The hint is for closed rows only, so the test must stop here if the default expansion has
    // opened the thread.
    ASSERT_FALSE(List().tableView().isItemExpanded(root));
    EXPECT_EQ(List().stateImageName(root), "StdGrayCircle");
    // A2 is still unread at this point, so the thread holds both kinds and the check settles which
    // one wins.
    headers.at("A1")->SetState(1);
    EXPECT_EQ(List().stateImageName(root), "QueuedTemplate");
    // B is read and has no replies, so there is nothing to tell and the name is empty.
    EXPECT_EQ(List().stateImageName(static_cast<kit::RowModel::Item>(headers.at("B"))), "");
}

// A row for several files has no single header to read from: the score is shown as a dash, while
// the size is the sum of its files.
TEST_F(ArtlistController, SeriesRowShowsADashForItsScore)
{
    analyzer.File("S part1", "S", "S", "s.part1.rar", 40);
    analyzer.File("S part2", "S", "S", "s.part2.rar", 40);
    Post("S part1");
    Post("S part2");
    Bind(1);
    // Both files must have been joined into one series; otherwise row 0 would be a single file
    // with a score and size of its own.
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(List().textOfItem(List().tableView().itemAtRow(0), "Score"), "-");
    EXPECT_EQ(List().textOfItem(List().tableView().itemAtRow(0), "Size"),
              ArticleListColumns::sizeText(headers.at("S part1")->GetEstimatedFileSize() +
                                           headers.at("S part2")->GetEstimatedFileSize()));
}

// markedState is a plain function of command, old state and a downloading flag, so no fixture is
// needed. For example, state 1 (queued) has the row 1, 1, 1, 0: marking it read or unread leaves
// it queued, and only unqueueing takes it to 0.
TEST(ArtlistMarking, MarkMenuStateTransitions)
{
    // Rows: states 0-8; columns: read, unread, queue, unqueue.
    const int expected[9][4] = {
        {2, 0, 1, 0}, {1, 1, 1, 0}, {2, 0, 1, 2}, {3, 0, 3, 3}, {4, 0, 4, 4},
        {5, 5, 5, 5}, {2, 6, 6, 6}, {7, 7, 7, 6}, {8, 8, 8, 8},
    };
    for (int state = 0; state <= 8; ++state)
        for (int type = 0; type < 4; ++type)
            EXPECT_EQ(ThreadViewController::markedState(type, state, false), expected[state][type])
                << "state " << state << " type " << type;
    // Unqueueing leaves a header that is downloading now.
    EXPECT_EQ(ThreadViewController::markedState(3, 1, true), 1);
    // Without the flag, the table above gives 0 for state 1 and 6 for state 7. With it, both stay
    // as they are.
    EXPECT_EQ(ThreadViewController::markedState(3, 7, true), 7);
}

// There are two ways to queue. doMark passes over headers that already have their content, while
// the mark menu's queue command queues them anyway. A click in the state column makes the same
// distinction when it toggles.
TEST_F(ArtlistController, QueueingLeavesDownloadedHeadersButTheMarkMenuQueuesThem)
{
    Threads();
    Bind(2);
    headers.at("B")->SetState(2);
    headers.at("B")->SetContent(3);
    List().tableView().selectRowIndexes(kit::IndexSet(RowOf("B")), false);
    const int commits = sets.commits;
    const int recounts = sets.recounts;
    List().doMark();
    EXPECT_EQ(headers.at("B")->GetState(), 2);
    // The commit and the recount happen even though the only selected header was left alone.
    EXPECT_EQ(sets.commits, commits + 1);
    EXPECT_EQ(sets.recounts, recounts + 1);
    // Command 2 is queueing, as in the transition table, and turns state 2 into 1 although the
    // content is present.
    List().markSelections(2);
    EXPECT_EQ(headers.at("B")->GetState(), 1);

    // The state column: a queued header not yet downloaded is unqueued, a
    // downloaded read one is left.
    headers.at("C")->SetState(1);
    headers.at("C")->SetContent(0);
    List().tableView().selectRowIndexes(kit::IndexSet(RowOf("C")), false);
    List().statusClickedForRow(RowOf("C"));
    EXPECT_EQ(headers.at("C")->GetState(), 0);
    // Read and already downloaded: the click must not queue it for another download.
    headers.at("C")->SetState(2);
    headers.at("C")->SetContent(3);
    List().statusClickedForRow(RowOf("C"));
    EXPECT_EQ(headers.at("C")->GetState(), 2);
}

// The replies in a closed thread cannot be selected on their own, so a command on its row has to
// cover the root and all its replies. Other threads stay as they were.
TEST_F(ArtlistController, ClosedThreadRowActsOnItsWholeThread)
{
    Threads();
    for (auto& [name, header] : headers)
        header->SetState(0);
    Bind(0);
    ASSERT_FALSE(List().tableView().isItemExpanded(headers.at("A")));
    List().tableView().selectRowIndexes(kit::IndexSet(RowOf("A")), false);
    // The covered headers come root first, then the replies in thread order.
    const std::vector<CArticleHeader*> covered = List().selectedHeadersForRows(List().tableView().selectedRowIndexes());
    EXPECT_EQ(covered, (std::vector<CArticleHeader*>{headers.at("A"), headers.at("A1"), headers.at("A2")}));
    List().markSelections(0);
    for (const char* name : {"A", "A1", "A2"})
        EXPECT_EQ(headers.at(name)->GetState(), 2) << name;
    EXPECT_EQ(headers.at("B")->GetState(), 0);
}

// A new label changes the sort key while the list is sorted by it, so the row moves under the
// selection. The selection has to follow the header and not stay at the old row number.
TEST_F(ArtlistController, LabelChangeInAFlagSortedListKeepsTheSelection)
{
    Threads();
    sets.stored.sortColumn = 7;
    sets.stored.reversed = 1;
    Bind(2);
    List().tableView().selectRowIndexes(kit::IndexSet(RowOf("C1")), false);
    List().flagSelections(3);
    EXPECT_EQ(headers.at("C1")->GetLabel(), 3);
    // C1 is the only header with a label, so it must end up at one end of the list; which end is
    // left open.
    EXPECT_TRUE(Shown().front() == "C1" || Shown().back() == "C1");
    EXPECT_EQ(Selected(), (std::vector<std::string>{"C1"}));
    // The same action a header click records, so the re-sort after the label change counts as a
    // sort too.
    EXPECT_EQ(keeper.actions.back(), 4);
}

// Colours are stored per mask bit. Only the selected header may receive one, and uncolorSelections
// takes it off again without being told the mask.
TEST_F(ArtlistController, ColoursGoOnAndComeOffTheSelectedHeaders)
{
    Threads();
    Bind(2);
    List().tableView().selectRowIndexes(kit::IndexSet(RowOf("B")), false);
    const int commits = sets.commits;
    List().colorizeSelections(1, 42);
    EXPECT_NE(headers.at("B")->GetColorIDForMask(1), 0);
    EXPECT_EQ(headers.at("C")->GetColorIDForMask(1), 0);
    List().uncolorSelections();
    EXPECT_EQ(headers.at("B")->GetColorIDForMask(1), 0);
    // One commit for putting the colour on and one for taking it off.
    EXPECT_EQ(sets.commits, commits + 2);
}

// The header menu is built for the bound set's type. Drafts and sent sets title the columns "To"
// and "Files" where a subscription has "Author" and "Lines", and they lack the suppression items.
TEST_F(ArtlistController, HeaderMenuHoldsTheOutgoingItemsForDraftsAndSent)
{
    Threads();
    EXPECT_EQ(List().headerMenu(), nullptr);
    for (int type : {2, 3, 7}) {
        SCOPED_TRACE(type);
        sets.type = type;
        Bind(2);
        QMenu* menu = List().headerMenu();
        ASSERT_NE(menu, nullptr);
        QMenuBar bar;
        QObject* owner = menu->parent();
        // The probe searches a menu bar, so the menu is moved into a temporary one. Passing the
        // window flags along matters because QWidget's setParent without them resets the flags.
        menu->setParent(&bar, menu->windowFlags());
        shelltest::MenuProbe probe(bar);
        const bool outgoing = type != 7;
        EXPECT_EQ(probe.item("columnChanged:", 5000).title.toStdString(),
                  LocalizedString(outgoing ? "To" : "Author"));
        EXPECT_EQ(probe.item("columnChanged:", 5003).title.toStdString(),
                  LocalizedString(outgoing ? "Files" : "Lines"));
        // The suppressions belong to subscriptions.
        EXPECT_EQ(probe.item("columnChanged:", 5008).found, type == 7);
        // The menu goes back to its owner before the local bar is destroyed, since a QWidget
        // deletes its children with it.
        menu->setParent(static_cast<QWidget*>(owner), menu->windowFlags());
    }
    List().clearMessageSet();
}

// Other parts of the program reach the list by notification only. A payload without a usable
// header must be ignored, and a count change must bring the displayed number up to date.
TEST_F(ArtlistController, HeaderRefreshesAndCountChangesArriveByNotification)
{
    Threads();
    List().showFilterView(true);
    Bind(2);
    List().view()->resize(500, 300);
    // A header without a row, and a pointer of the wrong kind, are ignored.
    platform::NotificationCenter::Default().Post(ThreadViewController::kHeaderNeedsRefreshNotification, nullptr,
                                                 {{"HeaderPointer", static_cast<void*>(headers.at("B"))}});
    // An int in place of the pointer: the handler has to check the stored type before it reads the
    // value as a header.
    platform::NotificationCenter::Default().Post(ThreadViewController::kHeaderNeedsRefreshNotification, nullptr,
                                                 {{"HeaderPointer", 42}});
    CArticleHeaderList* list = f.list.get();
    list->DeleteArticle(list->GetIndexOf(headers.at("B")), true, true, true);
    // The header is gone from the list, so its entry is removed from the test's map too, which
    // keeps later lookups from reaching a stale pointer.
    headers.erase("B");
    List().dataDeleted();
    platform::NotificationCenter::Default().Post(ThreadViewController::kHeaderCountsChangedNotification, nullptr);
    EXPECT_EQ(List().displayedArticleCount(), 5);
}

// Tab goes to the article view when it is shown, otherwise to the search field if the filter bar
// exists, and nowhere if neither is there. The article view is told which widget to hand the focus
// back to.
TEST_F(ArtlistController, TabGivesTheFocusToTheArticleViewOrTheSearchField)
{
    class FocusWindow final : public ArticleListWindow {
    public:
        bool hidden = true;
        QWidget* returnTo = nullptr;
        bool articleViewHidden() override { return hidden; }
        void focusArticleView(QWidget* back) override { returnTo = back; }
    } focusWindow;
    // A controller of its own, because the test needs its own window object. That window is
    // declared first and so outlives the list that points to it.
    ThreadViewController list(sets, defaults, &focusWindow, &keeper);
    // Article view hidden, no bar: nowhere to go.
    EXPECT_FALSE(list.advanceFocus());
    // Without a bar both frames are null rectangles, so callers need no separate check for it.
    EXPECT_EQ(list.filterSearchRect(), QRect());
    EXPECT_EQ(list.filterButtonRect(), QRect());
    list.showFilterView(true);
    list.view()->resize(500, 300);
    list.view()->show();
    QApplication::processEvents();
    EXPECT_TRUE(list.advanceFocus());
    // Qt gives a widget the focus only in the active window, and a test run may have none, so the
    // check accepts an inactive window.
    EXPECT_TRUE(list.filterController()->searchField()->hasFocus() || !list.view()->isActiveWindow());
    // The frames lie in the bar above the list.
    const QRect search = list.filterSearchRect();
    const QRect button = list.filterButtonRect();
    EXPECT_FALSE(search.isEmpty());
    EXPECT_FALSE(button.isEmpty());
    EXPECT_LE(search.bottom(), list.tableView().geometry().top());
    EXPECT_FALSE(search.intersects(button));
    // Article view shown: it takes the focus and returns it to the field.
    focusWindow.hidden = false;
    EXPECT_TRUE(list.advanceFocus());
    EXPECT_EQ(focusWindow.returnTo, list.filterController()->searchField());
    list.showFilterView(false);
    // With the bar gone there is no search field to return to, so the list itself is named as the
    // place to go back to.
    EXPECT_TRUE(list.advanceFocus());
    EXPECT_EQ(focusWindow.returnTo, &list.tableView());
}

// Row colours are looked up by ID in the shared colour table when the row is built. An ID without
// an entry gives no colour instead of some default.
TEST_F(ArtlistController, RowColoursComeFromTheColourTableAndAGoneColourIsNone)
{
    Threads();
    Bind(2);
    CArticleHeader* b = headers.at("B");
    const auto table = [](std::int32_t id) {
        const RGBColor* c = CColorObjectList::GetNSColorForID(id);
        return c ? std::optional<QColor>(QColor::fromRgbF(float(c->red), float(c->green), float(c->blue), float(c->alpha)))
                 : std::nullopt;
    };
    // Were colour 3 missing, both sides of the comparison below would be empty and it would pass
    // without testing anything.
    ASSERT_TRUE(table(3));
    b->Colorize(1, 3, true);
    SubjectRow row = List().subjectRowOfItem(b);
    EXPECT_EQ(row.backgroundColor, table(3));
    EXPECT_FALSE(row.authorTextColor);
    // Mask 32 colours the author text, while mask 1 above coloured the background; the two are
    // stored side by side.
    b->Colorize(32, 9, false);
    row = List().subjectRowOfItem(b);
    EXPECT_EQ(row.authorTextColor, table(9));
    // A custom colour that is gone names nothing.
    ASSERT_FALSE(table(25));
    b->Colorize(1, 25, true);
    EXPECT_FALSE(List().subjectRowOfItem(b).backgroundColor);
    // The date column reads the header's date.
    const std::optional<QDateTime> date = List().dateOfItem(b);
    ASSERT_TRUE(date);
    // The header counts its seconds from a point 978307200 seconds after the Unix epoch. B's value
    // is 200, which makes 978307400.
    EXPECT_EQ(date->toSecsSinceEpoch(), 978307200 + 200);
}

// When a set is bound or reloaded, its stored state decides whether the article view is shown.
// Showing it needs a remembered list height; without one the view stays hidden.
TEST_F(ArtlistController, TheArticleViewFollowsTheSetsStoredCollapsedState)
{
    Threads();
    window.articleHidden = true;
    sets.listHeight = 280;
    sets.stored.articleViewCollapsed = 0;
    Bind(2);
    // One request to show the view, carrying the stored list height of 280.
    EXPECT_EQ(window.shownBelow, std::vector<int>{280});
    EXPECT_FALSE(window.articleHidden);
    sets.stored.articleViewCollapsed = 1;
    List().setMessageSet(set, true);
    EXPECT_TRUE(window.articleHidden);
    // Already as stored: nothing changes.
    List().setMessageSet(set, true);
    EXPECT_TRUE(window.articleHidden);
    // The number of requests is unchanged: neither hiding the view nor the reload that found it
    // already hidden asked to show it.
    EXPECT_EQ(window.shownBelow.size(), 1u);
    // Without a kept height the view stays hidden.
    sets.stored.articleViewCollapsed = 0;
    sets.listHeight = 0;
    List().setMessageSet(set, true);
    // The stored state asks for the view, but a height of 0 gives no place to divide the window,
    // so no request is made.
    EXPECT_TRUE(window.articleHidden);
    EXPECT_EQ(window.shownBelow.size(), 1u);
}

// Columns that show only an image have a fixed, narrow width. Text columns can be dragged by the
// user, and the last one takes up the remaining space.
TEST_F(ArtlistController, ImageColumnsKeepTheirWidthAndTextColumnsAreResizable)
{
    Threads();
    Bind(2);
    QHeaderView* header = List().tableView().horizontalHeader();
    for (const char* fixed : {"State", "Content", "Thread", "Flag"}) {
        EXPECT_EQ(header->sectionResizeMode(List().tableView().columnWithIdentifier(fixed)), QHeaderView::Fixed)
            << fixed;
        // As narrow as the image the column shows: a fixed width is not the
        // user's to narrow.
        EXPECT_LE(List().tableView().columnWidth(List().tableView().columnWithIdentifier(fixed)), 20) << fixed;
    }
    for (const char* resizable : {"Subject", "Author", "Date", "Lines", "Size", "Score", "Newsgroup", "Server"})
        EXPECT_EQ(header->sectionResizeMode(List().tableView().columnWithIdentifier(resizable)),
                  QHeaderView::Interactive)
            << resizable;
    EXPECT_TRUE(header->stretchLastSection());
}

// Default widths come in three tiers, picked by the space left for the text columns. The fixed
// image columns are measured first so that the tiers do not depend on their exact widths.
TEST_F(ArtlistController, ColumnsTakeTheIdealAcceptableOrMinimumTierByTheWindowsWidth)
{
    Threads();
    Bind(2);
    ThreadTableView& table = List().tableView();
    int fixed = 0;
    // A column may be missing (index below 0) or hidden; neither takes up space, so both are left
    // out of the sum.
    for (const char* id : {"State", "Content", "Thread", "Flag"})
        if (const int column = table.columnWithIdentifier(id); column >= 0 && !table.isColumnHidden(column))
            fixed += table.columnWidth(column);
    ASSERT_EQ(List().visibleColumns(), (std::vector<std::string>{"State", "Content", "Thread", "Subject", "Author",
                                                                   "Flag", "Date", "Lines"}));
    struct Tier {
        const char* name;
        int extra;    // over the fixed columns' widths
        int author, date;
    };
    // With 900 pixels beyond the fixed columns Author gets 132 and Date 164; with 620 they get 108
    // and 144; with 330 they fall to 40 and 30.
    const Tier tiers[] = {
        {"article-list-ideal", 900, 132, 164},
        {"article-list-acceptable", 620, 108, 144},
        {"article-list-minimum", 330, 40, 30},
    };
    for (const Tier& tier : tiers) {
        SCOPED_TRACE(tier.name);
        List().view()->resize(fixed + tier.extra, 240);
        List().view()->show();
        QApplication::processEvents();
        // Called after the events have run, since the tier is chosen from the width the view
        // really has by then.
        List().establishDefaultColumnWidths();
        EXPECT_EQ(table.columnWidth(table.columnWithIdentifier("Author")), tier.author);
        EXPECT_EQ(table.columnWidth(table.columnWithIdentifier("Date")), tier.date);
        varn::test::saveSmokeScreenshot(List().view(), tier.name);
    }
    List().view()->hide();
}

// Extra width goes to whichever column stands last on screen. Lines grows with the window only
// while it holds that place.
TEST_F(ArtlistController, LinesFollowsTheWindowsWidthOnlyAsTheLastColumn)
{
    Threads();
    Bind(2);
    ThreadTableView& table = List().tableView();
    QHeaderView* header = table.horizontalHeader();
    // These are logical indexes, which stay valid when a section is moved; only the visual
    // position changes.
    const int lines = table.columnWithIdentifier("Lines");
    const int subject = table.columnWithIdentifier("Subject");
    ASSERT_EQ(List().visibleColumns().back(), "Lines");
    const auto widen = [&](int width) {
        List().view()->resize(width, 240);
        List().view()->show();
        QApplication::processEvents();
    };
    widen(1100);
    // Measured after a first resize, so that the starting width is one the laid-out window
    // produced.
    const int before = table.columnWidth(lines);
    widen(1200);
    // The window grew from 1100 to 1200, and all 100 pixels went to the last column.
    EXPECT_EQ(table.columnWidth(lines), before + 100);

    // Another column last: Lines keeps its width, the last column grows.
    header->moveSection(header->visualIndex(subject), header->count() - 1);
    // Lets the header settle after the move, so the widths noted next already include the space
    // the new last column took over.
    QApplication::processEvents();
    const int linesBefore = table.columnWidth(lines);
    const int subjectBefore = table.columnWidth(subject);
    widen(1300);
    EXPECT_EQ(table.columnWidth(lines), linesBefore);
    EXPECT_EQ(table.columnWidth(subject), subjectBefore + 100);
    List().view()->hide();
}

}  // namespace
}  // namespace varn::ui
