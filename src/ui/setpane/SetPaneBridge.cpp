/*
 * Passes calls both ways between the set pane and the set display, and sends what belongs to the
 * window to optional hooks. Pane events reach the display with the number of selected rows; the
 * display's requests go to the pane, and the button states also to the sidebar. The pane, display
 * and sidebar pointers start null and are not owned, so before attach the methods that need them
 * do nothing or return null, -1 or an empty rectangle.
 */
#include "ui/setpane/SetPaneBridge.h"

#include "ui/setpane/SetSidebarController.h"
#include "ui/setpane/SetTableView.h"

namespace varn::ui::setpane {

void SetPaneBridge::attach(SetViewController& pane, browser::SetDisplay& display)
{
    fPane = &pane;
    fDisplay = &display;
}

void SetPaneBridge::setTableViewSelectionDidChange()
{
    // Without a table there are no rows to count, so the display is not told of a selection.
    if (fPane != nullptr && fDisplay != nullptr && fPane->tableView() != nullptr)
        fDisplay->setTableViewSelectionDidChange(fPane->selectedRows().count());
}

void SetPaneBridge::setTableClicked()
{
    if (fPane != nullptr && fDisplay != nullptr && fPane->tableView() != nullptr)
        fDisplay->setTableClicked(fPane->selectedRows().count());
}

void SetPaneBridge::showSearch()
{
    if (fDisplay != nullptr)
        fDisplay->showSearch();
}

void SetPaneBridge::showGroups()
{
    if (fDisplay != nullptr)
        fDisplay->showGroups();
}

void SetPaneBridge::showDrafts()
{
    if (fDisplay != nullptr)
        fDisplay->showDrafts();
}

void SetPaneBridge::showSent()
{
    if (fDisplay != nullptr)
        fDisplay->showSent();
}

void SetPaneBridge::establishFirstResponder()
{
    if (fHooks.establishFirstResponder)
        fHooks.establishFirstResponder();
}

SetRef SetPaneBridge::displayedSet() const
{
    return fDisplay != nullptr ? fDisplay->displayedSet() : nullptr;
}

void SetPaneBridge::deleteClickedForSet(SetRef set)
{
    if (fHooks.deleteClickedForSet)
        fHooks.deleteClickedForSet(set);
}

void SetPaneBridge::updateSidebar()
{
    if (fHooks.updateSidebar)
        fHooks.updateSidebar();
}

void SetPaneBridge::setRenamed(SetRef set)
{
    // The null test keeps a null set from matching a display that shows nothing.
    if (fDisplay != nullptr && set != nullptr && set == fDisplay->displayedSet())
        fDisplay->updateWindowTitleForSet(set);
}

void SetPaneBridge::updateSetPaneMenus()
{
    if (fPane != nullptr)
        fPane->updateMenus();
}

browser::DisplaySet SetPaneBridge::selectedPaneSet()
{
    if (fPane == nullptr || fPane->tableView() == nullptr)
        return nullptr;
    // Of several selected rows, the first one stands for the whole selection.
    return fPane->messageSetForRow(fPane->selectedRows().firstIndex());
}

int SetPaneBridge::paneRowForSetID(std::int32_t id)
{
    return fPane != nullptr ? fPane->rowIndexForMessageSetID(id) : -1;
}

void SetPaneBridge::selectSetID(std::int32_t id)
{
    if (fPane != nullptr)
        fPane->selectSetID(id);
}

void SetPaneBridge::draftsDisplayed(bool displayed)
{
    // Pane and sidebar are tested separately: the sidebar is optional, and the pane must get the
    // state without it.
    if (fPane != nullptr)
        fPane->draftsDisplayed(displayed);
    if (fSidebar != nullptr)
        fSidebar->draftsDisplayed(displayed);
}

void SetPaneBridge::sentDisplayed(bool displayed)
{
    if (fPane != nullptr)
        fPane->sentDisplayed(displayed);
    if (fSidebar != nullptr)
        fSidebar->sentDisplayed(displayed);
}

void SetPaneBridge::groupsDisplayed(bool displayed)
{
    if (fPane != nullptr)
        fPane->groupsDisplayed(displayed);
    if (fSidebar != nullptr)
        fSidebar->groupsDisplayed(displayed);
}

void SetPaneBridge::searchDisplayed(bool displayed)
{
    if (fPane != nullptr)
        fPane->searchDisplayed(displayed);
    if (fSidebar != nullptr)
        fSidebar->searchDisplayed(displayed);
}

void SetPaneBridge::endSetTableEditing()
{
    if (fPane == nullptr || fPane->tableView() == nullptr)
        return;
    fPane->tableView()->setEditRow(-1);
    fPane->tableView()->endEditing(true);
}

QWidget* SetPaneBridge::setPaneView()
{
    return fPane != nullptr ? fPane->view() : nullptr;
}

QRect SetPaneBridge::setRowRect(browser::DisplaySet set)
{
    if (fPane == nullptr || fPane->tableView() == nullptr)
        return {};
    SetTableView& table = *fPane->tableView();
    const int row = fPane->rowIndexForMessageSet(set);
    // A set without a row gives an empty rectangle, which callers must expect.
    if (row < 0)
        return {};
    // The cell frame is in content coordinates; taking off the scroll offset makes it relative to
    // the viewport. A cell at y 500 in a table scrolled down by 300 lands at 200.
    const QRect frame =
        table.frameOfCellAtColumn(SetTableView::kSetCellColumn, row).translated(-table.visibleRect().topLeft());
    // The viewport can sit at an offset inside the pane's view, so the corner is mapped into that
    // view, the same widget setPaneView returns. Only the position changes, not the size.
    return QRect(table.viewport()->mapTo(fPane->view(), frame.topLeft()), frame.size());
}

}  // namespace varn::ui::setpane
