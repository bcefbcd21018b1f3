// The article list: an outline of threads (view 0), file series (view 1)
// or plain articles (view 2) in the browser window's list pane.  It adds
// to the kit's outline what the list needs: one shared cell per kind of
// column, whole threads shaded alternately, triangles only where a thread
// or series opens (in the "Thread" column, no indentation: the subject
// cell indents replies itself), expansion restored from the model without
// writing back into it, type-select, Space-bar reading through the reader,
// the list's keys, status-column clicks, the context menu selection, the
// drag of rows (drawn from "Author" and "Subject" only) and the column
// rules ("State", "Content" and "Thread" stay first).
#pragma once

#include "ui/kit/IndexSet.h"
#include "ui/kit/Observers.h"
#include "ui/kit/OutlineView.h"
#include "ui/kit/Timer.h"
#include "ui/lists/SubjectCell.h"

#include <QDateTime>
#include <QFont>

#include <optional>

#include <cstdint>
#include <string>
#include <vector>

namespace varn::ui {

class ArticleListController;

// The rows' data, as the list's controller gives it: the tree (the kit's
// outline source) and the questions of the article list about its items.
// Headers and roots are opaque handles (engine headers and tree entries).
class ArticleOutlineSource : public kit::OutlineView::OutlineDataSource {
public:
    using Header = const void*;
    using Root = const void*;

    // The model's stored expansion of item for the current view index
    // (the wrapper's expanded:), and telling it the user's change.
    virtual bool itemExpanded(Item item) const = 0;
    virtual void itemDidExpand(Item item) = 0;
    virtual void itemDidCollapse(Item item) = 0;
    // The row's header; null for a series row.
    virtual Header headerOfItem(Item item) const = 0;
    // The root of the item's thread (view 0) or series (view 1); null
    // without one.
    virtual Root rootOfItem(Item item) const = 0;
    // The root's index among the current list's roots (for shading); -1
    // when it has none.
    virtual std::int64_t rootIndexOfItem(Item item) const = 0;
    // What the cells draw for the row.
    virtual SubjectRow subjectRowOfItem(Item item) const = 0;
    // A text column's value ("Author", "Date", ...).
    virtual QString textOfItem(Item item, const std::string& column) const = 0;
    // The name of the image an image column ("State", "Content", "Flag")
    // shows for the row (articleListImage draws it), none for no image;
    // highlighted is whether the row is selected in the key window's
    // focused list, where some images take another form.
    virtual QString imageNameOfItem(Item item, const std::string& column, bool highlighted) const = 0;
    // The "Date" column's date (a series row's: its last file's); none
    // draws nothing.
    virtual std::optional<QDateTime> dateOfItem(Item item) const
    {
        (void)item;
        return std::nullopt;
    }

    // --- Space-bar reading.
    virtual Root rootOfHeader(Header header) const = 0;
    // The 1-based index of header in the current list, 0 when absent.
    virtual std::int64_t indexOfHeader(Header header) const = 0;
    virtual std::int64_t headerCount() const = 0;
    // The header at a 1-based index, null outside the list.
    virtual Header headerAtIndex(std::int64_t index) const = 0;
    // A series row's first header present in the current list.
    virtual Header firstHeaderOfItem(Item item) const = 0;
    // The item that opens and closes root's rows: in threads the row of
    // the root's first header present, in files the series row.
    virtual Item itemOfRoot(Root root) const = 0;
    // The root's stored collapse flag and its runtime opened-while-reading
    // flag (never stored).
    virtual bool rootCollapsed(Root root) const = 0;
    virtual bool openedWhileReading(Root root) const = 0;
    virtual void setOpenedWhileReading(Root root, bool opened) = 0;

    // --- Top-level rows that changed.
    // What the top-level items are read from, taken before reading them:
    // the generation of their order in the list they come from.  Not valid
    // where the source cannot tell what changes (the default).
    struct TopLevelMark {
        bool valid = false;
        std::uint64_t generation = 0;
        const void* list = nullptr;
    };
    // The top-level items since a mark: those at the 0-based indexes left
    // (ascending; indexes past the items read then are ignored) are gone
    // or changed, and those at placed (ascending, of countAfter items) are
    // new or changed; every other item keeps its order and its children.
    struct TopLevelChange {
        std::uint64_t generation = 0;
        std::int32_t countAfter = 0;
        std::vector<std::int32_t> left;
        std::vector<std::int32_t> placed;
    };
    virtual TopLevelMark topLevelMark() const { return {}; }
    // False when the source cannot tell (the rows must be read again).
    virtual bool topLevelChangeSince(const TopLevelMark& mark, TopLevelChange& change) const
    {
        (void)mark, (void)change;
        return false;
    }
};

class ThreadTableView : public kit::OutlineView {
public:
    // Column identifiers; the first three are fixed.
    static const std::vector<std::string>& columnIdentifiers();
    static constexpr int kFixedColumns = 3;
    static constexpr std::uint32_t kKeySelectTicks = 60;
    static constexpr std::size_t kKeyStringLimit = 30;
    static constexpr const char* kDragType = "ThreadTableViewDataType";

    explicit ThreadTableView(QWidget* parent = nullptr);
    ~ThreadTableView() override;

    void setController(ArticleListController* controller) { fController = controller; }
    void setSource(ArticleOutlineSource* source);
    ArticleOutlineSource* source() const { return fSource; }
    // Sets the columns shown (identifiers from columnIdentifiers()).
    void setColumnIdentifiers(const std::vector<std::string>& identifiers);
    int columnWithIdentifier(const std::string& identifier) const;

