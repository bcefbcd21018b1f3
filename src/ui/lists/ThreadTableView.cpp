/*
 * Connects the article outline held by a source to the rows of the outline widget: it picks and
 * fills a cell for each column, applies the expansion the source has stored, and turns mouse and
 * key input into calls on the list controller. A full reload reads the top-level items once, puts
 * the stored expansion into the row model and rebuilds the rows. It then records what it read, so
 * that a later reload can replace just the changed threads. Expansion changes made by these
 * reloads run under a shared flag, which keeps the expand and collapse callbacks from writing them
 * back to the source.
 */
#include "ui/lists/ThreadTableView.h"

#include "platform/MainLoopTimer.h"
#include "ui/common/FontExtensions.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/Services.h"
#include "ui/lists/ArticleListImages.h"
#include "ui/lists/ArticleListController.h"
#include "ui/lists/ArticleReader.h"
#include "ui/lists/ListText.h"
#include "ui/lists/ThreadTableHeaderView.h"

#include <QRegion>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace varn::ui {

namespace {

const char* const kFixedColumnIdentifiers[ThreadTableView::kFixedColumns] = {"State", "Content", "Thread"};

// Date is in the list too, but dataCellForColumn tests for it earlier and gives it the date cell,
// so the order of the tests there matters.
bool IsTextColumn(const std::string& identifier)
{
    static const char* const kText[] = {"Author", "Newsgroup", "Server", "To", "Lines", "Size",
                                        "Files", "Alias", "Score", "Date"};
    for (const char* text : kText)
        if (identifier == text)
            return true;
    return false;
}

// Ticks of 60 per second on the main loop's clock.
std::uint32_t NowTicks()
{
    const auto since = platform::MainLoopTimers::Shared().Now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Multiplying before dividing keeps parts of a second: 250 ms gives 15 ticks. The cast wraps
    // at 32 bits, which the unsigned subtraction in typeSelect allows for.
    return static_cast<std::uint32_t>(ms * 60 / 1000);
}

// Sets a flag for the life of the scope, clearing it on every path.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : fFlag(flag) { fFlag = true; }
    // Writes false rather than the value found at the start, so two scopes on one flag must not be
    // nested: the end of the inner one would also end the outer one's protection.
    ~FlagScope() { fFlag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& fFlag;
};

// The cursor over the State column: a green arrow down (queue).
QPixmap QueuedImage()
{
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 120, 50), 1));
    painter.setBrush(QColor(40, 170, 70));
    const QPointF arrow[7] = {QPointF(5, 1), QPointF(11, 1), QPointF(11, 7), QPointF(14, 7),
                              QPointF(8, 14), QPointF(2, 7), QPointF(5, 7)};
    painter.drawPolygon(arrow, 7);
    return image;
}

}  // namespace

const std::vector<std::string>& ThreadTableView::columnIdentifiers()
{
    static const std::vector<std::string> identifiers = {
        "State", "Content", "Thread", "Flag", "Subject", "Author", "To", "Date",
        "Lines", "Size", "Files", "Alias", "Score", "Newsgroup", "Server"};
    return identifiers;
}

ThreadTableView::ThreadTableView(QWidget* parent) : kit::OutlineView(parent)
{
    // Index 2 is the Thread column. The fixed number holds as long as the identifiers begin with
    // the three fixed columns, which shouldReorderColumn keeps in their places.
    setOutlineTableColumn(2);
    setIndentationPerLevel(0);
    setAllowsRowDragging(true);
    setAllowsColumnReordering(true);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setColumnHeader(new ThreadTableHeaderView);
    setSelectionDidChange([this] {
        if (fController)
            fController->threadTableViewSelectionDidChange();
    });
    // The image columns are narrower than a header's usual least width.
    horizontalHeader()->setMinimumSectionSize(16);
    setColumnIdentifiers({"State", "Content", "Thread", "Subject", "Author", "Date"});
    setListFont(std::nullopt);
    fObservers.add("RedrawHeaderTable", nullptr, [this](const platform::Notification&) { viewport()->update(); });
}

ThreadTableView::~ThreadTableView() = default;

void ThreadTableView::setSource(ArticleOutlineSource* source)
{
    // The base class and this class must hold the same source, because items obtained through the
    // base class (itemAtRow) are passed straight to fSource.
    fSource = source;
    setOutlineDataSource(source);
}

void ThreadTableView::setColumnIdentifiers(const std::vector<std::string>& identifiers)
{
    // Kept in step with the row model's columns: the cell, tool tip and mouse methods index this
    // list with the model's column number.
    fIdentifiers = identifiers;
    std::vector<kit::RowModel::Column> columns;
    for (const std::string& identifier : identifiers) {
        kit::RowModel::Column column;
        column.identifier = identifier;
        const bool fixed = identifier == "State" || identifier == "Content" || identifier == "Thread";
        // The image columns are as narrow as their image.
        const bool image = fixed || identifier == "Flag";
        // Image columns and "Files" (the attachment icon) have no title.
        const bool pictured = image || identifier == "Files";
        column.title = pictured ? QString() : QString::fromStdString(identifier);
        if (pictured)
            column.headerImage = QIcon(identifier == "Files" ? FilesTableHeaderCell::attachmentIcon()
                                                             : ThreadTableHeaderView::headerImage(identifier));
        // Files has a picture but does not count as an image column here, so it gets the ordinary
        // width of 140 and the limits 30 to 2000, while State, Content, Thread and Flag get 20 and
        // may vary between 16 and 24.
        column.width = image ? 20 : identifier == "Subject" ? 360 : 140;
        // Every column but the fixed three sorts by its identifier.
        if (!fixed)
            column.sortKey = identifier;
        column.minWidth = image ? 16 : 30;
        column.maxWidth = image ? 24 : 2000;
        columns.push_back(std::move(column));
    }
    rowModel().setColumns(std::move(columns));
    // The header has sections to resize only once setColumns has given the model its columns, so
    // the widths are applied last.
    for (int column = 0; column < static_cast<int>(identifiers.size()); ++column)
        horizontalHeader()->resizeSection(column, rowModel().columns()[std::size_t(column)].width);
}

