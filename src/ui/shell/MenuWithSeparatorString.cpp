/*
 * Builds menu entries from titles, testing each title first to choose between a separator and an
 * action.
 */
#include "ui/shell/MenuWithSeparatorString.h"

namespace varn::ui {

bool MenuWithSeparatorString::isSeparatorTitle(const QString& title)
{
    return title == QString::fromUtf8("\u2022\u2022\u2022");
}

QAction* MenuWithSeparatorString::addItemWithTitle(const QString& title)
{
    return isSeparatorTitle(title) ? addSeparator() : addAction(title);
}

QAction* MenuWithSeparatorString::insertItemWithTitle(const QString& title, int index)
{
    const QList<QAction*> entries = actions();
    // A negative index appends too: with three entries, both -1 and 3 add at the end.
    if (index < 0 || index >= entries.size())
        return addItemWithTitle(title);
    QAction* before = entries[index];
    if (isSeparatorTitle(title))
        return insertSeparator(before);
    // insertAction does not take ownership, so the menu is made the parent.
    auto* action = new QAction(title, this);
    insertAction(before, action);
    return action;
}

}  // namespace varn::ui
