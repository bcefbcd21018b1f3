// The subscription editor's newsgroup table: the subscription's newsgroups
// with their servers (rows 15 points high).  Rows are reordered by
// dragging one row, newsgroups dragged from a newsgroup list view are added
// at the drop row, and the Delete and forward-delete keys (and the editor's
// remove segment) delete the selected rows.  Only our own drags are read,
// a row drag only from this table, and every index is checked.
#pragma once

#include "ui/groups/SubscriptionNewsgroups.h"
#include "ui/kit/RowModel.h"
#include "ui/kit/TableView.h"

#include <QPoint>

#include <functional>
#include <optional>
#include <unordered_set>

class QMimeData;

namespace varn::ui::groups {

class NewsgroupTableView final : public kit::TableView, private kit::RowModel::DataSource {
public:
    static constexpr int kRowHeight = 15;
    static constexpr const char* kDragType = "NewsgroupTableViewDataType";
    static constexpr const char* kGroupListDragType = "GroupTableViewDataType";
    enum Column : int { kNewsgroupColumn = 0, kServerColumn = 1 };

    explicit NewsgroupTableView(QWidget* parent = nullptr);
    ~NewsgroupTableView() override;

    // The newsgroups shown (null: none); the caller keeps them alive.
    void setNewsgroups(SubscriptionNewsgroups* groups);
    void reload();
    // Told after every selection change (the editor's remove segment).
    void setSelectionObserver(std::function<void()> observer) { fSelectionObserver = std::move(observer); }

    // --- Dragging and dropping.
    // The mime data of a drag of row (null without a row there).
    QMimeData* mimeDataForRow(int row) const;
    // The row the drop goes above: the row count below the last row, else
    // the larger of the row under point and dropRowForPoint.
    std::optional<int> validateDrop(const QMimeData& data, const QPoint& point, const QObject* source) const;
    bool acceptDrop(const QMimeData& data, int dropRow, const QObject* source);
    // Lower half of a row: the next row; upper half: the row above; below
    // the rows: the last row.
    int dropRowForPoint(const QPoint& point) const;

    // --- Deleting.
    void deleteSelections();

    // The selection kept across reloads (by newsgroup).
    void saveSelections();
    void restoreSelections();

protected:
    bool keyDown(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QVariant objectValue(int row, int column, int role) const override;
    int numberOfRowsInTable() const override;
    bool fromThisTable(const QObject* source) const;

    SubscriptionNewsgroups* fGroups = nullptr;
    std::function<void()> fSelectionObserver;
    std::unordered_set<SubscriptionNewsgroups::Group> fSaved;
    QPoint fPressPoint;
    bool fMayDrag = false;
};

}  // namespace varn::ui::groups
