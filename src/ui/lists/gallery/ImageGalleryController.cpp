/*
 * Shows a set's images as a grid under a small control bar and carries out the commands on the
 * chosen ones. The set is bound through GallerySource, and the model and the cell painter read
 * their items from it at each call, so after a new binding reloadGrid() has to tell the view.
 * Cells ask for thumbnails while they paint, and finished ones come back through thumbnailReady()
 * as repaints. The painter holds references to the controller's fFilenames and fHoverItem. While
 * fReloading is set, selection changes are the controller's own and fetch nothing.
 */
#include "ui/lists/gallery/ImageGalleryController.h"

#include "headers/CArticleHeader.h"
#include "sets/SetViews.h"
#include "ui/common/PlainText.h"
#include "foundation/LocalizedStrings.h"
#include "ui/common/UEventUtils.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Alert.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Services.h"
#include "ui/lists/FilterBarParts.h"
#include "ui/lists/files/CachedFileCommands.h"
#include "ui/lists/files/FileRowImages.h"
#include "ui/lists/files/OpenDownloadedFile.h"
#include "ui/base/Workspace.h"
#include "ui/lists/gallery/GalleryBadges.h"
#include "ui/lists/gallery/GalleryCellGeometry.h"
#include "ui/lists/gallery/GallerySource.h"
#include "ui/lists/gallery/GalleryThumbnails.h"
#include "ui/base/Guarded.h"

#include <QAbstractListModel>
#include <QFileInfo>
#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <any>
#include <unordered_set>

namespace varn::ui::gallery {

GallerySource::~GallerySource() = default;

namespace {

// The slider counts whole steps while the zoom runs from 0 to 1: step 50 is 0.5, and one step
// changes a cell's side by about 2.7 points.
constexpr int kSliderSteps = 100;
constexpr int kMinCellSide = 48;
constexpr int kMaxCellSide = 320;
constexpr int kTitleHeight = 22;
constexpr const char* kThreadTableDragType = "ThreadTableViewDataType";

// Titles come from subjects and file names: one plain line, bounded.
QString GalleryTitleText(const QString& title)
{
    // Cut before the scan, as this runs at each paint of a title: a subject of any length costs at
    // most 512 characters of work. Control characters such as tabs and line feeds become spaces
    // one for one.
    constexpr int kLongest = 512;
    QString line = title.left(kLongest);
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QChar(' ');
    return line;
}

// Draws the image unscaled in bands of a few dozen rows: the raster engine
// hands a blend of more rows to its thread pool and waits for it, which
// for images of a cell's size costs more than it saves.
void GalleryBlit(QPainter& painter, const QPoint& at, const QImage& image)
{
    constexpr int kBandRows = 32;
    const int rows = int(image.height() / image.devicePixelRatio());
    if (rows <= kBandRows) {
        painter.drawImage(at, image);
        return;
    }
    // Bands are counted in points but the source rectangle is in image pixels. An image 200 pixels
    // high at ratio 2 has 100 rows, drawn as bands of 32, 32, 32 and 4; the second starts at pixel
    // row 64.
    const qreal ratio = image.devicePixelRatio();
    for (int top = 0; top < rows; top += kBandRows) {
        const int band = std::min(kBandRows, rows - top);
        painter.drawImage(QPointF(at.x(), at.y() + top), image,
                          QRectF(0, top * ratio, image.width(), band * ratio));
    }
}

// The square the image sits in: the cell above its title line.
QRect GalleryContainerFrame(const QRect& frame, bool filenames)
{
    // With titles a 184 × 206 cell leaves 206 - 22 = 184 rows for the image. The width is passed
    // on whole, and a cell lower than the title line gives height 0 rather than a negative one.
    const int side = std::min(frame.width(), frame.height() - (filenames ? kTitleHeight : 0));
    return QRect(frame.x(), frame.y(), frame.width(), std::max(side, 0));
}

}  // namespace

double StoredGalleryZoom(const UserDefaults& defaults)
{
    // A missing or non-numeric setting fails the conversion, and a number outside 0 to 1 is
    // refused rather than clamped: a stored 1.5 gives the default, not 1.
    bool ok = false;
    const double zoom = defaults.objectForKey(QString::fromLatin1(kGalleryZoomKey)).toDouble(&ok);
    if (!ok || zoom > 1 || zoom < 0)
        return kDefaultZoom;
    return zoom;
}

int GalleryCellSide(double zoom)
{
    // Zoom 0 gives 48, 0.5 gives 48 + 136 = 184 and 1 gives 320. Out-of-range values are held to
    // these ends, so the side stays usable whatever the caller passes.
    zoom = std::clamp(zoom, 0.0, 1.0);
    return kMinCellSide + int(std::lround(zoom * (kMaxCellSide - kMinCellSide)));
}

// ---- the grid's items ----

class GalleryItemModel final : public QAbstractListModel {
public:
    // The file name flag is held by reference, so the model follows the controller's checkbox
    // without being told; it must not outlive the controller.
    GalleryItemModel(GallerySource& source, const bool& filenames) : fSource(source), fFilenames(filenames) {}

    int rowCount(const QModelIndex& parent) const override
    {
        if (parent.isValid())
            return 0;
        // Without an image list the source is not asked for a count, and the grid is simply empty.
        // That is the state while a set loads or none is shown.
        int count = 0;
        guarded([&] { count = fSource.imageList() != nullptr ? fSource.itemCount() : 0; },
                "Counting the gallery's images failed");
        return std::max(count, 0);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The cell painter takes its title straight from the source, so this text serves the view
        // itself, such as its search by typed letters. While file names are hidden there is none.
        if (!index.isValid() || role != Qt::DisplayRole || !fFilenames)
            return {};
        QString title;
        guarded([&] { title = GalleryTitleText(fSource.itemAt(index.row(), true).title); },
                "Reading a gallery title failed");
        return title;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
    }

    QStringList mimeTypes() const override
    {
        return {kit::DragTypes::mimeType(QString::fromLatin1(kThreadTableDragType))};
    }

    // The dragged items' indexes, for the set pane's archives.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        kit::IndexSet items;
        for (const QModelIndex& index : indexes)
            items.add(index.row());
        if (items.count() == 0)
            return nullptr;
        return kit::DragTypes::newMimeData(QString::fromLatin1(kThreadTableDragType), items);
    }

    void reset()
    {
        // Nothing happens between the two calls because the source already holds the new items.
        // The reset makes the view ask for everything again and forget its selection, so a caller
        // that wants to keep the choice has to save it before.
        beginResetModel();
        endResetModel();
    }
    // Redraws one row without a reset, so the selection and the scroll position stay.
    void changed(int row) { emit dataChanged(index(row), index(row)); }

private:
    GallerySource& fSource;
    const bool& fFilenames;
};

// Paints a cell: the thumbnail (or the placeholder frame), the title and
// the state badges.
class ImageGalleryCell final : public QStyledItemDelegate {
public:
    ImageGalleryCell(GallerySource& source, GalleryThumbnails& thumbnails, const bool& filenames, const int& hover,
                     QObject* parent)
        : QStyledItemDelegate(parent), fSource(source), fThumbnails(thumbnails), fFilenames(filenames), fHover(hover)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        guarded([&] { paintItem(*painter, option, index.row()); }, "Drawing a gallery image failed");
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cell; }

    // Written by applyZoom(), which lays the grid out afterwards. The grid is told that its items
    // have one size, so a new value without a new layout would leave cells at their old places.
    QSize cell{GalleryCellSide(kDefaultZoom), GalleryCellSide(kDefaultZoom)};