int ThreadTableView::columnWithIdentifier(const std::string& identifier) const
{
    return rowModel().columnWithIdentifier(identifier);
}

int ThreadTableView::viewIndex() const
{
    // The methods here treat 0 as threads, 1 as files grouped under series rows that have no
    // header of their own, and 2 as a list without expansion or shading. With no controller the
    // view is therefore flat.
    return fController ? fController->getViewIndex() : 2;
}

// --- Cells.

kit::Cell* ThreadTableView::dataCellForColumn(int column, int row)
{
    (void)row;
    if (!fSource || column < 0 || column >= static_cast<int>(fIdentifiers.size()))
        return nullptr;
    if (fController && !fController->hasCurrentList())
        return nullptr;
    const std::string& identifier = fIdentifiers[std::size_t(column)];
    // The cells are members shared by the rows, so a returned cell still holds the state of the
    // row it was last filled for until willDisplayCell fills it again.
    if (identifier == "Subject")
        return &fSubjectCell;
    if (identifier == "Date")
        return &fDateCell;
    if (IsTextColumn(identifier))
        return &fTextCell;
    if (identifier == "Thread")
        return &fThreadTextCell;
    // State, Content and Flag end up here, as would an identifier unknown to the tests above.
    return &fImageCell;
}

bool ThreadTableView::isRowShaded(int row) const
{
    if (!fSource || viewIndex() == 2)
        return false;
    const Item item = itemAtRow(row);
    if (!item)
        return false;
    // Shading follows the root's index and not the row number, so the rows of one thread look
    // alike however many are open: roots 0 and 2 are plain, 1 and 3 shaded. A negative index
    // counts as unshaded.
    const std::int64_t index = fSource->rootIndexOfItem(item);
    return index >= 0 && (index & 1) != 0;
}

void ThreadTableView::willDisplayCell(kit::Cell& cell, int column, int row)
{
    const Item item = itemAtRow(row);
    if (!fSource || !item)
        return;
    const std::string& identifier = fIdentifiers[std::size_t(column)];
    const bool selected = isRowSelected(row);
    // Selection alone is not enough: the list must have the keyboard focus and its window must be
    // active, or the row is drawn as selected but unfocused.
    const bool focused = selected && hasFocus() && window() && window()->isActiveWindow();
    const bool shaded = isRowShaded(row);
    if (&cell == &fSubjectCell) {
        fSubjectCell.setRow(row, selected, viewIndex());
        if (selected)
            fSubjectCell.setFocused(focused);
        fSubjectCell.setShaded(shaded);
        fSubjectCell.setRowData(fSource->subjectRowOfItem(item));
        return;
    }
    if (&cell == &fDateCell) {
        // The subject cell holds the display settings for the list. They are copied at each
        // display, so the date and text cells follow a change without being told of it.
        fDateCell.setSettings(fSubjectCell.settings());
        fDateCell.setRow(fSource->subjectRowOfItem(item), selected, focused, shaded);
        fDateCell.setDate(fSource->dateOfItem(item));
        fDateCell.setObjectValue(QString());
        return;
    }
    if (&cell == &fTextCell) {
        fTextCell.setSettings(fSubjectCell.settings());
        fTextCell.setColumn(identifier);
        fTextCell.setRow(fSource->subjectRowOfItem(item), selected, focused, shaded);
        fTextCell.setObjectValue(PlainListText(fSource->textOfItem(item, identifier).toUtf8().toStdString()));
        return;
    }
    const SubjectRow data = fSource->subjectRowOfItem(item);
    if (&cell == &fThreadTextCell) {
        fThreadTextCell.setSelected(selected);
        fThreadTextCell.setShaded(shaded);
        fThreadTextCell.setRowBackground(data.backgroundColor);
        return;
    }
    // The cast relies on dataCellForColumn handing out no other kind of cell. A new cell type
    // needs its own branch above this line.
    auto& image = static_cast<ThreadImageCell&>(cell);
    image.setSelected(selected);
    image.setShaded(shaded);
    image.setRowBackground(data.backgroundColor);
    image.setImage(articleListImage(fSource->imageNameOfItem(item, identifier, focused), focused));
}

QRect ThreadTableView::frameOfOutlineCellAtRow(int row) const
{
    // Answers with an empty frame where the outline column has nothing to open or close: in the
    // flat view, without a source, or while the controller has no current list.
    if (!fSource || viewIndex() == 2 || (fController && !fController->hasCurrentList()))
        return {};
    return kit::OutlineView::frameOfOutlineCellAtRow(row);
}

QString ThreadTableView::toolTipForCell(kit::Cell& cell, const QRect& frame, int column, int row)
{
    const Item item = itemAtRow(row);
    if (!fSource || !item)
        return {};
    const std::string& identifier = fIdentifiers[std::size_t(column)];
    if (identifier == "Subject" && &cell == &fSubjectCell)
        return fSubjectCell.toolTip(frame.width());
    if (identifier == "Author" || identifier == "To") {
        const QString author = PlainListText(fSource->textOfItem(item, "Author").toUtf8().toStdString());
        // A text that fits its column needs no tip: 120 pixels of text in a 140 pixel column gives
        // none, 150 pixels gives one. A width of zero or less counts as not fitting.
        if (frame.width() > 0 && fontMetrics().horizontalAdvance(author) <= frame.width())
            return {};
        return PlainToolTip(author);
    }
    return {};
}

int ThreadTableView::cellSizeWidth(kit::Cell& cell, int column, int row)
{
    // Measures whatever the shared subject cell holds at the moment and ignores the row argument,
    // so the cell must have been filled for that row beforehand.
    if (&cell == &fSubjectCell) {
        const std::optional<QString> text =
            fSubjectCell.rowData().isSeries ? fSubjectCell.seriesSubjectString() : fSubjectCell.subjectString();
        return QFontMetrics(fFont).horizontalAdvance(text.value_or(QString())) + 6;
    }
    if (&cell == &fDateCell) {
        // The width the date needs unshortened (the cell keeps the widest).
        if (const std::optional<QDateTime> date = fSource ? fSource->dateOfItem(itemAtRow(row)) : std::nullopt)
            fDateCell.dateLayout(*date, QRect(0, 0, 1 << 20, rowHeight()));
        return fDateCell.maxWidth();
    }
    return kit::OutlineView::cellSizeWidth(cell, column, row);
}

