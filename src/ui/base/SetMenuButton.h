// The collapsed sidebar's button that jumps to a set: a left press opens
// the set list's set menu; choosing a set selects it in the set pane.
#pragma once

#include "ui/base/ToolbarMenuSources.h"

#include <QMenu>
#include <QPushButton>

#include <memory>

namespace varn::ui {

class SetMenuButton : public QPushButton {
public:
    explicit SetMenuButton(ToolbarMenuSources& sources, QWidget* parent = nullptr);

    void setBrowserController(SetPaneSelection* browser) { fBrowser = browser; }

    // The set menu: a "Go to" entry whose submenu lists the sets, each entry
    // tagged with its set's ID; null when the set list offers none.
    std::unique_ptr<QMenu> menu();
    void menuItemClick(std::int32_t tag);

    QMenu* shownMenu() const { return fShownMenu.get(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void fill(QMenu& menu, const std::vector<SetMenuItem>& items);

    ToolbarMenuSources& fSources;
    SetPaneSelection* fBrowser = nullptr;
    std::unique_ptr<QMenu> fShownMenu;
};

}  // namespace varn::ui