private:
    void paintItem(QPainter& painter, const QStyleOptionViewItem& option, int row) const
    {
        const GalleryItem item = fSource.itemAt(row, fFilenames);
        const QRect frame = option.rect;
        const QRect container = GalleryContainerFrame(frame, fFilenames);
        // The edge asked for below is this side less 16, twice the inset of 8 in
        // GalleryImageFrame(). A side of 184 asks for 168, and a 168 × 126 thumbnail then gets a
        // frame of just that size and needs no scaling. The row goes along so that the queue can
        // be cut by position and the right cells redrawn.
        const int side = container.height();
        bool failed = false;
        QImage thumb;
        if (!item.placeholder)
            thumb = fThumbnails.thumbnail(item.path, item.version, std::max(side - 16, 1), &failed, row);
        // Without a thumbnail the frame takes a 4 × 3 shape. trackingRect() uses the same shape,
        // so the area that reacts to the mouse is the placeholder drawn here; the two have to
        // change together.
        const QRect imageFrame =
            GalleryImageFrame(container, thumb.isNull() ? QSize(4, 3) : thumb.size());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        if (thumb.isNull()) {
            // The placeholder is made in device pixels for the screen it is painted on. Its
            // picture is larger than the frame by the margin on each side, so that the rounded
            // outline is not cut, and is therefore drawn that much further up and left.
            const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
            GalleryBlit(painter, imageFrame.topLeft() - QPoint(kPlaceholderMargin, kPlaceholderMargin),
                        placeholder(imageFrame.size(), ratio));
        } else {
            // FitSize() does not enlarge, but the frame is the full fit: a 50 × 50 image in a cell
            // of 184 gets a 168 × 168 frame and is stretched in the other branch.
            if (thumb.size() == imageFrame.size())
                GalleryBlit(painter, imageFrame.topLeft(), thumb);
            else
                painter.drawImage(imageFrame, thumb);
        }
        if (option.state & QStyle::State_Selected) {
            // Qt marks only the current item as having the focus, so the other chosen cells look
            // at the widget. The frame is blue while the grid has the focus and grey otherwise.
            const bool focused = option.state & QStyle::State_HasFocus || option.widget == nullptr ||
                                 option.widget->hasFocus();
            painter.setPen(QPen(focused ? QColor::fromRgbF(0.243f, 0.502f, 0.871f) : QColor::fromRgbF(0.651f, 0.651f, 0.651f), 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(imageFrame.adjusted(-6, -6, 6, 6)), 3, 3);
        }
        const GalleryItemState& state = item.state;
        // What the image's square leaves of the cell: 22 rows with titles. The title and the badge
        // start 3 down and are 16 high, so they end at 19 and stay inside. Without titles a square
        // cell leaves nothing here, hence the separate foot below.
        const QRect below(frame.x(), container.bottom() + 1, frame.width(), frame.height() - container.height());
        // The cache badge sits at the cell's foot: on the title line, or
        // without titles over the foot of the image (never below the cell).
        const QRect foot = fFilenames ? below
                                      : QRect(frame.x(), frame.bottom() + 1 - kTitleHeight, frame.width(), kTitleHeight);
        // The mouse over a placeholder darkens its download badge and
        // hides the expired one.
        const GalleryBadge badge =
            GalleryBadgeFor(state, fHover == row, imageFrame, GalleryCacheBadgeFrame(foot, fFilenames));
        if (!badge.name.isEmpty())
            GalleryBadgeIcon(badge.name).paint(&painter, badge.frame);
        if (fFilenames && !item.title.isEmpty()) {
            // The title makes room for a cached or saved badge by starting 20 further right, as
            // the badge sits at the title's usual start.
            const QRect title = GalleryTitleFrame(below, state.cached || state.saved);
            painter.setPen(QColor(64, 64, 64));
            // Plain text, cut at the end: markup in a name is only text.
            const QString text = painter.fontMetrics().elidedText(GalleryTitleText(item.title), Qt::ElideRight,
                                                                  title.width());
            painter.drawText(title, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        painter.restore();
    }

    // The placeholder, a pale rounded frame, drawn once per size: every
    // cell waiting for its image shows the same picture.
    static constexpr int kPlaceholderMargin = 2;
    const QImage& placeholder(const QSize& size, qreal ratio) const
    {
        // One picture is kept, not one per size: cells of one grid share their size, so a redraw
        // comes only with a new zoom, another cell shape or a screen of another ratio. The
        // reference returned is good until the next call, which may replace the picture.
        if (fPlaceholder.isNull() || fPlaceholderSize != size || fPlaceholder.devicePixelRatio() != ratio) {
            const QSize outer = size + QSize(2 * kPlaceholderMargin, 2 * kPlaceholderMargin);
            fPlaceholder = QImage(outer * ratio, QImage::Format_ARGB32_Premultiplied);
            fPlaceholder.setDevicePixelRatio(ratio);
            fPlaceholder.fill(Qt::transparent);
            fPlaceholderSize = size;
            QPainter picture(&fPlaceholder);
            picture.setRenderHint(QPainter::Antialiasing);
            const QRectF frame(kPlaceholderMargin, kPlaceholderMargin, size.width(), size.height());
            picture.setPen(QPen(QColor(255, 255, 255, 230), 2));
            picture.setBrush(QColor(255, 255, 255, 77));
            picture.drawRoundedRect(frame, 10, 10);
            picture.setPen(QColor(150, 150, 150));
            picture.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 10, 10);
        }
        return fPlaceholder;
    }

    GallerySource& fSource;
    GalleryThumbnails& fThumbnails;
    const bool& fFilenames;
    const int& fHover;
    mutable QImage fPlaceholder;
    mutable QSize fPlaceholderSize;
};

// The grid: icon mode, no reordering; double-clicks go to the controller.
class GalleryGridView final : public QListView {
public:
    explicit GalleryGridView(ImageGalleryController& controller, QWidget* parent)
        : QListView(parent), fController(controller)
    {
        setObjectName("ImageGalleryView");
        setViewMode(QListView::IconMode);
        setMovement(QListView::Static);
        setResizeMode(QListView::Adjust);
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
        setSpacing(0);
        // GalleryListView reads the scroll bar's value as a distance in points, which scrolling by
        // pixel gives it.
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Without tracking, move events come only while a button is held, and the download badge
        // would not follow the mouse.
        setMouseTracking(true);
    }

protected:
    // Decodes queued for cells no longer on screen are dropped before the
    // cells on screen ask for theirs.
    void paintEvent(QPaintEvent* event) override
    {
        // This has to come before the base class paints: the cells' own requests are made during
        // that call, and at once start decodes from whatever is still queued.
        fController.keepThumbnailsOnScreen();
        QListView::paintEvent(event);
    }

    // Delete and Backspace alone delete the chosen images; other keys (or
    // those keys with text typed at once) are the grid's.
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
        // Delete on the keypad carries the keypad modifier, so that one is masked out. With Shift,
        // Control or Alt held the key goes on to the grid.
        if (deleteKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (event->text().isEmpty() || event->text().size() == 1)) {
            fController.deleteSelections();
            return;
        }
        QListView::keyPressEvent(event);
    }

    // A right-click on an unchosen image makes it the only choice; on a
    // chosen one the choice stays.  Either way it is the menu's target.
    void mousePressEvent(QMouseEvent* event) override
    {
        // The press is not passed on to QListView, whose own handling could change the choice. On
        // empty space the menu still opens when something is chosen; contextTarget() then uses the
        // row clicked last only if it is among the chosen.
        if (event->button() == Qt::RightButton) {
            const QModelIndex index = indexAt(event->position().toPoint());
            if (index.isValid()) {
                fController.setRightClickIndex(index.row());
                // Selecting here runs selectionDidChange() like a left click does, so a
                // right-click on an unchosen image that is not downloaded also asks for it, unless
                // the program works offline.
                if (!selectionModel()->isSelected(index))
                    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            }
            event->accept();
            // The menu acts on the chosen images; without any there is none.
            if (fController.hasSelection()) {
                QMenu* menu = fController.newContextMenu();
                // popup() returns at once and the menu is a child of the controller, so without
                // this a menu would be left behind after each right-click.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(event->globalPosition().toPoint());
            }
            return;
        }
        QListView::mousePressEvent(event);
    }

    // Only cells to fetch follow the mouse (their download badge darkens).
    void mouseMoveEvent(QMouseEvent* event) override
    {
        fController.trackMouse(event->position().toPoint());
        QListView::mouseMoveEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        // A point outside the viewport stands for no cell: the hover row becomes -1 and the cell
        // that was dark is redrawn.
        fController.trackMouse(QPoint(-1, -1));
        QListView::leaveEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The row serves only to tell that a cell was hit; the zoom it toggles applies to the
        // whole grid.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid())
            fController.cellWasDoubleClicked(index.row());
    }

private:
    ImageGalleryController& fController;
};

