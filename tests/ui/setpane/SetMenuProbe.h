// Reads the items of the menus a widget owns (a button bar's, the
// sidebar's) as the user would see them: the item's menu is about to show
// (it fills and validates), then its enabled state, title and check mark.
#pragma once

#include "ui/base/ActionRouter.h"

#include <QAction>
#include <QMenu>

#include <string_view>

namespace varn::ui::setpane {

struct SetMenuProbe {
    struct Item {
        bool found = false;
        bool enabled = false;
        QString title;
        bool checked = false;
    };

    explicit SetMenuProbe(QObject& root) : fRoot(root) {}

    QAction* find(std::string_view selector, int tag = 0) const
    {
        for (QAction* action : fRoot.findChildren<QAction*>())
            if (ActionRouter::selectorOf(action) == selector && ActionRouter::tagOf(action) == tag)
                return action;
        return nullptr;
    }
    // The menu is shown first; its items may be made anew then.
    Item item(std::string_view selector, int tag = 0) const
    {
        if (QAction* action = find(selector, tag))
            if (auto* menu = qobject_cast<QMenu*>(action->parent()))
                emit menu->aboutToShow();
        QAction* action = find(selector, tag);
        if (action == nullptr)
            return {};
        return Item{true, action->isEnabled(), action->text(), action->isCheckable() && action->isChecked()};
    }

    QObject& fRoot;
};

}  // namespace varn::ui::setpane