    // --- Expansion from the model.
    void setExpansionState(int firstRow, int endRow);
    // Reloads the rows of a changed list with the stored expansion state
    // in one pass: the rows and selection a reload followed by
    // setExpansionState(0, -1) would leave.
    void reloadWithExpansionState();
    // How many reloads read only the threads that changed, keeping the
    // other rows; and forgetting what the rows were read from, so that the
    // next reload reads them all.
    int changedThreadReloads() const { return fChangedThreadReloads; }
    void forgetRowsRead() { fRowsRead.reset(); }
    void setExpansionStateForItem(bool collapse, Item item);
    void setExpansionStateForVisibleRows();
    void expandAllGroups();
    void collapseAllGroups();
    bool rowIsExpanded(int row) const;
    bool rowIsExpandible(int row) const;

    // --- Rows.
    int firstSelectedRow() const { return selectedRowIndexes().firstIndex(); }
    int lastSelectedRow() const { return selectedRow(); }
    int firstVisibleRowOfList() const;
    bool hasSelection() const { return numberOfSelectedRows() > 0; }
    void selectNone() { deselectAll(); }
    void refreshRow(int row);
    // Redraws those of the rows that are on screen, in one update.
    void refreshRows(const kit::IndexSet& rows);
    // Whether the row's thread is drawn shaded (odd root index; views 0, 1).
    bool isRowShaded(int row) const;

    // --- Font.
    void setListFont(const std::optional<QFont>& font);
    QFont listFont() const { return fFont; }
    SubjectCell& subjectCell() { return fSubjectCell; }
    DateCell& dateCell() { return fDateCell; }
    TextCell& textCell() { return fTextCell; }

    // --- Status clicks.
    void setStatusClicked(bool clicked) { fStatusClicked = clicked; }
    bool statusClicked() const { return fStatusClicked; }

    // Type-select state (for tests).
    const std::string& keyString() const { return fKeyString; }

    // The rule for moving column "column" from visual index from to to
    // (to -1: the drag begins).
    bool shouldReorderColumnWithIdentifier(const std::string& identifier, int from, int to) const;

    // The drag's rows as the set pane accepts them.
    QMimeData* mimeDataForRows(const kit::IndexSet& rows) override;
    QPixmap dragImageForRows(const kit::IndexSet& rows) override;
    int sizeToFitWidthOfColumn(int column) override;

    // The triangle's frame: only where a thread or series opens.
    QRect frameOfOutlineCellAtRow(int row) const override;

    // The cursor over the "State" column: "Queued", hot spot (7, 7).
    static QCursor queueCursor();

protected:
    kit::Cell* dataCellForColumn(int column, int row) override;
    void willDisplayCell(kit::Cell& cell, int column, int row) override;
    void itemDidExpand(Item item) override;
    void itemDidCollapse(Item item) override;
    bool keyDown(QKeyEvent* event) override;
    void mouseDown(QMouseEvent* event) override;
    QMenu* menuForEvent(QContextMenuEvent* event) override;
    QString toolTipForCell(kit::Cell& cell, const QRect& frame, int column, int row) override;
    std::optional<QCursor> cursorForPoint(const QPoint& point) const override;
    bool shouldReorderColumn(int column, int from, int to) override;
    void columnDidMove(int from, int to) override;
    int cellSizeWidth(kit::Cell& cell, int column, int row) override;
    void drawRow(QPainter& painter, int row, const QRect& clip) override;
    // Selected rows draw differently with and without the focus: the
    // whole list is redrawn when it takes or loses it.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Puts the stored expansion of every root into the outline, reloads
    // it and selects the rows of selectedItems (when there are any).
    void reloadWithStoredExpansion(const std::vector<Item>& selectedItems, const std::vector<Item>& topLevel);
    // reloadWithExpansionState from the rows as they are, when the source
    // tells which threads changed since they were read: only the changed
    // and new threads' rows are read, the others' rows are kept.  False
    // (nothing done) when it cannot.
    bool reloadChangedThreads();
    // Remembers what the rows were read from (mark, taken before reading
    // topLevel), for the next reloadChangedThreads.
    void noteRowsRead(const ArticleOutlineSource::TopLevelMark& mark, const std::vector<Item>& topLevel);
    int viewIndex() const;
    // False when the buffer is full.
    bool typeSelect(char character);
    void keyMatchTimerFired();
    void spaceBarReading(bool backward);
    void moveSelectionByOne(bool backward);

    ArticleListController* fController = nullptr;
    ArticleOutlineSource* fSource = nullptr;
    std::vector<std::string> fIdentifiers;
    SubjectCell fSubjectCell;
    DateCell fDateCell;
    TextCell fTextCell;
    ThreadTextCell fThreadTextCell;
    ThreadImageCell fImageCell;
    QFont fFont;
    std::string fKeyString;
    std::uint32_t fLastKeyTicks = 0;
    kit::Timer fKeyMatchTimer;
    bool fIgnoreExpansionChanges = false;
    bool fStatusClicked = false;
    // What the rows were last read from in full: the source's mark, the
    // number of top-level rows and the model's reset count after.
    struct RowsRead {
        ArticleOutlineSource::TopLevelMark mark;
        std::int32_t topLevelCount = 0;
        std::uint64_t resets = 0;
    };
    std::optional<RowsRead> fRowsRead;
    int fChangedThreadReloads = 0;
    kit::Observers fObservers;
};

}  // namespace varn::ui