// The grid's items as the window's list state reads them.
class GalleryListView final : public browser::ListView {
public:
    explicit GalleryListView(QListView& grid) : fGrid(grid) {}

    int numberOfRows() const override { return fGrid.model() != nullptr ? fGrid.model()->rowCount({}) : 0; }
    QRect rectOfRow(int row) const override
    {
        if (row < 0 || row >= numberOfRows())
            return {};
        // visualRect() answers in viewport coordinates; adding the scroll offset makes the frame
        // independent of scrolling. A cell seen at y = -50 while scrolled by 234 has its top at
        // 184. bounds() and visibleRect() count in the same way, so their results can be compared.
        return fGrid.visualRect(fGrid.model()->index(row, 0)).translated(offset());
    }
    QRect bounds() const override
    {
        const QRect visible = visibleRect();
        const int rows = numberOfRows();
        // Items fill line after line, so the last one's bottom is the height of the content. The
        // result is at least as high as the viewport, also for an empty grid.
        const int bottom = rows > 0 ? rectOfRow(rows - 1).bottom() + 1 : 0;
        return QRect(0, 0, visible.width(), std::max(bottom, visible.height()));
    }
    QRect visibleRect() const override { return QRect(offset(), fGrid.viewport()->size()); }
    void scrollRowToVisible(int row) override
    {
        if (row >= 0 && row < numberOfRows())
            fGrid.scrollTo(fGrid.model()->index(row, 0));
    }
    void scrollPoint(const QPoint& origin) override { fGrid.verticalScrollBar()->setValue(origin.y()); }
    // The grid fills line after line in item order, so the items' tops and
    // bottoms grow with their positions: both ends are found by halving.
    int firstVisibleRow() const override
    {
        // With four square cells of 184 to a line and the grid scrolled to 400, rows 0 to 7 end at
        // 367 or above and row 8 ends at 551, so the search gives 8. The loop after it checks that
        // the cell really meets the visible area and stops at the first one that starts below it.
        const QRect visible = visibleRect();
        const int row = firstRowWhere([&](int candidate) { return rectOfRow(candidate).bottom() >= visible.top(); });
        for (int near = row; near >= 0 && near < numberOfRows() && rectOfRow(near).top() <= visible.bottom(); ++near)
            if (rectOfRow(near).intersects(visible))
                return near;
        return -1;
    }
    int lastVisibleRow() const override
    {
        // The search finds the first row that starts below the visible area, and the one before it
        // is the candidate. With four cells of 184 to a line and points 400 to 999 visible, row 24
        // starts at 1104, so the answer is 23. When no row starts below, the count itself is found
        // and the last row is tried.
        const QRect visible = visibleRect();
        const int row = firstRowWhere([&](int candidate) { return rectOfRow(candidate).top() > visible.bottom(); }) - 1;
        for (int near = row; near >= 0 && rectOfRow(near).bottom() >= visible.top(); --near)
            if (rectOfRow(near).intersects(visible))
                return near;
        return -1;
    }
    const kit::IndexSet& selectedRowIndexes() const override
    {
        // Rebuilt at each call into a member, because a reference is returned. The next call
        // overwrites it, so a caller that needs the rows later has to copy them, as
        // selectedItems() does.
        fSelected = kit::IndexSet();
        if (fGrid.selectionModel() != nullptr)
            for (const QModelIndex& index : fGrid.selectionModel()->selectedIndexes())
                fSelected.add(index.row());
        return fSelected;
    }
    void selectRowIndexes(const kit::IndexSet& rows, bool byExtendingSelection) override
    {
        if (fGrid.selectionModel() == nullptr)
            return;
        // The rows are gathered into one selection and applied together, so the listeners hear of
        // one change and not of one per row. Rows outside the grid are left out, which lets
        // callers pass rows noted before a reload.
        QItemSelection selection;
        rows.forEach([&](int row) {
            if (row >= 0 && row < numberOfRows())
                selection.select(fGrid.model()->index(row, 0), fGrid.model()->index(row, 0));
        });
        fGrid.selectionModel()->select(selection, byExtendingSelection ? QItemSelectionModel::Select
                                                                        : QItemSelectionModel::ClearAndSelect);
    }
    QWidget* focusWidget() const override { return &fGrid; }

private:
    QPoint offset() const
    {
        return QPoint(fGrid.horizontalScrollBar()->value(), fGrid.verticalScrollBar()->value());
    }
    // The first row for which the test (false, then true along the rows)
    // holds; the row count when none.
    template <class Test>
    int firstRowWhere(Test test) const
    {
        int low = 0;
        int high = numberOfRows();
        // Rows below low are known to fail the test and rows from high on to pass it; the two meet
        // at the first that passes. A thousand items need about ten tests. The test must not turn
        // false again further along.
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (test(middle))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    }

    QListView& fGrid;
    mutable kit::IndexSet fSelected;
};

// ---- the controller ----