int ThreadTableView::sizeToFitWidthOfColumn(int column)
{
    return kit::OutlineView::sizeToFitWidthOfColumn(column);
}

// --- Columns.

bool ThreadTableView::shouldReorderColumnWithIdentifier(const std::string& identifier, int from, int to) const
{
    // Without a target (to below zero) the answer is whether the column may be moved at all, and a
    // fixed column standing in its own place may not.
    if (to < 0) {
        for (int fixed = 0; fixed < kFixedColumns; ++fixed)
            if (from == fixed && identifier == kFixedColumnIdentifiers[fixed])
                return false;
        return true;
    }
    if (to >= kFixedColumns)
        return true;
    // Places 0 to 2 accept just the column that belongs there: Content may go to 1, but Subject
    // dropped on 1 is refused.
    return identifier == kFixedColumnIdentifiers[to];
}

// Adds the rule the identifier check lacks. That check accepts any target from 3 upwards, so State
// dragged from 0 to 5 would pass it; here it is refused because 5 is not its own place.
bool ThreadTableView::shouldReorderColumn(int column, int from, int to)
{
    if (column < 0 || column >= static_cast<int>(fIdentifiers.size()))
        return false;
    const std::string& identifier = fIdentifiers[std::size_t(column)];
    // A fixed column never moves, not even past the other columns.
    for (int fixed = 0; fixed < kFixedColumns; ++fixed)
        if (identifier == kFixedColumnIdentifiers[fixed] && to >= 0 && to != fixed)
            return false;
    return shouldReorderColumnWithIdentifier(identifier, from, to);
}

void ThreadTableView::columnDidMove(int, int)
{
    if (fController)
        fController->adjustColumnResizing();
}

// --- Font.

void ThreadTableView::setListFont(const std::optional<QFont>& font)
{
    // Without a font the list uses the default one at 12 points, and the cells are given no font
    // rather than this one, so they fall back on their own defaults.
    fFont = font.value_or(QFont());
    if (!font)
        fFont.setPointSizeF(12);
    setFont(fFont);
    fSubjectCell.updateFont(font ? std::optional<QFont>(fFont) : std::nullopt);
    fDateCell.updateFont(font ? std::optional<QFont>(fFont) : std::nullopt);
    fTextCell.updateFont(font ? std::optional<QFont>(fFont) : std::nullopt);
    // Marker sizes depend on the font, so they are dropped once the cells have the new one and
    // before the viewport is redrawn.
    fSubjectCell.invalidateThreadMarkerMetrics();
    // Rounded up so that a fractional line height does not cut off the text: 14.2 gives rows of 15
    // pixels.
    setRowHeight(static_cast<int>(std::ceil(defaultViewLineHeight(fFont))));
    viewport()->update();
}

// --- Expansion.

bool ThreadTableView::rowIsExpanded(int row) const
{
    // Asks for the source's stored flag, not the outline's own isItemExpanded. The two can differ
    // until a reload or setExpansionState brings the outline into line.
    if (viewIndex() == 2 || !fSource)
        return false;
    const Item item = itemAtRow(row);
    return item && fSource->itemExpanded(item);
}

bool ThreadTableView::rowIsExpandible(int row) const
{
    if (viewIndex() == 2 || !fSource)
        return false;
    const Item item = itemAtRow(row);
    return item && fSource->isItemExpandable(item);
}

// Brings the outline's expansion into line with the source for rows firstRow up to but not
// including endRow. A negative endRow, or one at or past the last row, means to the end. With 50
// rows, (0, -1) and (0, 50) rebuild the whole list in one pass, while (10, 11) visits row 10
// alone.
void ThreadTableView::setExpansionState(int firstRow, int endRow)
{
    if (fController && fController->getSuppressExpansion())
        return;
    // Without the flag, each expandItem or collapseItem below could come back through
    // itemDidExpand, which calls this method again.
    FlagScope ignoring(fIgnoreExpansionChanges);
    const int rows = numberOfRows();
    const int view = viewIndex();
    if (rows == 0 || view == 2 || !fSource)
        return;

    if (firstRow <= 0 && (endRow < 0 || endRow >= rows)) {
        // The selection is remembered as items, because the row numbers change once threads open
        // or close.
        const kit::IndexSet selected = selectedRowIndexes();
        std::vector<Item> selectedItems;
        selected.forEach([&](int row) { selectedItems.push_back(itemAtRow(row)); });
        // The mark is taken before the items are read, so a change that falls between the two
        // counts as later than the mark and is not missed by the next reload.
        const ArticleOutlineSource::TopLevelMark mark = fSource->topLevelMark();
        const std::vector<Item> topLevel = topLevelItems();
        reloadWithStoredExpansion(selectedItems, topLevel);
        noteRowsRead(mark, topLevel);
        return;
    }

    const bool toEnd = !(endRow >= 0 && endRow < rows);
    int limit = toEnd ? rows : endRow;
    const void* lastRoot = nullptr;
    // At least firstRow is visited even when endRow is not above it. The row count is asked for
    // again each time, since expanding and collapsing change it during the loop.
    for (int row = firstRow; row < std::max(limit, firstRow + 1) && row < numberOfRows(); ++row) {
        const Item item = itemAtRow(row);
        if (!item)
            continue;
        const void* header = fSource->headerOfItem(item);
        // In the files view a row with a header is a single article; the expansion belongs to the
        // series rows.
        if (view == 1 && header)
            continue;
        if (view == 0 && header) {
            const void* root = fSource->rootOfItem(item);
            // Rows of one thread follow each other, so only the first row of a run with the same
            // root is handled. Its replies are passed over, including those that expanding has
            // just inserted.
            if (root && root == lastRoot)
                continue;
            lastRoot = root;
        }
        if (fSource->itemExpanded(item))
            expandItem(item);
        else if (isItemExpanded(item))
            collapseItem(item);
        // Opened threads push the end of the list down, so the limit moves with it. A bounded
        // range keeps its limit, and rows inserted inside it count towards it.
        if (toEnd)
            limit = numberOfRows();
    }
}

