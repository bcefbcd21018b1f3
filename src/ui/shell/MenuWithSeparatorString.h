// A menu in which an entry titled "•••" (three bullets) is a separator, so
// menus built from lists of titles can carry separators.
#pragma once

#include <QMenu>
#include <QString>

namespace varn::ui {

class MenuWithSeparatorString : public QMenu {
public:
    using QMenu::QMenu;

    static bool isSeparatorTitle(const QString& title);

    // Adds (or inserts before index; past the end appends) an entry with
    // the title, or a separator for "•••"; answers the new entry.
    QAction* addItemWithTitle(const QString& title);
    QAction* insertItemWithTitle(const QString& title, int index);
};

}  // namespace varn::ui
