// Headers arriving in a list shown by thread: after each batch the list is
// sorted again and only the threads the sort placed have their rows read;
// every other thread keeps its rows.  The rows (items and levels), the
// selection and its last row must be those of reading every thread again,
// whatever the batches hold: new threads, replies to any earlier post,
// References naming posts that arrive later, threads opened and closed in
// between, rows selected.
#include "ArtlistControllerFixture.h"

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace varn::ui {
namespace {

struct Outline {
    std::vector<std::pair<const void*, int>> rows;
    std::vector<int> selected;
    int selectedRow = -1;
    bool operator==(const Outline&) const = default;
};

Outline Snapshot(ThreadTableView& table)
{
    Outline outline;
    for (int row = 0; row < table.numberOfRows(); ++row)
        outline.rows.emplace_back(table.itemAtRow(row), table.levelForRow(row));
    table.selectedRowIndexes().forEach([&](int row) { outline.selected.push_back(row); });
    outline.selectedRow = table.selectedRow();
    return outline;
}

class ThreadRowsEquivalence : public ArtlistController {
protected:
    // A post: a new thread, a reply to an earlier post (or to one still to
    // come), with a date that may move its thread.
    void Arrive(std::mt19937& random)
    {
        const std::string name = "p" + std::to_string(fMade++);
        std::string references;
        const unsigned kind = random() % 10;
        if (kind >= 4 && !fNames.empty()) {
            references = "<" + fNames[random() % fNames.size()] + "@x>";
        } else if (kind == 3) {
            // A post named before it arrives: its thread waits in a
            // placeholder until then.
            const std::string later = "p" + std::to_string(fMade + 1 + random() % 6);
            references = "<" + later + "@x>";
        }
        Post(name, references, ProgramDate(1000 + random() % 200));
        fNames.push_back(name);
    }
    // Opens or closes a thread through the list, as a click on its triangle does.
    void Toggle(std::mt19937& random)
    {
        ThreadTableView& table = List().tableView();
        if (table.numberOfRows() == 0)
            return;
        const auto item = table.itemAtRow(int(random() % unsigned(table.numberOfRows())));
        if (!table.isExpandable(item))
            return;
        if (table.isItemExpanded(item))
            table.collapseItem(item);
        else
            table.expandItem(item);
    }
    void Select(std::mt19937& random)
    {
        ThreadTableView& table = List().tableView();
        if (table.numberOfRows() == 0)
            return;
        kit::IndexSet rows;
        for (int i = 0; i < 3; ++i)
            rows.add(int(random() % unsigned(table.numberOfRows())));
        table.selectRowIndexes(rows, false);
    }

private:
    int fMade = 0;
    std::vector<std::string> fNames;
};

TEST_F(ThreadRowsEquivalence, ReadingTheChangedThreadsGivesTheRowsOfReadingThemAll)
{
    for (const bool collapsed : {true, false})
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (collapsed ? " collapsed" : " open") + " by default");
            // Threads start closed, or open at their second post.
            f.services.collapse = collapsed;
            f.services.switches[kPrefCollapseOnSecondReply] = collapsed;
            std::mt19937 random(seed);
            for (int i = 0; i < 20; ++i)
                Arrive(random);
            Bind(0);
            ThreadTableView& table = List().tableView();
            const int before = table.changedThreadReloads();
            for (int batch = 0; batch < 40; ++batch) {
                const int count = 1 + int(random() % 6);
                for (int i = 0; i < count; ++i)
                    Arrive(random);
                if (random() % 3 == 0)
                    Toggle(random);
                if (random() % 4 == 0)
                    Select(random);
                else if (random() % 4 == 0)
                    table.deselectAll();
                List().dataChanged(true, false);
                const Outline changed = Snapshot(table);
                table.forgetRowsRead();
                List().dataChanged(true, false);
                ASSERT_EQ(changed, Snapshot(table)) << "after batch " << batch;
            }
            // Most updates read only what changed.
            EXPECT_GT(table.changedThreadReloads() - before, 20);
            fList.reset();
        }
}

TEST_F(ThreadRowsEquivalence, TheFirstArrivalAfterTheListIsShownReadsOnlyItsThreads)
{
    // A list shown for the first time has every thread closed or opened
    // at once: that reading counts as a reading of every row.
    for (const bool collapsed : {true, false}) {
        SCOPED_TRACE(collapsed ? "closed by default" : "open by default");
        defaults.setObjectForKey(ThreadViewController::kCollapseByDefaultKey, collapsed);
        f.services.collapse = collapsed;
        std::mt19937 random(7);
        for (int i = 0; i < 20; ++i)
            Arrive(random);
        Bind(0);
        ThreadTableView& table = List().tableView();
        const int before = table.changedThreadReloads();
        for (int i = 0; i < 4; ++i)
            Arrive(random);
        List().dataChanged(true, false);
        EXPECT_EQ(table.changedThreadReloads(), before + 1);
        const Outline changed = Snapshot(table);
        table.forgetRowsRead();
        List().dataChanged(true, false);
        EXPECT_EQ(changed, Snapshot(table));
        fList.reset();
    }
}

TEST_F(ThreadRowsEquivalence, AnyOtherChangeReadsEveryRowAgain)
{
    std::mt19937 random(11);
    for (int i = 0; i < 12; ++i)
        Arrive(random);
    Bind(0);
    ThreadTableView& table = List().tableView();
    List().dataChanged(true, false);
    const int placing = table.changedThreadReloads();
    // A header that leaves, a sort by another field, a reload by someone
    // else: each is followed by a reading of every row.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a header leaves", [&] { f.list->DeleteArticle(3, true, true, true); }},
        {"another sort", [&] { List().setSortField(0, false); }},
        {"a plain reload", [&] { table.reloadData(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        Arrive(random);
        change();
        List().dataChanged(true, false);
        EXPECT_EQ(table.changedThreadReloads(), placing);
        const Outline read = Snapshot(table);
        table.forgetRowsRead();
        List().dataChanged(true, false);
        EXPECT_EQ(read, Snapshot(table));
    }
    // Afterwards arrivals are placed again.
    Arrive(random);
    List().dataChanged(true, false);
    EXPECT_EQ(table.changedThreadReloads(), placing + 1);
}

}  // namespace
}  // namespace varn::ui