void ThreadTableView::reloadWithStoredExpansion(const std::vector<Item>& selectedItems,
                                                const std::vector<Item>& topLevel)
{
    // The stored state of every thread (or series) is put into the outline
    // at once and the rows rebuilt in one pass, so a list of many threads
    // costs one reload, not one insert per thread.  The top-level items are
    // read from the source once, for both passes.
    const int view = viewIndex();
    const void* lastRoot = nullptr;
    for (const Item item : topLevel) {
        if (!item)
            continue;
        // A lone article in the files view cannot open, so it has no expansion to set.
        if (view == 1 && fSource->headerOfItem(item) && !fSource->isItemExpandable(item))
            continue;
        if (view == 0) {
            const void* root = fSource->headerOfItem(item) ? fSource->rootOfItem(item) : nullptr;
            if (root && root == lastRoot)
                continue;
            lastRoot = root;
        }
        // The stored flag first: most threads are closed, and whether a
        // row can open costs more to work out.
        rowModel().setItemExpanded(item, fSource->itemExpanded(item) && fSource->isItemExpandable(item));
    }
    // The flags had to be set first, because this rebuild lays out the child rows according to
    // them.
    kit::OutlineView::reloadDataFromTopLevel(topLevel);
    if (!selectedItems.empty()) {
        kit::IndexSet again;
        for (Item item : selectedItems)
            again.add(rowForItem(item));
        rowModel().selectRowIndexes(again, false);
    }
}

// Tries the cheapest way first: a plain reload where expansion plays no part, then replacing the
// changed threads, then reading the whole list again. In each of the last two the selection is
// carried over to the new rows.
void ThreadTableView::reloadWithExpansionState()
{
    const int view = viewIndex();
    if ((fController && fController->getSuppressExpansion()) || view == 2 || !fSource) {
        kit::OutlineView::reloadData();
        return;
    }
    if (reloadChangedThreads())
        return;
    const ArticleOutlineSource::TopLevelMark mark = fSource->topLevelMark();
    const std::vector<Item> topLevel = topLevelItems();
    // The selected items are those a plain reload would have put at the
    // selected rows: only the rows up to the last selected one are worked
    // out, not the whole outline.
    const kit::IndexSet selected = selectedRowIndexes();
    std::vector<Item> selectedItems;
    if (!selected.empty()) {
        // Must run before the stored expansion goes into the outline: the selected row numbers are
        // matched to items under the former expansion, and the new one would give other items at
        // the same rows.
        const std::vector<Item> items = itemsOfReloadUpTo(selected.lastIndex(), topLevel);
        selected.forEach([&](int row) {
            if (row < static_cast<int>(items.size()))
                selectedItems.push_back(items[static_cast<std::size_t>(row)]);
        });
    }
    FlagScope ignoring(fIgnoreExpansionChanges);
    reloadWithStoredExpansion(selectedItems, topLevel);
    // None of the selected rows would have stayed.
    if (!selected.empty() && selectedItems.empty())
        rowModel().deselectAll();
    noteRowsRead(mark, topLevel);
}

