// Saving the list's selection marks the selected headers, and restoring it
// selects the rows of the marked ones.  The list remembers what it marked,
// so a save clears and a restore reads those headers alone: the marks must
// be exactly the selection after every save, whatever arrived, left or was
// marked by another list in between.
#include "ArtlistControllerFixture.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace varn::ui {
namespace {

class SelectionMarks : public ArtlistController {
protected:
    std::set<std::string> Marked()
    {
        std::set<std::string> names;
        for (ArrayIndexT i = 1; i <= f.list->GetCount(); ++i)
            if (f.list->GetArticle(i)->IsSelected())
                names.insert(f.list->GetArticle(i)->GetSubject());
        return names;
    }
    std::set<std::string> SelectedSet()
    {
        const std::vector<std::string> names = Selected();
        return {names.begin(), names.end()};
    }
};

TEST_F(SelectionMarks, MarksAreTheSelectionAfterEverySaveAndComeBackOnRestore)
{
    std::mt19937 random(5);
    int made = 0;
    auto arrive = [&] {
        const std::string name = "s" + std::to_string(made++);
        const std::string references =
            made > 3 && random() % 2 ? "<s" + std::to_string(random() % unsigned(made - 1)) + "@x>" : "";
        Post(name, references, ProgramDate(1000 + random() % 100));
    };
    for (int i = 0; i < 30; ++i)
        arrive();
    for (const int view : {0, 2}) {
        SCOPED_TRACE("view " + std::to_string(view));
        Bind(view);
        ThreadTableView& table = List().tableView();
        for (int round = 0; round < 40; ++round) {
            kit::IndexSet rows;
            const int picks = int(random() % 4);
            for (int i = 0; i < picks && table.numberOfRows() > 0; ++i)
                rows.add(int(random() % unsigned(table.numberOfRows())));
            table.selectRowIndexes(rows, false);
            const std::set<std::string> selected = SelectedSet();
            List().saveSelections();
            ASSERT_EQ(Marked(), selected) << "round " << round;
            // What happens between a save and its restore.
            switch (random() % 4) {
            case 0: arrive(); break;
            case 1:
                // A header leaves, selected or not (a marked one is freed:
                // the next save must not reach it).
                if (f.list->GetCount() > 5) {
                    const auto index = ArrayIndexT(1 + random() % unsigned(f.list->GetCount()));
                    const std::string gone = f.list->GetArticle(index)->GetSubject();
                    headers.erase(gone);
                    f.list->DeleteArticle(index, true, true, true);
                    List().dataDeleted();
                }
                break;
            case 2: List().dataChanged(true, false); break;
            default: break;
            }
            table.deselectAll();
            List().restoreSelectionsWithExpansion();
            std::set<std::string> expected;
            for (const std::string& name : Marked())
                if (List().rowIndexForHeader(headers.at(name)) >= 0)
                    expected.insert(name);
            ASSERT_EQ(SelectedSet(), expected) << "round " << round;
        }
    }
}

TEST_F(SelectionMarks, MarksLeftByAnotherListAreClearedOnceTheListIsShownAgain)
{
    Threads();
    Bind(2);
    ThreadTableView& table = List().tableView();
    table.selectRowIndexes(kit::IndexSet(RowOf("B")), false);
    List().saveSelections();
    // The files list marks a header of the same set while it is shown.
    headers.at("C1")->SetSelected(true);
    List().setMessageSet(set, false);
    table.selectRowIndexes(kit::IndexSet(RowOf("A")), false);
    List().saveSelections();
    EXPECT_EQ(Marked(), (std::set<std::string>{"A"}));
    List().eliminateSelections();
    EXPECT_TRUE(Marked().empty());
    // Marks made directly after are read by the next restore.
    headers.at("B")->SetSelected(true);
    List().restoreSelections();
    EXPECT_EQ(SelectedSet(), (std::set<std::string>{"B"}));
}

}  // namespace
}  // namespace varn::ui
