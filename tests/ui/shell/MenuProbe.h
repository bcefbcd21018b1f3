// Reads menu items as the user would see them: emits the menu's
// aboutToShow (validation runs) and reports each item's enabled state,
// title and check mark.
#pragma once

#include "ui/base/ActionRouter.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <string>
#include <string_view>

namespace varn::ui::shelltest {

struct ProbedItem {
    bool found = false;
    bool enabled = false;
    QString title;
    bool checked = false;
};

class MenuProbe {
public:
    explicit MenuProbe(QMenuBar& bar) : fBar(bar) {}

    // The item with the action and tag (the first when several match).
    ProbedItem item(std::string_view selector, int tag = 0) const
    {
        QAction* action = find(selector, tag);
        if (action == nullptr)
            return {};
        if (auto* menu = qobject_cast<QMenu*>(action->parent()))
            emit menu->aboutToShow();
        return ProbedItem{true, action->isEnabled(), action->text(), action->isCheckable() && action->isChecked()};
    }

    QAction* find(std::string_view selector, int tag = 0) const
    {
        for (QAction* action : fBar.findChildren<QAction*>()) {
            if (ActionRouter::selectorOf(action) == selector && ActionRouter::tagOf(action) == tag)
                return action;
        }
        return nullptr;
    }

    QMenu* menuNamed(const QString& objectName) const { return fBar.findChild<QMenu*>(objectName); }

private:
    QMenuBar& fBar;
};

}  // namespace varn::ui::shelltest