ImageGalleryController::ImageGalleryController(GallerySource& source, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      fSource(source),
      fDefaults(defaults),
      fThumbnails(std::make_unique<GalleryThumbnails>()),
      fModel(std::make_unique<GalleryItemModel>(source, fFilenames))
{
    setObjectName("ImageGalleryPane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName("ImageFilterView");
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 2, 6, 2);
    fPopup = new QComboBox(bar);
    fPopup->addItem(tr("All Images"));
    fPopup->addItem(tr("Downloaded Images"));
    fFilenameBox = new QCheckBox(tr("File Names"), bar);
    fProgressText = new QLabel(bar);
    fProgressText->setObjectName("ImageGalleryProgressText");
    fProgressText->hide();
    auto* arrows = new ProgressArrows(bar);
    arrows->hide();
    fProgressArrows = arrows;
    fSlider = new QSlider(Qt::Horizontal, bar);
    fSlider->setRange(0, kSliderSteps);
    fSlider->setMaximumWidth(140);
    barLayout->addWidget(fPopup);
    barLayout->addWidget(fProgressText);
    barLayout->addWidget(fProgressArrows);
    barLayout->addStretch(1);
    barLayout->addWidget(fFilenameBox);
    barLayout->addWidget(fSlider);
    layout->addWidget(bar);

    fGrid = new GalleryGridView(*this, this);
    fGrid->setModel(fModel.get());
    // The painter gets references to fFilenames and fHoverItem, so a change of either shows at the
    // next repaint without a call to it. applyZoom() relies on this being the grid's delegate.
    auto* delegate = new ImageGalleryCell(fSource, *fThumbnails, fFilenames, fHoverItem, fGrid);
    fGrid->setItemDelegate(delegate);
    layout->addWidget(fGrid, 1);
    fListView = std::make_unique<GalleryListView>(*fGrid);

    // The stored values are put in before the signals are connected further down, so setting the
    // box does not run its handler and write the default back. restoreZoom() needs the grid and
    // its delegate in place.
    fFilenames = fDefaults.objectForKey(QString::fromLatin1(kGalleryFilenamesKey)).toBool();
    fFilenameBox->setChecked(fFilenames);
    restoreZoom();

    // A finished thumbnail redraws the cells that asked for it.
    fThumbnails->setReadyHandler(
        [this](const QString&, std::uint64_t, const std::vector<int>& items) { thumbnailReady(items); });
    // A downloaded image replaces its placeholder; a changed layout
    // reloads.
    fObservers.add(kHeaderDownloadedNotification, nullptr, [this](const platform::Notification& note) {
        const auto found = note.userInfo.find(kHeaderPointerKey);
        if (found == note.userInfo.end())
            return;
        // The header has to be posted as a void pointer: any_cast matches the exact type, and
        // another pointer type in the note would be passed over without a word.
        if (const auto* pointer = std::any_cast<void*>(&found->second))
            headerDownloaded(static_cast<CArticleHeader*>(*pointer));
    });
    fObservers.add("GeometryChanged", nullptr, [this](const platform::Notification&) { reloadGrid(); });
    // The window's background loads show beside the popup.
    fObservers.add("BeginBackgroundProgress", nullptr, [this](const platform::Notification& note) {
        const auto found = note.userInfo.find("ProgressString");
        if (found == note.userInfo.end())
            return;
        // Both string types are accepted; a note with a text of another type, or without one,
        // shows no progress.
        if (const auto* text = std::any_cast<std::string>(&found->second))
            beginProgress(QString::fromStdString(*text));
        else if (const auto* qtext = std::any_cast<QString>(&found->second))
            beginProgress(*qtext);
    });
    fObservers.add("EndBackgroundProgress", nullptr, [this](const platform::Notification&) { endProgress(); });
    QObject::connect(fSlider, &QSlider::valueChanged, this, [this] { zoomSliderDidChange(); });
    QObject::connect(fPopup, &QComboBox::currentIndexChanged, this, [this] { imageListMenuDidChange(); });
    QObject::connect(fFilenameBox, &QCheckBox::toggled, this, [this] { filenameCheckboxDidChange(); });
    // Connected after setModel() above, because that call gives the grid its selection model; a
    // connection made earlier would hang on another object.
    QObject::connect(fGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { selectionDidChange(); });
}

ImageGalleryController::~ImageGalleryController()
{
    // Observers go first, so that no notification reaches a half-released controller. The grid
    // then lets go of the model, which is a member and is destroyed before the base class deletes
    // the grid.
    fObservers.removeAll();
    fGrid->setModel(nullptr);
    guarded(
        [&] {
            // The image list is dropped before the set it was built from is let go.
            fSource.drop();
            fSource.holdOpen(nullptr);
        },
        "Releasing the gallery's set failed");
}

QListView* ImageGalleryController::grid() const { return fGrid; }

// ---- zoom ----

void ImageGalleryController::applyZoom(double zoom)
{
    // The cast holds because the constructor installs an ImageGalleryCell and nothing here
    // replaces it.
    auto* delegate = static_cast<ImageGalleryCell*>(fGrid->itemDelegate());
    const int side = GalleryCellSide(zoom);
    // At zoom 0.5 this is 184 × 184, or 184 × 206 with titles. The test that follows also looks at
    // the grid's own size, because at the first call the delegate may already have the default
    // size while the grid has none.
    const QSize cell(side, side + (fFilenames ? kTitleHeight : 0));
    // The same cells keep their layout (a reload lays the grid out anyway).
    if (cell == delegate->cell && fGrid->gridSize() == cell)
        return;
    delegate->cell = cell;
    fGrid->setGridSize(delegate->cell);
    fGrid->setIconSize(QSize(side, side));
    // The cells ask again at their new size.
    fThumbnails->dropQueued();
    fGrid->doItemsLayout();
    fGrid->viewport()->update();
}

void ImageGalleryController::restoreZoom()
{
    fZoom = StoredGalleryZoom(fDefaults);
    {
        // Without the blocker the slider's handler would run and store the rounded value: a stored
        // 0.333 sets step 33 and would be written back as 0.33.
        const QSignalBlocker quiet(fSlider);
        fSlider->setValue(int(std::lround(fZoom * kSliderSteps)));
    }
    applyZoom(fZoom);
}

void ImageGalleryController::zoomSliderDidChange()
{
    fZoom = double(fSlider->value()) / kSliderSteps;
    // Moving the slider ends the zoom made by a double-click, so the next double-click enlarges
    // again instead of going back.
    fZoomed = false;
    applyZoom(fZoom);
    fDefaults.setObjectForKey(QString::fromLatin1(kGalleryZoomKey), fZoom);
}

void ImageGalleryController::cellWasDoubleClicked(int)
{
    // The first double-click goes to the largest cells without moving the slider or storing
    // anything, and so the second can return to the stored zoom. With the slider already at its
    // end there is nothing to enlarge, and a beep says so.
    if (fZoomed) {
        restoreZoom();
        fZoomed = false;
        return;
    }
    if (double(fSlider->value()) / kSliderSteps < 1) {
        fZoom = 1.0;
        applyZoom(fZoom);
        fZoomed = true;
        return;
    }
    kit::Services::sound().beep();
}

// ---- the control bar ----

void ImageGalleryController::filenameCheckboxDidChange()
{
    fFilenames = fFilenameBox->isChecked();
    fDefaults.setObjectForKey(QString::fromLatin1(kGalleryFilenamesKey), fFilenames);
    // Titles add 22 rows to each cell or take them away, so a cell of 184 × 184 becomes 184 × 206
    // and the grid needs a new layout. The flag has to be set before, as the cell size is worked
    // out from it.
    applyZoom(fZoom);
}

void ImageGalleryController::imageListMenuDidChange()
{
    // Index 1 is the entry for downloaded images, the second one added in the constructor; the
    // order there and this test belong together.
    const bool downloaded = fPopup->currentIndex() == 1;
    if (downloaded == fDownloaded)
        return;
    fDownloaded = downloaded;
    if (fReloading)
        return;
    // Row numbers mean other images in the other list, so the choice is kept as marks on the
    // headers. It has to be saved while the old list still exists, and restored only when the new
    // one is bound and the grid has been reloaded.
    saveSelections();
    guarded([&] { fSource.drop(); }, "Dropping the gallery's images failed");
    if (fSet == nullptr)
        return reloadGrid();
    guarded([&] { fSource.bind(fSet, fDownloaded); }, "Reading the set's images failed");
    reloadGrid();
    restoreSelections();
}

// ---- binding ----

void ImageGalleryController::reloadGrid()
{
    // The hover is a row number, and after the reload that row may be another image. The next
    // mouse move finds the right one.
    fHoverItem = -1;
    // The items' positions change: the cells on screen ask again.
    fThumbnails->dropQueued();
    // The reset changes the selection, and that must not count as the user choosing an image.
    fReloading = true;
    fModel->reset();
    fReloading = false;
}

void ImageGalleryController::bindList()
{
    // The choice of all or downloaded images is the user's, kept across
    // runs.
    const int tag = fDefaults.objectForKey(QString::fromLatin1(kImageListMenuKey)).toInt();
    // A missing setting converts to 0 and so means all images.
    fDownloaded = tag == 1;
    {
        const QSignalBlocker quiet(fPopup);
        fPopup->setCurrentIndex(fDownloaded ? 1 : 0);
    }
    fSource.bind(fSet, fDownloaded);
}

void ImageGalleryController::setMessageSet(CMessageSet* set, bool reload)
{
    // The same set again is no change unless the caller asks for a reload, so its scroll position
    // and selection stay.
    if (!reload && set == fSet)
        return;
    guarded(
        [&] {
            // A set still loading is remembered but gets no image list, so the grid is empty and
            // showing() is false. As fSet already names it, the call made once it has loaded must
            // pass reload to get past the test above.
            if (set != nullptr && fSource.isLoading(set)) {
                fSet = set;
                fSource.drop();
                reloadGrid();
                return;
            }
            // The old list goes before holdOpen() may let go of the set it came from.
            fSource.drop();
            if (set != fSet) {
                fSet = set;
                fSource.holdOpen(set);
            }
            if (fSet != nullptr) {
                // The list is bound before the grid is reloaded, since the reload counts whatever
                // the source holds at that moment.
                bindList();
                fSource.recount(fSet);
            }
            restoreZoom();
            reloadGrid();
            // The first item is at the top: scrolling there needs no layout.
            fGrid->verticalScrollBar()->setValue(0);
        },
        "The gallery could not show the set");
}

void ImageGalleryController::backgroundLoadBegin(CMessageSet* set)
{
    if (set == nullptr)
        return;
    // As with a loading set above, the grid stays empty until the set is bound by a later call.
    guarded([&] { fSource.drop(); }, "Dropping the gallery's images failed");
    fSet = set;
    restoreZoom();
    reloadGrid();
}

void ImageGalleryController::clearMessageSet()
{
    guarded([&] { fSource.drop(); }, "Dropping the gallery's images failed");
    fSet = nullptr;
    reloadGrid();
}

bool ImageGalleryController::hasSelection() { return selectedItems().count() > 0; }

CArticleHeaderList* ImageGalleryController::getCurrentHeaders() { return fSource.imageList(); }

void ImageGalleryController::reRestrict()
{
    // Only the source's list is rebuilt. The grid still has its old row count afterwards, so the
    // caller has to reload it, as dataChanged() does.
    guarded(
        [&] {
            fSource.drop();
            if (fSet != nullptr && !fSource.isLoading(fSet))
                fSource.bind(fSet, fDownloaded);
        },
        "Reading the set's images failed");
}

void ImageGalleryController::dataChanged(bool, bool)
{
    // Asked before the list is dropped and built again, since showing() depends on that list.
    if (!showing())
        return;
    reRestrict();
    reloadGrid();
}

void ImageGalleryController::dataDeleted()
{
    // The list is not built again here; the grid just counts and reads the same one anew.
    if (fSet != nullptr && fSource.imageList() != nullptr)
        reloadGrid();
}

void ImageGalleryController::refreshHeader(CArticleHeader* header)
{
    if (header == nullptr)
        return;
    // A header has one item per image and these lie side by side, so the walk starts at its first
    // and stops at the first row of another header. With three images from row 5 on, rows 5, 6 and
    // 7 are redrawn and row 8 ends the loop.
    const int first = rowIndexForHeader(header);
    if (first < 0)
        return;
    for (int row = first; row < fModel->rowCount({}); ++row) {
        bool same = false;
        guarded([&] { same = fSource.itemAt(row, false).header == header; });
        if (!same)
            break;
        fModel->changed(row);
    }
}

void ImageGalleryController::headerDownloaded(CArticleHeader* header)
{
    if (!showing() || header == nullptr)
        return;
    // Counted before the source takes up the new files, since that call can lengthen the list: a
    // placeholder at row 5 that becomes three images takes rows 5 to 7. With an equal count only
    // the header's own rows are redrawn, and the selection is left alone.
    const int before = fModel->rowCount({});
    bool listed = false;
    guarded([&] { listed = fSource.headerDownloaded(header); }, "Showing a downloaded image failed");
    if (!listed)
        return;
    // More images than before: the items after it move.
    if (fModel->rowCount({}) != before)
        reloadGrid();
    else
        refreshHeader(header);
}

// ---- selection ----

kit::IndexSet ImageGalleryController::selectedItems() const { return fListView->selectedRowIndexes(); }

// Replaces the present choice. Unless the caller has set fReloading, this runs
// selectionDidChange(), and a single chosen row is then fetched as if the user had clicked it.
void ImageGalleryController::selectItems(const kit::IndexSet& items) { fListView->selectRowIndexes(items, false); }

CArticleHeader* ImageGalleryController::headerForRow(int row)
{
    CArticleHeader* header = nullptr;
    guarded([&] {
        // The row is checked against the list as it is now, so a row noted earlier that has since
        // gone gives null instead of reaching the source.
        if (fSource.imageList() != nullptr && row >= 0 && row < fSource.itemCount())
            header = fSource.itemAt(row, false).header;
    });
    return header;
}

int ImageGalleryController::rowIndexForHeader(CArticleHeader* header)
{
    int row = -1;
    guarded([&] {
        if (fSet != nullptr && header != nullptr && fSource.imageList() != nullptr && fSource.itemCount() > 0)
            row = fSource.firstItemOfHeader(header);
    });
    return row;
}

CArticleHeader* ImageGalleryController::firstSelectedHeader() { return headerForRow(selectedItems().firstIndex()); }

std::vector<CArticleHeader*> ImageGalleryController::selectedHeadersForItems(const kit::IndexSet* items)
{
    const kit::IndexSet chosen = items != nullptr ? *items : selectedItems();
    std::vector<CArticleHeader*> headers;
    // Several images can belong to one header, and commands on headers must reach it once. Rows 4,
    // 5 and 6 of one header and row 9 of another give two headers, in the order in which they are
    // first met.
    std::unordered_set<CArticleHeader*> seen;
    chosen.forEach([&](int row) {
        if (CArticleHeader* header = headerForRow(row); header != nullptr && seen.insert(header).second)
            headers.push_back(header);
    });
    return headers;
}

void ImageGalleryController::saveSelections()
{
    guarded(
        [&] {
            if (fSource.imageList() == nullptr)
                return;
            // Old marks are cleared on the whole list first; otherwise headers marked by an
            // earlier save would come back as chosen.
            for (CArticleHeader* header : fSource.listHeaders())
                fSource.setHeaderSelected(header, false);
            for (CArticleHeader* header : selectedHeadersForArchive())
                fSource.setHeaderSelected(header, true);
        },
        "Keeping the gallery's selection failed");
}

void ImageGalleryController::restoreSelections()
{
    guarded(
        [&] {
            // The marks are kept per header, so a header comes back with its first image only: a
            // choice of its rows 5 to 7 returns as row 5. Headers missing from the new list are
            // passed over.
            kit::IndexSet items;
            if (fSource.imageList() != nullptr)
                for (CArticleHeader* header : fSource.listHeaders())
                    if (fSource.headerSelected(header))
                        if (const int row = fSource.firstItemOfHeader(header); row >= 0)
                            items.add(row);
            // A choice that is put back is not a new one: without the flag, a single restored
            // image would be fetched.
            fReloading = true;
            selectItems(items);
            fReloading = false;
            if (items.count() > 0)
                fListView->scrollRowToVisible(items.firstIndex());
        },
        "Restoring the gallery's selection failed");
}

void ImageGalleryController::restoreStateSelection(std::int32_t headerID)
{
    // An id below 1 is taken as no header, and the selection stays as it is.
    if (headerID < 1)
        return;
    guarded([&] {
        // An id the source cannot find ends as row -1 and changes nothing. A row that is found is
        // selected without fReloading, so it is also fetched when it is not downloaded and the
        // program is online.
        const int row = fSource.imageList() != nullptr ? rowIndexForHeader(fSource.headerByID(headerID)) : -1;
        if (row >= 0)
            selectItems(kit::IndexSet(row));
    });
}

void ImageGalleryController::saveHeaderState()
{
    if (fSet == nullptr)
        return;
    guarded(
        [&] {
            HeaderTableState state;
            const int first = selectedItems().firstIndex();
            // With nothing chosen the row is stored as 0 at the lowest, and the id is filled in
            // only when a header stands behind the row.
            state.selectedRow = std::max(first, 0);
            if (CArticleHeader* header = headerForRow(first))
                state.selectedID = fSource.idOfHeader(header);
            state.viewIndex = 2;
            state.viewMode = 1;
            // The position goes into the slot with the same number as viewIndex above. It is the
            // top of the visible area in the grid's own coordinates, as visibleRect() gives it.
            state.scrollPositions[2] = fListView->visibleRect().top();
            fSource.saveTableState(fSet, state);
        },
        "The gallery's state could not be kept");
}

void ImageGalleryController::selectionDidChange()
{
    // Reloads and restored choices pass here too and are not the user's.
    if (fReloading)
        return;
    // Only a choice of one image fetches; picking a range or everything starts no downloads.
    const kit::IndexSet items = selectedItems();
    if (items.count() != 1)
        return;
    // Choosing one image fetches it, unless the program works offline.
    if (fDefaults.objectForKey(QStringLiteral("GlobalOffline")).toBool())
        return;
    guarded(
        [&] {
            if (fSource.imageList() != nullptr && fSource.itemCount() > 0)
                fSource.imageSelected(items.firstIndex());
        },
        "Fetching the chosen image failed");
}

// ---- commands on the selected images ----

namespace {

constexpr int kStatusDownloading = 4;
constexpr int kAlertStopAndDelete = 82;
constexpr int kAlertImageClearWarning = 86;
constexpr int kDeleteButtonText = 2;

std::string GalleryAlertText(int list, int number)
{
    // A missing text becomes an empty string, since a std::string may not be made from a null
    // pointer.
    const char* text = GetAlertCFString(list, number);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

void ImageGalleryController::markSelections(int code)
{
    if (!showing())
        return;
    bool changed = false;
    guarded(
        [&] {
            for (CArticleHeader* header : selectedHeadersForArchive()) {
                const int state = fSource.headerState(header);
                // next starts as the present state, and a code whose test fails leaves it so; such
                // a header is skipped below. Code 3, for example, turns a queued 1 into 0 and an
                // expired 7 into 6, but leaves a header alone while it downloads.
                int next = state;
                if (code == 0 && (state == 0 || state == 6))
                    next = 2;
                else if (code == 1 && state >= 2 && state <= 4)
                    next = 0;
                else if (code == 2 && state <= 2)
                    next = 1;
                else if (code == 3 && fSource.headerStatus(header) != kStatusDownloading && (state == 7 || state == 1))
                    next = state == 7 ? 6 : 0;
                // Queuing a header that is already queued is still sent on, although its state
                // stays 1: a queue change also restarts the progress of its collection.
                if (next == state && !(code == 2 && state == 1))
                    continue;
                // Codes 2 and 3 are the ones that put a header into the queue or take it out, and
                // the last argument tells the source so.
                fSource.setHeaderState(header, next, code >= 2);
                changed = true;
            }
        },
        "Marking the images failed");
    if (changed)
        reloadGrid();
}

void ImageGalleryController::flagSelections(int label)
{
    if (!showing())
        return;
    guarded(
        [&] {
            // Labels belong to headers, so choosing one of a header's three images labels all
            // three.
            for (CArticleHeader* header : selectedHeadersForArchive())
                fSource.setHeaderLabel(header, label);
        },
        "Labelling the images failed");
    reloadGrid();
}

QString ImageGalleryController::deleteMenuTitle(int selected)
{
    if (selected <= 0)
        return QString::fromStdString(LocalizedString("Delete"));
    if (selected == 1)
        return QString::fromStdString(LocalizedString("Delete 1 Image"));
    // The number is put in after the translation, so each language can place it where its grammar
    // wants it.
    return QString::fromStdString(LocalizedString("Delete %d Images")).replace(QStringLiteral("%d"),
                                                                                 QString::number(selected));
}

void ImageGalleryController::deleteSelections()
{
    if (!showing())
        return;
    // Decides whether to ask first. Nothing is deleted here: deleteSelectionsNC() does that,
    // either at once or from the answer to the question.
    const kit::IndexSet items = selectedItems();
    if (items.count() == 0)
        return;
    bool warnAll = false;
    bool downloading = false;
    guarded(
        [&] {
            const int total = fSource.itemCount();
            // fAltHeld, when set, answers in place of the keyboard.
            const bool alt = fAltHeld ? fAltHeld() : UEventUtils::OptionKeyIsDown();
            // Asks when the whole list is chosen: 12 of 12 images ask, 11 of 12 do not, and
            // neither does a list of one. Holding the key or a switched-off WarnDeleteAll setting
            // skips this question, but not the one about running downloads.
            warnAll = static_cast<int>(items.count()) == total && total != 1 && !alt &&
                      fDefaults.objectForKey(QStringLiteral("WarnDeleteAll")).toBool();
            // The headers are looked through only while a connection is working, and one
            // downloading header is enough to ask.
            if (fSource.activeConnections() > 0)
                for (CArticleHeader* header : selectedHeadersForArchive())
                    if (fSource.headerStatus(header) == kStatusDownloading) {
                        downloading = true;
                        break;
                    }
        },
        "Checking the images to delete failed");
    if (!warnAll && !downloading)
        return deleteSelectionsNC();
    // When both reasons hold, the question about the running download wins. It comes without the
    // box that stops further questions, because that box switches off only the warning about
    // deleting everything.
    const int number = downloading ? kAlertStopAndDelete : kAlertImageClearWarning;
    kit::AlertRequest request;
    request.message = GalleryAlertText(kAlertMessageList, number);
    request.informative = GalleryAlertText(kAlertExplanationList, number);
    request.buttons = {GalleryAlertText(kAlertButtonList, kDeleteButtonText),
                       LocalizedString("Cancel", kAlertsStringTable)};
    if (warnAll && !downloading) {
        request.suppressionKey = "WarnDeleteAll";
        request.suppressionTitle = LocalizedString("Do not ask for confirmation again");
    }
    // The answer comes after this method has returned, and the gallery may be gone by then; the
    // guarded pointer is null in that case.
    QPointer<ImageGalleryController> self(this);
    kit::Services::alerts().beginSheet(window(), request, [self](const kit::AlertAnswer& answer) {
        if (!self)
            return;
        // The box is honoured whichever button was pressed. The deletion itself reads the
        // selection afresh, so what goes is what is chosen when the answer arrives.
        if (answer.suppressed)
            self->fDefaults.setObjectForKey(QStringLiteral("WarnDeleteAll"), false);
        if (answer.button == kit::kAlertFirstButtonReturn)
            self->deleteSelectionsNC();
    });
}

void ImageGalleryController::deleteSelectionsNC()
{
    if (!showing())
        return;
    // The items first: deleting changes the positions.
    std::vector<std::pair<CArticleHeader*, QString>> doomed;
    // Kept per image and not per header, so one of a header's images can go alone: two chosen
    // images of one header make two entries with different paths. A placeholder gets an empty
    // path, since the picture it shows is not the header's own file.
    guarded([&] {
        selectedItems().forEach([&](int row) {
            const GalleryItem item = fSource.itemAt(row, false);
            if (item.header != nullptr)
                doomed.emplace_back(item.header, item.placeholder ? QString() : item.path);
        });
    });
    if (doomed.empty())
        return;
    guarded(
        [&] {
            for (const auto& [header, path] : doomed)
                fSource.deleteItem(header, path);
        },
        "Deleting the images failed");
    // The set is counted once for the whole batch, and before the reload.
    guarded([&] { fSource.afterDelete(fSet); }, "Counting the set after deleting images failed");
    reloadGrid();
}

// The common test of the commands. A set that is still loading has fSet but no image list, so they
// all do nothing then.
bool ImageGalleryController::showing() const { return fSet != nullptr && fSource.imageList() != nullptr; }

int ImageGalleryController::contextTarget() const
{
    if (!showing())
        return -1;
    const kit::IndexSet items = selectedItems();
    if (items.count() == 0)
        return -1;
    // With rows 3, 8 and 9 chosen, a right-click on 8 gives 8. If the row clicked last is not
    // among the chosen, as after a new choice with the left button, the first chosen row, 3, is
    // used.
    return items.contains(fRightClickIndex) ? fRightClickIndex : items.firstIndex();
}

void ImageGalleryController::copySelections()
{
    const int target = contextTarget();
    if (target < 0)
        return;
    // Stays null when there is no downloaded file or the decode refuses it, and the clipboard then
    // keeps what it had. The edge passed below is the largest side that Decode() accepts, so
    // FitSize() leaves the image at its own size: 4000 × 3000 is copied as that.
    QImage image;
    guarded(
        [&] {
            const GalleryItem item = fSource.itemAt(target, false);
            if (item.placeholder || GalleryCellIsInteractive(item.state) || item.path.isEmpty())
                return;
            // A thumbnail-sized decode is no copy: the file is read whole, but
            // only a raster image within the size bound.
            image = GalleryThumbnails::Decode(item.path, GalleryThumbnails::kMaxSide);
        },
        "Copying the image failed");
    if (!image.isNull())
        QApplication::clipboard()->setImage(image);
}

std::vector<CArticleHeader*> ImageGalleryController::selectedHeadersForArchive(
    const std::vector<CArticleHeader*>* items)
{
    if (items != nullptr)
        return *items;
    return selectedHeadersForItems(nullptr);
}

void ImageGalleryController::resetSelected()
{
    if (!showing())
        return;
    bool reset = false;
    guarded(
        [&] {
            // A header being downloaded now is left as it is; the others are reset one by one, and
            // the set is brought up to date once at the end.
            for (CArticleHeader* header : selectedHeadersForArchive())
                if (fSource.headerStatus(header) != kStatusDownloading) {
                    fSource.resetHeader(header);
                    reset = true;
                }
            if (reset)
                fSource.afterReset(fSet);
        },
        "Downloading the images again failed");
    // A repaint is enough here: the grid keeps its rows, and with them the selection.
    if (reset)
        fGrid->viewport()->update();
}

void ImageGalleryController::openFile()
{
    if (!showing())
        return;
    std::vector<QString> paths;
    guarded([&] {
        selectedItems().forEach([&](int row) {
            const GalleryItem item = fSource.itemAt(row, false);
            if (!item.placeholder && !GalleryCellIsInteractive(item.state) && !item.path.isEmpty())
                paths.push_back(item.path);
        });
    });
    // Files that have gone are only noted while the others open, so the user gets one alert
    // however many are missing.
    bool missing = false;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isFile()) {
            missing = true;
            continue;
        }
        OpenDownloadedFile(window(), path.toStdString());
    }
    if (missing)
        AlertDownloadedFileGone(window());
}

void ImageGalleryController::revealFile()
{
    // Reveals a single file, the one the menu was opened on, where openFile() takes all chosen
    // images.
    const int target = contextTarget();
    if (target < 0)
        return;
    // If the item cannot be read this stays as made, with an empty path, and the test below ends
    // the command.
    GalleryItem item;
    guarded([&] { item = fSource.itemAt(target, false); });
    if (item.placeholder || GalleryCellIsInteractive(item.state) || item.path.isEmpty())
        return;
    if (!QFileInfo(item.path).isFile()) {
        AlertDownloadedFileGone(window());
        return;
    }
    Workspace::shared().reveal(item.path);
}

// ---- background loading ----

void ImageGalleryController::beginProgress(const QString& text)
{
    // A subject-made text is one plain line.
    fProgressText->setTextFormat(Qt::PlainText);
    fProgressText->setText(GalleryTitleText(text));
    fProgressText->show();
    // The constructor stores a ProgressArrows in this field, which is what the cast here and in
    // endProgress() relies on.
    static_cast<ProgressArrows*>(fProgressArrows)->startAnimation();
    fProgressArrows->show();
}

void ImageGalleryController::endProgress()
{
    static_cast<ProgressArrows*>(fProgressArrows)->stopAnimation();
    fProgressArrows->hide();
    fProgressText->hide();
}

// ---- moving ----

void ImageGalleryController::saveSelectionsTo()
{
    // Tested before the dialog, so no folder is asked for when there is nothing to move.
    if (!showing() || selectedItems().count() == 0)
        return;
    kit::FolderQuestion question;
    question.prompt = LocalizedString("Choose folder");
    question.canCreateFolders = true;
    const std::optional<std::string> folder = kit::Dialogs::shared().chooseFolder(window(), question);
    // No folder, or an empty one, means that nothing is moved.
    if (folder && !folder->empty())
        moveSelectionsToFolder(QString::fromStdString(*folder));
}

void ImageGalleryController::moveSelectionsToFolder(const QString& folder)
{
    if (!showing() || folder.isEmpty())
        return;
    // Moving works on headers: one chosen image takes the header's other downloaded files along
    // with it.
    const std::vector<CArticleHeader*> headers = selectedHeadersForArchive();
    if (headers.empty())
        return;
    guarded(
        [&] {
            for (CArticleHeader* header : headers)
                fSource.moveFiles(header, folder);
        },
        "Moving the images failed");
    guarded([&] { fSource.afterDelete(fSet); }, "Counting the set after moving images failed");
    reloadGrid();
}

// ---- cached images ----

bool ImageGalleryController::hasCachedSelections()
{
    if (!showing() || selectedItems().count() == 0)
        return false;
    CachedHeaderItems items(fSource.fileTasks(), selectedHeadersForArchive());
    return AnyCachedItem(fSource.fileTasks(), fSet, items);
}

void ImageGalleryController::saveCachedSelections()
{
    if (!showing() || selectedItems().count() == 0)
        return;
    CachedHeaderItems items(fSource.fileTasks(), selectedHeadersForArchive());
    // Any change to the cells needs a reload, but a plain reloadGrid() would clear the choice, and
    // downloadMissingCachedSelections() does nothing without one.
    const CachedSaveResult result = SaveCachedItems(fSource.fileTasks(), fSet, items, window(), this,
                                                    [this] { downloadMissingCachedSelections(); });
    // The question about missing files acts on the same choice.
    if (result.changed || result.missing > 0)
        reloadKeepingSelection();
}

void ImageGalleryController::downloadMissingCachedSelections()
{
    if (!showing() || selectedItems().count() == 0)
        return;
    CachedHeaderItems items(fSource.fileTasks(), selectedHeadersForArchive());
    if (!DownloadMissingCachedItems(fSource.fileTasks(), fSet, items).empty())
        reloadKeepingSelection();
}

void ImageGalleryController::reloadKeepingSelection()
{
    // Copied before the reload clears it, and put back by row number. This fits only when the
    // reload leaves the items in their places; where the list itself changes, saveSelections() and
    // restoreSelections() go through the headers. The flag keeps a single row from being fetched
    // again.
    const kit::IndexSet items = selectedItems();
    reloadGrid();
    fReloading = true;
    selectItems(items);
    fReloading = false;
}

// ---- menus ----

namespace {

constexpr const char* kGalleryOpen = "openInFinder:";
constexpr const char* kGalleryReveal = "showInFinder:";
constexpr const char* kGalleryCopy = "copySelections:";
constexpr const char* kGalleryCopyKey = "copy:";
constexpr const char* kGalleryMove = "saveSelectionsTo:";
constexpr const char* kGalleryDelete = "deleteSelection:";
constexpr const char* kGalleryDeleteKey = "delete:";
constexpr const char* kGallerySave = "saveDocument:";
constexpr const char* kGalleryCentre = "centerSelectionInVisibleArea:";
constexpr const char* kGalleryPaste = "paste:";
constexpr const char* kGalleryCut = "cut:";
constexpr const char* kGalleryAgain = "downloadSelectedAgain:";
constexpr const char* kGalleryExport = "exportnzb:";

}  // namespace

bool ImageGalleryController::respondsTo(const std::string& selector) const
{
    // The two selectors missing here, for downloading again and for the NZB export, are not the
    // gallery's own: its menu passes them to fWindowCommands.
    for (const char* own : {kGalleryOpen, kGalleryReveal, kGalleryCopy, kGalleryCopyKey, kGalleryMove, kGalleryDelete,
                            kGalleryDeleteKey, kGallerySave, kGalleryCentre, kGalleryPaste, kGalleryCut})
        if (selector == own)
            return true;
    return false;
}

bool ImageGalleryController::perform(const std::string& selector, const kit::Sender&)
{
    // The answer tells whether the selector belongs to the gallery, not whether anything was done:
    // a command without a choice also answers true.
    if (!respondsTo(selector))
        return false;
    if (selector == kGalleryOpen)
        openFile();
    else if (selector == kGalleryReveal)
        revealFile();
    else if (selector == kGalleryCopy || selector == kGalleryCopyKey)
        copySelections();
    else if (selector == kGalleryMove)
        saveSelectionsTo();
    else if (selector == kGalleryDelete || selector == kGalleryDeleteKey)
        deleteSelections();
    else if (selector == kGallerySave)
        saveCachedSelections();
    // Centring does nothing in a grid; paste and cut are never enabled.
    return true;
}

bool ImageGalleryController::validateMenuItem(const std::string& selector, const kit::Sender&)
{
    // Tells which menu entries are enabled. Selectors that no test below names are allowed, so a
    // new command that needs a choice must get its own test here.
    const kit::IndexSet items = selectedItems();
    if (selector == kGalleryCentre || selector == kGalleryAgain || selector == kGalleryExport)
        return items.count() > 0;
    if (selector == kGallerySave)
        return hasCachedSelections();
    if (selector == kGalleryPaste || selector == kGalleryCut)
        return false;
    if (selector == kGalleryDelete || selector == kGalleryDeleteKey)
        return showing() && items.count() > 0;
    if (selector == kGalleryOpen || selector == kGalleryReveal || selector == kGalleryMove || selector == kGalleryCopy ||
        selector == kGalleryCopyKey) {
        // The first chosen image must be downloaded.
        bool downloaded = false;
        // With an empty choice there is no header and the entry stays disabled. Later rows are not
        // looked at: openFile() leaves out those that are not downloaded.
        guarded([&] {
            if (CArticleHeader* header = headerForRow(items.firstIndex()))
                downloaded = fSource.headerContent(header) > 2;
        });
        return downloaded;
    }
    return true;
}

QString ImageGalleryController::menuItemTitle(const std::string& selector)
{
    // An empty answer means that the entry keeps the title its menu gave it; only the delete entry
    // counts the chosen images in its title.
    if (selector == kGalleryDelete || selector == kGalleryDeleteKey)
        return deleteMenuTitle(static_cast<int>(selectedItems().count()));
    return {};
}

QMenu* ImageGalleryController::newContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName("ImageGalleryContextMenu");
    QPointer<ImageGalleryController> self(this);
    const auto add = [&](const char* selector, const QString& title) {
        const std::string action(selector);
        const QString shown = menuItemTitle(action);
        QAction* item = menu->addAction(shown.isEmpty() ? title : shown);
        item->setData(QString::fromLatin1(selector));
        // Decides where the entry goes. Entries that are not the gallery's own need
        // fWindowCommands, and they too pass validateMenuItem() first, so without a choice they
        // are disabled.
        const bool own = respondsTo(action);
        item->setEnabled((own || fWindowCommands != nullptr) && validateMenuItem(action, kit::Sender::none()));
        // The lambda copies the selector and the flag, because the locals of this helper are gone
        // when the entry is chosen. fWindowCommands is tested again at that time, as it may have
        // changed since the menu was built.
        QObject::connect(item, &QAction::triggered, this, [self, action, own] {
            if (!self)
                return;
            if (own)
                self->perform(action, kit::Sender::none());
            else if (self->fWindowCommands != nullptr)
                self->fWindowCommands->tryToPerform(action, kit::Sender::none());
        });
    };
    add(kGalleryOpen, tr("Open"));
    add(kGalleryReveal, tr("Show in File Manager"));
    add(kGalleryCopy, tr("Copy Image"));
    add(kGalleryMove, tr("Move to Folder..."));
    menu->addSeparator();
    add(kGallerySave, tr("Save Cached Images"));
    add(kGalleryAgain, tr("Download Again"));
    add(kGalleryExport, tr("Export NZB..."));
    menu->addSeparator();
    add(kGalleryDelete, tr("Delete"));
    return menu;
}

