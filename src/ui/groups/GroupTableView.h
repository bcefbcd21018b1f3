// The newsgroup list's table: type-select (a prefix typed quickly selects
// the first group beginning with it), copying the selected names as plain
// text, the context menu, tool tips with a group's whole line, the rules
// for moving columns (Status stays where it is) and the Count column's
// alignment.  Its rows come from the newsgroup view.
#pragma once

#include "ui/kit/TableView.h"
#include "ui/kit/Timer.h"

#include <QPoint>

#include <cstdint>
#include <string>

class QMenu;
class QMimeData;

namespace varn::ui::groups {

class GroupViewController;

// The newsgroup table's rows: the kit's model whose Count and Status
// headers explain themselves in a tool tip.
class GroupRowModel final : public kit::RowModel {
public:
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

class GroupTableView final : public kit::TableView {
public:
    // Ticks (1/60 s) after which a typed key starts a new prefix.
    static constexpr std::int64_t kKeySelectTicks = 90;
    static constexpr std::size_t kMaxKeyString = 30;
    static constexpr int kRowHeight = 15;

    GroupTableView(GroupViewController& controller, kit::RowModel* model, QWidget* parent = nullptr);
    ~GroupTableView() override;

    GroupViewController& controller() const { return fController; }

    // Type-select: the typed prefix, and the match run by the timer.
    const std::string& keyString() const { return fKeyString; }
    void matchKeyEntry();
    // The selected rows' Newsgroup values: one row as it is, several as
    // lines each ending in a line feed.
    QString copyText() const;
    // Puts copyText on the clipboard (plain text only).
    void copy();
    // A right-click on row: an unselected row becomes the selection alone.
    // Answers the view's context menu.
    QMenu* menuForRow(int row);
    // Whether the column at visual position from may move to position to.
    bool shouldReorderColumn(int from, int to) const;
    // Aligns Count right when Newsgroup stands right of it, else left.
    void updateCountColumn();
    // The rows dragged out of the table, under "GroupTableViewDataType"
    // (read by the set pane and the subscription editor's table).
    static constexpr const char* kDragType = "GroupTableViewDataType";
    QMimeData* mimeDataForRows(const kit::IndexSet& rows) const;

protected:
    bool keyDown(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;

private:
    void startKeyTimer();
    void columnMoved(int logical, int oldVisual, int newVisual);

    GroupViewController& fController;
    kit::Timer fKeyTimer;
    std::int64_t fLastKeyTicks = 0;
    std::string fKeyString;
    bool fUndoingMove = false;
    QPoint fPressPoint;
    bool fMayDrag = false;
};

}  // namespace varn::ui::groups