// Records which state of the source the present rows stand for, so that reloadChangedThreads can
// start from them. Call it after the rows are rebuilt, because it stores the model's reset count,
// and a different count later means someone else rebuilt them. If the record cannot be made it
// stays empty, and the next reload is a full one.
void ThreadTableView::noteRowsRead(const ArticleOutlineSource::TopLevelMark& mark, const std::vector<Item>& topLevel)
{
    fRowsRead.reset();
    // Every top-level item must have its row: the changes name items by
    // their index.
    if (!mark.valid || std::find(topLevel.begin(), topLevel.end(), nullptr) != topLevel.end() ||
        topLevel.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return;
    fRowsRead = RowsRead{mark, std::int32_t(topLevel.size()), rowModel().resetCount()};
}

// Replaces the rows of changed top-level items and copies the others. False tells the caller to do
// a full reload; by then at most the expansion flags of the placed items have been altered, never
// the rows. The caller has already ruled out a missing source and the flat view.
bool ThreadTableView::reloadChangedThreads()
{
    // Rows someone else rebuilt since, or read from another list, are read
    // again in full.
    if (!fRowsRead || fRowsRead->resets != rowModel().resetCount())
        return false;
    ArticleOutlineSource::TopLevelChange change;
    if (!fSource->topLevelChangeSince(fRowsRead->mark, change))
        return false;
    using Row = kit::RowModel::Row;
    const std::vector<Row>& old = rowModel().rows();
    const std::int32_t shown = fRowsRead->topLevelCount;
    // Where each top-level item's rows start.
    std::vector<std::int32_t> starts;
    starts.reserve(std::size_t(shown) + 1);
    for (std::size_t row = 0; row < old.size(); ++row)
        if (old[row].level == 0)
            starts.push_back(std::int32_t(row));
    // The model's level 0 rows must match the recorded number of items, or the indexes in the
    // change would point at the wrong threads.
    if (starts.size() != std::size_t(shown) || old.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    // The extra entry closes the last item, so item i owns the rows from starts[i] up to starts[i
    // + 1]. Rows of levels 0, 1, 1, 0, 0 give 0, 3, 4 and the closing 5: item 0 owns rows 0 to 2.
    starts.push_back(std::int32_t(old.size()));
    const std::size_t gone = std::size_t(std::count_if(change.left.begin(), change.left.end(),
                                                       [&](std::int32_t index) { return index < shown; }));
    // The numbers must add up: with 10 items shown, 2 gone and 3 placed, the count after must be
    // 11. The first test keeps the unsigned subtraction from wrapping. Indexes at or past the
    // shown count were not on screen and are not counted as gone.
    if (gone > std::size_t(shown) || std::size_t(shown) - gone + change.placed.size() != std::size_t(change.countAfter))
        return false;

    // The placed items, the expansion the outline gave them and the one a
    // full reload gives them.
    struct Placed {
        Item item;
        bool was;
        bool expanded;
    };
    std::vector<Placed> placed;
    placed.reserve(change.placed.size());
    bool complete = true;
    bool opens = false;
    for (const std::int32_t index : change.placed) {
        const Item item = fSource->child(index, nullptr);
        if (!item) {
            // The empty entry keeps this list parallel to change.placed. The rows are still shown,
            // but the record is dropped at the end, so the next reload reads everything.
            complete = false;
            placed.push_back({nullptr, false, false});
            continue;
        }
        const bool expanded = fSource->itemExpanded(item) && fSource->isItemExpandable(item);
        placed.push_back({item, isItemExpanded(item), expanded});
        // Remembers whether any placed thread opens or closes, because the selected row numbers
        // then no longer mean the same items before and after.
        opens = opens || expanded != placed.back().was;
    }
    // A thread that went while the items were read moved the others.
    if (fSource->topLevelMark().generation != change.generation)
        return false;

    // The kept items' rows in their order and the placed ones' read in
    // their places, with the outline's expansion as it is; blockStart
    // holds where each top-level item's rows start.  Kept items come in
    // runs between the changes, each copied at once.
    auto merge = [&](std::vector<Row>& rows, std::vector<std::int32_t>& blockStart) -> bool {
        rows.reserve(old.size() + placed.size());
        blockStart.reserve(std::size_t(change.countAfter) + 1);
        std::size_t leftAt = 0;
        // The next former item and the next item after.
        std::int32_t block = 0;
        std::int32_t index = 0;
        auto skipLeft = [&] {
            // Steps over former items that have left, which relies on change.left being in
            // ascending order. Entries below the current block are passed without effect.
            while (leftAt < change.left.size() && change.left[leftAt] <= block) {
                if (change.left[leftAt] == block && block < shown)
                    ++block;
                ++leftAt;
            }
        };
        // The kept items up to the item end.
        auto keep = [&](std::int32_t end) -> bool {
            // Suppose 5 items were shown, item 1 left and one was placed at 0. After the placed
            // item, the first round copies former item 0 up to the gap, the second skips item 1
            // and copies 2 to 4, and index reaches 5.
            while (index < end) {
                skipLeft();
                if (block >= shown)
                    return false;
                const std::int32_t stop = leftAt < change.left.size() ? std::min(change.left[leftAt], shown) : shown;
                const std::int32_t length = std::min(stop - block, end - index);
                // A run of kept items moves by one distance: if its first row was 40 and 43 rows
                // are already written, the shift is 3, and a thread that began at 45 now begins at
                // 48.
                const std::int32_t shift = std::int32_t(rows.size()) - starts[std::size_t(block)];
                for (std::int32_t at = block; at < block + length; ++at)
                    blockStart.push_back(starts[std::size_t(at)] + shift);
                rows.insert(rows.end(), old.begin() + starts[std::size_t(block)],
                            old.begin() + starts[std::size_t(block + length)]);
                block += length;
                index += length;
            }
            return true;
        };
        for (std::size_t placedAt = 0; placedAt < change.placed.size(); ++placedAt) {
            // Placed indexes must rise. One below the current index is a duplicate or out of
            // order, and keep fails when the former items run out before the place is reached.
            if (change.placed[placedAt] < index || !keep(change.placed[placedAt]))
                return false;
            // Written even when the item is missing, so blockStart has one entry for each
            // top-level item; a missing one simply owns no rows.
            blockStart.push_back(std::int32_t(rows.size()));
            if (const Item item = placed[placedAt].item)
                appendVisibleRows(item, 0, rows);
            ++index;
        }
        if (!keep(change.countAfter))
            return false;
        blockStart.push_back(std::int32_t(rows.size()));
        // Items that left from the very end are still to be passed. With 3 shown and item 2 gone,
        // block stands at 2 and becomes 3 here, which the check below needs.
        skipLeft();
        return block == shown && index == change.countAfter &&
               rows.size() <= std::size_t(std::numeric_limits<std::int32_t>::max());
    };

    // With a selection, a full reload selects the items a reload with the
    // former expansion puts at the selected rows: the same rows unless a
    // placed thread opens or closes, when they are worked out from the
    // rows that reload would give.
    const kit::IndexSet selected = selectedRowIndexes();
    std::vector<Row> former;
    std::vector<std::int32_t> formerStart;
    // Has to come before the placed items get their new expansion, since appendVisibleRows lays
    // out the child rows by the flags in the outline at that moment.
    if (!selected.empty() && opens && !merge(former, formerStart))
        return false;
    for (const Placed& item : placed)
        if (item.item)
            rowModel().setItemExpanded(item.item, item.expanded);
    std::vector<Row> rows;
    std::vector<std::int32_t> blockStart;
    if (!merge(rows, blockStart)) {
        // Nothing changed but the placed items' expansion, which a full
        // reload sets again.
        return false;
    }

    kit::IndexSet again;
    bool anySelected = false;
    if (!selected.empty() && !opens) {
        again = selected;
        // The row numbers stay as they are, and those past the new end are dropped, as a shorter
        // list has nothing to select there.
        again.removeFrom(int(rows.size()));
        anySelected = !again.empty();
    } else if (!selected.empty()) {
        std::vector<bool> isPlaced(std::size_t(change.countAfter), false);
        for (const std::int32_t index : change.placed)
            isPlaced[std::size_t(index)] = true;
        selected.forEach([&](int row) {
            if (row >= int(former.size()))
                return;
            anySelected = true;
            // The top-level item whose rows hold the row.
            const auto block = std::size_t(std::upper_bound(formerStart.begin(), formerStart.end(), row) -
                                           formerStart.begin() - 1);
            // With starts 0, 3, 4 and 5, row 3 has its upper bound at entry 2, so it lies in block
            // 1 at offset 0. Where a missing item shares its start with the next one, the search
            // settles on the later block, the one that has rows.
            const int offset = row - formerStart[block];
            // A kept item has the same rows in both layouts, so its offset is enough to find the
            // row again.
            if (!isPlaced[block]) {
                again.add(blockStart[block] + offset);
                return;
            }
            const Item item = former[std::size_t(row)].item;
            // A placed thread may have opened or closed, so the article is looked up by identity.
            // If its thread has closed it has no row and drops out of the selection.
            for (std::int32_t at = blockStart[block]; at < blockStart[block + 1]; ++at)
                if (rows[std::size_t(at)].item == item) {
                    again.add(at);
                    return;
                }
        });
    }

    FlagScope ignoring(fIgnoreExpansionChanges);
    replaceRows(std::move(rows));
    if (anySelected)
        rowModel().selectRowIndexes(again, false);
    else if (!selected.empty())
        rowModel().deselectAll();
    ++fChangedThreadReloads;
    if (complete) {
        // Brought up to date after replaceRows, so that the stored reset count includes this
        // replacement and the next change can again be applied to these rows.
        fRowsRead->mark.generation = change.generation;
        fRowsRead->topLevelCount = change.countAfter;
        fRowsRead->resets = rowModel().resetCount();
    } else {
        fRowsRead.reset();
    }
    return true;
}


// Changes one item in both the outline and the source. The flag silences the callbacks, so the
// source is told directly and just once, and only when the state really changes. An item without a
// row is left alone.
void ThreadTableView::setExpansionStateForItem(bool collapse, Item item)
{
    FlagScope ignoring(fIgnoreExpansionChanges);
    if (!fSource || rowForItem(item) < 0)
        return;
    const bool expanded = isItemExpanded(item);
    if (collapse && expanded) {
        collapseItem(item);
        fSource->itemDidCollapse(item);
    } else if (!collapse && !expanded) {
        expandItem(item);
        fSource->itemDidExpand(item);
    }
}

void ThreadTableView::setExpansionStateForVisibleRows()
{
    const int first = firstVisibleRow(), last = lastVisibleRow();
    if (first >= 0 && first < last)
        setExpansionState(first, last);
}

void ThreadTableView::expandAllGroups()
{
    FlagScope ignoring(fIgnoreExpansionChanges);
    if (!fSource)
        return;
    const ArticleOutlineSource::TopLevelMark mark = fSource->topLevelMark();
    const std::vector<Item> topLevel = topLevelItems();
    // Opens the groups in the outline only. The source's stored flags are not written here, so a
    // later full reload with the stored expansion goes by whatever the source holds then.
    for (const Item item : topLevel)
        if (item && fSource->isItemExpandable(item))
            rowModel().setItemExpanded(item, true);
    kit::OutlineView::reloadDataFromTopLevel(topLevel);
    noteRowsRead(mark, topLevel);
}

void ThreadTableView::collapseAllGroups()
{
    FlagScope ignoring(fIgnoreExpansionChanges);
    // Clearing comes first, so the reload below lays out top-level rows alone, with or without a
    // source.
    rowModel().clearExpandedItems();
    if (!fSource) {
        kit::OutlineView::reloadData();
        return;
    }
    // Every row read, as a reload with the stored expansion reads them (a
    // list shown for the first time is read here): the next arrivals read
    // only the threads they change.
    const ArticleOutlineSource::TopLevelMark mark = fSource->topLevelMark();
    const std::vector<Item> topLevel = topLevelItems();
    kit::OutlineView::reloadDataFromTopLevel(topLevel);
    noteRowsRead(mark, topLevel);
}

void ThreadTableView::itemDidExpand(Item item)
{
    if (fIgnoreExpansionChanges || !fSource)
        return;
    // The source must be told before setExpansionState runs, because that reads the stored flag
    // back. In the other order it would find the item open but stored as closed, and close it
    // again.
    fSource->itemDidExpand(item);
    const int row = rowForItem(item);
    if (row >= 0)
        setExpansionState(row, row + 1);
}

void ThreadTableView::itemDidCollapse(Item item)
{
    if (fIgnoreExpansionChanges || !fSource)
        return;
    fSource->itemDidCollapse(item);
}

// --- Rows.

void ThreadTableView::drawRow(QPainter& painter, int row, const QRect& clip)
{
    // A shaded thread is shaded across the whole row, text columns too.
    const QRect rowRect = rectOfRow(row);
    // Painted before the base class draws the cells, so the shade lies beneath them. Selected rows
    // are left out to keep their selection background.
    if (rowRect.intersects(clip) && !isRowSelected(row) && isRowShaded(row))
        painter.fillRect(rowRect, SubjectCell::shadedBackgroundColor());
    kit::OutlineView::drawRow(painter, row, clip);
}

int ThreadTableView::firstVisibleRowOfList() const
{
    const kit::IndexSet::Range rows = rowsInRect(visibleRect());
    if (rows.count == 0)
        return -1;
    if (rows.first < 0)
        return rows.first;
    const int originY = visibleRect().y();
    // A top row cut off by more than 4 pixels does not count as visible. With the view at 105 and
    // the row starting at 100, 5 are hidden and the next row is returned; at 104 the row itself
    // is.
    if (rows.count > 1 && originY > 0 && originY - rectOfRow(rows.first).y() > 4)
        return rows.first + 1;
    return rows.first;
}

void ThreadTableView::refreshRow(int row)
{
    const QRect rect = rectOfRow(row);
    // Row rectangles are in the coordinates of the whole list, while update expects those of the
    // viewport: scrolled to 300, a row at 320 is redrawn at 20.
    if (!rect.isEmpty())
        viewport()->update(rect.translated(-visibleRect().topLeft()));
}

void ThreadTableView::refreshRows(const kit::IndexSet& rows)
{
    if (rows.empty())
        return;
    // The visible rect is laid out once for the whole set; only the rows
    // on screen need a redraw, and they merge into one region.
    const QRect visible = visibleRect();
    const kit::IndexSet::Range shown = rowsInRect(visible);
    if (shown.count <= 0)
        return;
    QRegion region;
    // Jumps from one member of the set to the next, starting at the first row on screen, so a
    // selection of thousands costs no more than the rows that can be seen. A negative result means
    // no member is left.
    for (int row = rows.indexGreaterThanOrEqualTo(shown.first); row >= 0 && row < shown.end();
         row = rows.indexGreaterThanOrEqualTo(row + 1)) {
        const QRect rect = rectOfRow(row);
        if (!rect.isEmpty())
            region += rect.translated(-visible.topLeft());
    }
    if (!region.isEmpty())
        viewport()->update(region);
}

// --- Dragging.

QMimeData* ThreadTableView::mimeDataForRows(const kit::IndexSet& rows)
{
    if (rows.empty())
        return nullptr;
    return kit::DragTypes::newMimeData(QString::fromLatin1(kDragType), rows);
}

QPixmap ThreadTableView::dragImageForRows(const kit::IndexSet& rows)
{
    std::vector<int> columns;
    // The order here is the order of the columns handed on. A column that is absent or hidden is
    // left out of the drag image.
    for (const char* identifier : {"Author", "Subject"})
        if (const int column = columnWithIdentifier(identifier); column >= 0 && !isColumnHidden(column))
            columns.push_back(column);
    return dragImageForRowsWithColumns(rows, columns);
}

QCursor ThreadTableView::queueCursor()
{
    // The hot spot lies near the middle of the 16 by 16 picture, not at the arrow's tip at (8,
    // 14).
    return QCursor(QueuedImage(), 7, 7);
}

std::optional<QCursor> ThreadTableView::cursorForPoint(const QPoint& point) const
{
    const QRect visible = visibleRect();
    // Uses the width of column 0, which is State in the default columns, and the full visible
    // height, so the cursor also changes below the last row.
    const QRect area(visible.x(), visible.y(), rectOfColumn(0).width(), visible.height());
    if (area.contains(point))
        return queueCursor();
    return std::nullopt;
}

// --- Mouse and menu.

void ThreadTableView::mouseDown(QMouseEvent* event)
{
    const QPoint point = viewPoint(event);
    const int row = rowAtPoint(point);
    if (row < 0) {
        fStatusClicked = false;
    } else {
        const int column = columnAtPoint(point);
        fStatusClicked = column >= 0 && column < static_cast<int>(fIdentifiers.size()) &&
                         fIdentifiers[std::size_t(column)] == "State";
    }
    // The base class handles the press before the controller hears of a status click. Row and
    // column were worked out earlier, from the rows as they stood when the button went down.
    kit::OutlineView::mouseDown(event);
    if (fStatusClicked && row >= 0 && fController)
        fController->statusClickedForRow(row);
    if (fController)
        fController->establishFirstResponder();
}

QMenu* ThreadTableView::menuForEvent(QContextMenuEvent* event)
{
    const QPoint point = event->pos() + QPoint(horizontalOffset(), verticalOffset());
    const int row = rowAtPoint(point);
    // Settles the selection before the menu is made: empty space clears it, an unselected row
    // becomes the only one selected, and a row already selected keeps the whole selection.
    if (row < 0)
        deselectAll();
    else if (!isRowSelected(row))
        selectRowIndexes(kit::IndexSet(row), false);
    return kit::OutlineView::menuForEvent(event);
}

// --- Keys.

bool ThreadTableView::keyDown(QKeyEvent* event)
{
    const int key = event->key();
    // On macOS Qt reports the Command key as ControlModifier, so this covers Command there and
    // Control elsewhere.
    const bool command = (event->modifiers() & Qt::ControlModifier) != 0;
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    const int firstRow = firstSelectedRow();
    if (!command && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        if (fController)
            fController->deleteSelections();
        return true;
    }
    if (command) {
        if (firstRow >= 0 && (key == Qt::Key_Left || key == Qt::Key_Right) && rowIsExpandible(firstRow)) {
            const Item item = itemAtRow(firstRow);
            // The source needs no check here, because rowIsExpandible has already answered false
            // without one. When the row is already in the wanted state, the key goes on to the
            // base class.
            const bool expanded = fSource->itemExpanded(item);
            if (key == Qt::Key_Left && expanded) {
                collapseItem(item, true);
                return true;
            }
            if (key == Qt::Key_Right && !expanded) {
                expandItem(item, true);
                return true;
            }
        }
        return kit::OutlineView::keyDown(event);
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (fController)
            fController->mimicDoubleClick();
        return true;
    }
    const QString text = event->text();
    if (text.size() == 1 && text.front().isLetterOrNumber()) {
        if (typeSelect(static_cast<char>(text.front().unicode() & 0xff)))
            return true;
        // Reached when typeSelect refuses the character because the string is full.
        kit::Services::sound().beep();
        return kit::OutlineView::keyDown(event);
    }
    if (key == Qt::Key_Space) {
        spaceBarReading(shift);
        return true;
    }
    if (key == Qt::Key_Tab) {
        if (fController && fController->advanceFocus())
            return true;
        // An unaccepted Tab is reported as unhandled.
        return false;
    }
    return kit::OutlineView::keyDown(event);
}

bool ThreadTableView::typeSelect(char character)
{
    const std::uint32_t now = NowTicks();
    // The unsigned difference stays right when the tick counter wraps: from 4294967291 to 5 gives
    // 10. After too long a pause the typed string starts afresh.
    if (now - fLastKeyTicks > kKeySelectTicks)
        fKeyString.clear();
    // Set before the length check, so a refused key also counts as typing and puts off the moment
    // when the string is cleared.
    fLastKeyTicks = now;
    if (fKeyString.size() >= kKeyStringLimit)
        return false;
    fKeyString += character;
    // The search does not run at each key but from this timer, started anew with each accepted
    // character, so a word typed quickly is looked up as a whole.
    fKeyMatchTimer.startOneShot(std::chrono::milliseconds(1000), [this] { keyMatchTimerFired(); });
    return true;
}

void ThreadTableView::keyMatchTimerFired()
{
    if (fKeyString.empty() || !fController)
        return;
    const int row = fController->findMatchForString(fKeyString);
    if (row < 0 || row >= numberOfRows()) {
        kit::Services::sound().beep();
        return;
    }
    selectRowIndexes(kit::IndexSet(row), false);
    scrollRowToVisible(row);
}

void ThreadTableView::moveSelectionByOne(bool backward)
{
    // Sent straight to the base class, past this class's own keyDown. Without modifiers it acts as
    // a plain arrow key.
    QKeyEvent arrow(QEvent::KeyPress, backward ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    kit::OutlineView::keyDown(&arrow);
}

// Pages the open article first; once that has nothing to do, moves to the next or previous
// article. It tries a step inside a collapsed thread, then one into the neighbouring series in the
// files view, and otherwise moves the selection by one row. A thread that was opened just for
// reading is closed again when the reading leaves it.
void ThreadTableView::spaceBarReading(bool backward)
{
    ArticleReader* reader = fController ? fController->reader() : nullptr;
    if (PageReaderForSpace(reader, backward))
        return;
    if (!fSource) {
        moveSelectionByOne(backward);
        return;
    }
    const int view = viewIndex();
    const int rowR = firstSelectedRow();
    const int rows = numberOfRows();
    const int neighbourRow = backward ? rowR - 1 : rowR + 1;
    using Header = ArticleOutlineSource::Header;
    using Root = ArticleOutlineSource::Root;

    // The article on display takes precedence over the selected row, since inside a collapsed
    // thread the row may stand for another article. A series row has no header, so its first
    // article is used.
    Header header = reader && reader->isShowingArticle() ? reader->shownHeader() : nullptr;
    if (!header && rowR >= 0) {
        header = fSource->headerOfItem(itemAtRow(rowR));
        if (!header && view == 1)
            header = fSource->firstHeaderOfItem(itemAtRow(rowR));
    }
    Root root = nullptr;
    Item reclose = nullptr;
    bool recloseWanted = false;
    if (rowR >= 0 && header && view != 2) {
        root = fSource->rootOfHeader(header);
        // Only threads marked as opened by this kind of reading are closed again; those the user
        // opened stay as they are.
        if (root && fSource->openedWhileReading(root)) {
            reclose = fSource->itemOfRoot(root);
            recloseWanted = reclose != nullptr;
        }
    }

    bool stepped = false;
    // A collapsed thread: step to the thread's next (previous) article in
    // list order and open the thread for it.
    if (rowR >= 0 && header && (view == 0 || view == 1)) {
        const Item item = itemAtRow(rowR);
        if (fSource->isItemExpandable(item) && !isItemExpanded(item)) {
            const std::int64_t k = fSource->indexOfHeader(header);
            // Indexes count from 1, so 0 stands for no neighbour. With 10 headers, going forward
            // from 10 or back from 1 leaves it at 0.
            std::int64_t neighbour = 0;
            if (backward && k > 0)
                neighbour = k - 1;
            else if (!backward && k > 0 && k < fSource->headerCount())
                neighbour = k + 1;
            const Header next = neighbour > 0 ? fSource->headerAtIndex(neighbour) : nullptr;
            // The neighbour must belong to the same thread; otherwise the step is left to the
            // cases below.
            if (next && root && fSource->rootOfHeader(next) == root && fController) {
                fController->selectHeaderWithExpansion(next);
                fSource->setOpenedWhileReading(root, true);
                stepped = true;
            }
        }
    }
    // Files view: into the neighbouring series.
    if (!stepped && view == 1 && rowR >= 0 && neighbourRow >= 0 && neighbourRow < rows) {
        const Item item = itemAtRow(neighbourRow);
        if (item && !fSource->headerOfItem(item)) {
            const Header first = fSource->firstHeaderOfItem(item);
            if (first && first != header && fController) {
                const Root seriesRoot = fSource->rootOfItem(item);
                // Read before selectHeaderWithExpansion opens the series. A series that was
                // already open is thus not marked, and will not be closed when the reading moves
                // on.
                const bool wasCollapsed = seriesRoot && fSource->rootCollapsed(seriesRoot);
                fController->selectHeaderWithExpansion(first);
                if (seriesRoot)
                    fSource->setOpenedWhileReading(seriesRoot, wasCollapsed);
                if (seriesRoot == root)
                    recloseWanted = false;
                stepped = true;
            }
        }
    }
    if (!stepped) {
        if (recloseWanted) {
            recloseWanted = false;
            if (neighbourRow >= 0 && neighbourRow < rows) {
                const Root other = fSource->rootOfItem(itemAtRow(neighbourRow));
                // The thread is closed only when the move enters another one. At either end of the
                // list, or on a row of the same thread, it stays open.
                recloseWanted = other && other != root;
            }
        }
        // The selection moves off the thread before it is closed below, so it does not rest on a
        // row that is about to vanish.
        moveSelectionByOne(backward);
    }
    if (reclose && recloseWanted) {
        {
            FlagScope ignoring(fIgnoreExpansionChanges);
            collapseItem(reclose);
        }
        // The flag kept the callback from telling the source, so it is told here, and the mark is
        // cleared so that the thread is not closed a second time on its account.
        fSource->itemDidCollapse(reclose);
        fSource->setOpenedWhileReading(root, false);
    }
}

void ThreadTableView::focusInEvent(QFocusEvent* event)
{
    kit::OutlineView::focusInEvent(event);
    // Selected rows take other colours and images with the focus (see willDisplayCell), so the
    // rows are drawn again here and when the focus leaves.
    viewport()->update();
}

void ThreadTableView::focusOutEvent(QFocusEvent* event)
{
    kit::OutlineView::focusOutEvent(event);
    viewport()->update();
}

}  // namespace varn::ui
