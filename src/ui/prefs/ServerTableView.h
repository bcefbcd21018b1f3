// A preferences table whose rows are reordered by dragging a row between
// two others (servers, bookmarks, rules, locations).  The drag carries the
// row under the table's private type ("ServerTableViewDataType" for the
// Servers pane); drops of any other kind are accepted and ignored.
#pragma once

#include "ui/kit/TableView.h"

#include <QPoint>
#include <QString>

#include <functional>

namespace varn::ui::prefs {

class ServerTableView : public kit::TableView {
public:
    // moved(dragged row, drop row): the drop falls above the drop row (the
    // row count: below the last).
    ServerTableView(QWidget* parent, kit::RowModel* model, std::function<void(int, int)> moved,
                    QString dragType = QString());
    const QString& dragType() const { return fDragType; }

    // The Delete and Backspace keys run remove (none: the table's own).
    void setDeleteKey(std::function<void()> remove) { fDeleteKey = std::move(remove); }

    // The row a drop at the point (viewport coordinates) falls above.
    int dropRowForPoint(const QPoint& point) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void(int, int)> fMoved;
    QString fDragType;
    std::function<void()> fDeleteKey;
    QPoint fPressed;
    int fPressedRow = -1;
};

}  // namespace varn::ui::prefs