// ---- thumbnails ----

void ImageGalleryController::keepThumbnailsOnScreen()
{
    // This runs before each paint, so the search for visible rows is left out when nothing waits.
    if (fThumbnails->queuedCount() == 0)
        return;
    // With rows 8 to 23 on screen, a queued request that only row 4 asked for is dropped, while
    // one shared by rows 4 and 9 stays for row 9. Without a visible row the whole queue goes.
    const int first = fListView->firstVisibleRow();
    const int last = fListView->lastVisibleRow();
    if (first < 0 || last < first)
        fThumbnails->dropQueued();
    else
        fThumbnails->keepQueuedWithin(first, last);
}

void ImageGalleryController::thumbnailReady(const std::vector<int>& items)
{
    // The rows were noted when the cells asked, so they are checked against the present count. The
    // thumbnail is in the cache before this is called, and the repaint finds it there; for a
    // failed file it finds the failure and keeps the placeholder.
    const int rows = fModel->rowCount({});
    const QRect visible = fGrid->viewport()->rect();
    for (const int item : items) {
        if (item < 0 || item >= rows)
            continue;
        // Cells scrolled out of view are skipped: they will ask the cache themselves when they are
        // painted again.
        const QRect cell = fGrid->visualRect(fModel->index(item));
        if (cell.intersects(visible))
            fGrid->viewport()->update(cell);
    }
}

