// Joins the set pane and the set display: the pane's clicks, selection
// changes and buttons show sets through the display, and the display reads
// and drives the pane's rows and buttons.  What belongs to the window (the
// keyboard focus, the deletion questions, the compact sidebar) goes to
// hooks the window gives.
#pragma once

#include "ui/browser/SetDisplay.h"
#include "ui/setpane/SetViewController.h"

#include <functional>

namespace varn::ui::setpane {

class SetSidebarController;

class SetPaneBridge final : public SetPaneHost, public browser::SetPaneSide {
public:
    struct WindowHooks {
        std::function<void()> establishFirstResponder;
        std::function<void(SetRef)> deleteClickedForSet;
        std::function<void()> updateSidebar;
    };

    explicit SetPaneBridge(WindowHooks hooks = {}) : fHooks(std::move(hooks)) {}
    // Both outlive the bridge's use; set once, before the pane loads.
    void attach(SetViewController& pane, browser::SetDisplay& display);
    // The compact sidebar's buttons follow the list pane too (null: none).
    void attachSidebar(SetSidebarController* sidebar) { fSidebar = sidebar; }

    // --- SetPaneHost.
    void setTableViewSelectionDidChange() override;
    void setTableClicked() override;
    void showSearch() override;
    void showGroups() override;
    void showDrafts() override;
    void showSent() override;
    void establishFirstResponder() override;
    SetRef displayedSet() const override;
    void deleteClickedForSet(SetRef set) override;
    void updateSidebar() override;
    void setRenamed(SetRef set) override;

    // --- browser::SetPaneSide.
    void updateSetPaneMenus() override;
    browser::DisplaySet selectedPaneSet() override;
    int paneRowForSetID(std::int32_t id) override;
    void selectSetID(std::int32_t id) override;
    void draftsDisplayed(bool displayed) override;
    void sentDisplayed(bool displayed) override;
    void groupsDisplayed(bool displayed) override;
    void searchDisplayed(bool displayed) override;
    void endSetTableEditing() override;
    QWidget* setPaneView() override;
    QRect setRowRect(browser::DisplaySet set) override;

private:
    WindowHooks fHooks;
    SetViewController* fPane = nullptr;
    browser::SetDisplay* fDisplay = nullptr;
    SetSidebarController* fSidebar = nullptr;
};

}  // namespace varn::ui::setpane
