/*
 * Answers the browser commands' questions about the set pane's rows by asking the pane for row
 * numbers and turning each into a CMessageSet. Rows without one drop out of the lists. Nothing is
 * cached, so each answer reflects the pane at the time of the call.
 */
#include "ui/setpane/SetViewPaneCommands.h"

#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "ui/kit/Responder.h"
#include "ui/setpane/SetViewController.h"

namespace varn::ui::setpane {

namespace {

// The set of a row: the pane's rows refer to the set list's sets; a folder
// row has no set.
CMessageSet* SetOfRow(const SetViewController& pane, int row)
{
    const SetRef ref = pane.messageSetForRow(row);
    // The static cast is unchecked, so the reference has to point at a CMessageSetBase; the
    // dynamic cast then yields null for other kinds of entry.
    auto* base = const_cast<CMessageSetBase*>(static_cast<const CMessageSetBase*>(ref));
    return base != nullptr ? dynamic_cast<CMessageSet*>(base) : nullptr;
}

std::vector<CMessageSet*> SetsOfRows(const SetViewController& pane, const kit::IndexSet& rows)
{
    std::vector<CMessageSet*> sets;
    rows.forEach([&](std::int64_t row) {
        if (CMessageSet* set = SetOfRow(pane, static_cast<int>(row)))
            sets.push_back(set);
    });
    return sets;
}

}  // namespace

std::vector<CMessageSet*> SetViewPaneCommands::actionRowSets() { return SetsOfRows(fPane, fPane.indicesForTableAction()); }

std::vector<CMessageSet*> SetViewPaneCommands::selectedRowSets() { return SetsOfRows(fPane, fPane.selectedRows()); }

// Counts rows, not sets: with three rows selected, one of them a folder, this gives 3 but
// selectedRowSets only two sets.
int SetViewPaneCommands::selectedRowCount() { return static_cast<int>(fPane.selectedRows().count()); }

CMessageSet* SetViewPaneCommands::clickedRowSet()
{
    const std::int64_t row = fPane.lastClickedRow();
    return row >= 0 ? SetOfRow(fPane, static_cast<int>(row)) : nullptr;
}

void SetViewPaneCommands::renameSelectedSet()
{
    if (fRenamer != nullptr)
        fRenamer->perform("renameSelectedSet:", kit::Sender::none());
}

}  // namespace varn::ui::setpane