// ---- the mouse over images to fetch ----

QRect ImageGalleryController::trackingRect(int item) const
{
    if (item < 0 || item >= fModel->rowCount({}))
        return {};
    // If the item cannot be read, its default state is not interactive, and the cell does not
    // react to the mouse.
    GalleryItem shown;
    guarded([&] { shown = fSource.itemAt(item, false); });
    if (!GalleryCellIsInteractive(shown.state))
        return {};
    // A cell to fetch shows the placeholder: its frame is the image's.
    const QRect frame = fGrid->visualRect(fModel->index(item));
    return GalleryImageFrame(GalleryContainerFrame(frame, fFilenames), QSize(4, 3));
}

void ImageGalleryController::trackMouse(const QPoint& point)
{
    int over = -1;
    if (showing()) {
        // Being over the cell is not enough: the point must also lie in the image's frame, and the
        // image must be one to fetch.
        const QModelIndex index = fGrid->indexAt(point);
        if (index.isValid() && trackingRect(index.row()).contains(point))
            over = index.row();
    }
    // Most mouse moves stay within one cell and end here without a repaint.
    if (over == fHoverItem)
        return;
    // The new row is stored before the repaints are asked for, since the painter reads fHoverItem
    // to choose the badge. Both cells are redrawn: the old one to lose its dark badge and the new
    // one to get it.
    const int was = std::exchange(fHoverItem, over);
    for (const int item : {was, over})
        if (item >= 0 && item < fModel->rowCount({}))
            fGrid->viewport()->update(fGrid->visualRect(fModel->index(item)));
}

}  // namespace varn::ui::gallery
