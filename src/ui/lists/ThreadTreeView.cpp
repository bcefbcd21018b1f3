/*
 * Turns a thread of opaque entries into a flat list of framed nodes, paints them, and turns clicks
 * and keys into requests to show another article. setThread chooses between moving the current
 * mark and a full layOut, which fills fNodes; fNodeOfEntry and fCurrent hold positions in that
 * vector. Hit testing needs just the frames, while painting asks fEntries for each look at drawing
 * time, so a changed state needs a repaint and no new layout. Navigation follows the entries
 * rather than the frames, and the controller may refuse an article. Entries and controller are
 * borrowed and must be set before a thread can appear.
 */
#include "ui/lists/ThreadTreeView.h"

#include "ui/lists/ArticleReader.h"
#include "ui/lists/ThreadTreeController.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

namespace varn::ui {

namespace {

// The level runs from 0 for black to 1 for white.
QColor DeviceGrey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

const QColor kConnectorColor = DeviceGrey(0.87);
const QColor kPlaceholderColor = DeviceGrey(0.73);
const QColor kRootFill = QColor::fromRgbF(0.92f, 0.92f, 0.94f);

// The badges drawn inside a node's figure.
void DrawUnreadBadge(QPainter& painter, const QRectF& r)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 110, 220));
    // drawNode passes a 16-pixel square, which gives a dot 16 * 0.45 = 7.2 pixels wide.
    const double d = r.width() * 0.45;
    painter.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}

// A curve runs from the lower right to a tip at (0.3, 0.4) of the square, where two short strokes
// form the arrowhead.
void DrawRepliedBadge(QPainter& painter, const QRectF& r)
{
    painter.setPen(QPen(QColor(120, 60, 160), 1.5));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.7);
    path.quadTo(r.left() + r.width() * 0.7, r.top() + r.height() * 0.35, r.left() + r.width() * 0.3,
                r.top() + r.height() * 0.4);
    painter.drawPath(path);
    painter.drawLine(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.4),
                     QPointF(r.left() + r.width() * 0.45, r.top() + r.height() * 0.25));
    painter.drawLine(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.4),
                     QPointF(r.left() + r.width() * 0.45, r.top() + r.height() * 0.55));
}

void DrawQueuedBadge(QPainter& painter, const QRectF& r)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 150, 60));
    // With y growing downwards, the third point makes the triangle point down.
    const QPointF points[3] = {QPointF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.35),
                               QPointF(r.left() + r.width() * 0.75, r.top() + r.height() * 0.35),
                               QPointF(r.center().x(), r.top() + r.height() * 0.75)};
    painter.drawPolygon(points, 3);
}

}  // namespace

ThreadTreeView::ThreadTreeView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt then skips erasing the background, so paintEvent has to fill the whole dirty rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ThreadTreeView::~ThreadTreeView() = default;

const ThreadTreeNode* ThreadTreeView::currentNode() const
{
    // The pointer leads into fNodes and holds only until the next layout or deleteNodes; -1 stands
    // for no current node.
    return fCurrent >= 0 ? &fNodes[static_cast<std::size_t>(fCurrent)] : nullptr;
}

ThreadTreeView::Entry ThreadTreeView::currentEntry() const
{
    const ThreadTreeNode* node = currentNode();
    return node ? node->entry : nullptr;
}

const ThreadTreeNode* ThreadTreeView::nodeForEntry(Entry entry) const
{
    auto found = fNodeOfEntry.find(entry);
    return found == fNodeOfEntry.end() ? nullptr : &fNodes[static_cast<std::size_t>(found->second)];
}

// Drops the nodes together with the map and fCurrent, because both hold positions in fNodes and
// would otherwise point past its end. The root and the tree size stay as they are.
void ThreadTreeView::deleteNodes()
{
    fNodes.clear();
    fNodes.shrink_to_fit();
    fNodeOfEntry.clear();
    fCurrent = -1;
}

// Without clearThread the root is kept while the nodes go; setThread sees the empty node list and
// lays the same thread out again instead of only moving the mark.
void ThreadTreeView::reset(bool clearThread)
{
    fCurrent = -1;
    deleteNodes();
    update();
    if (clearThread)
        setThread(nullptr);
}

void ThreadTreeView::setThread(Entry entry)
{
    if (!entry || !fEntries || !fController || !fController->messageSet()) {
        fRoot = nullptr;
        deleteNodes();
        fTreeSize = QSize();
        sizeToTree();
        update();
        return;
    }
    Entry root = fEntries->rootOf(entry);
    // Same thread, so the frames still hold. Scrolling only when the mark moved leaves the user's
    // scroll position alone when the same article is set again.
    if (root == fRoot && !fNodes.empty()) {
        const int previous = fCurrent;
        makeCurrent(entry);
        if (fCurrent != previous)
            fController->scrollToCurrentEntry();
        return;
    }
    fRoot = root;
    // Scrolling comes after the layout, which sets the current node and resizes the widget.
    layOut(entry);
    fController->scrollToCurrentEntry();
    update();
}

void ThreadTreeView::rebuild()
{
    Entry current = currentEntry();
    if (!current)
        return;
    // Forgetting the root makes setThread take the full layout path; with the root unchanged it
    // would only move the mark.
    fRoot = nullptr;
    setThread(current);
}

// Keeps at most one node flagged as current, in step with fCurrent, and repaints the old and the
// new frame. An entry outside the laid out thread leaves no current node.
void ThreadTreeView::makeCurrent(Entry entry)
{
    if (fCurrent >= 0) {
        fNodes[static_cast<std::size_t>(fCurrent)].current = false;
        update(fNodes[static_cast<std::size_t>(fCurrent)].frame);
    }
    auto found = fNodeOfEntry.find(entry);
    fCurrent = found == fNodeOfEntry.end() ? -1 : found->second;
    if (fCurrent >= 0) {
        fNodes[static_cast<std::size_t>(fCurrent)].current = true;
        update(fNodes[static_cast<std::size_t>(fCurrent)].frame);
    }
}

// Places every entry of the thread: an entry in column d whose row is r
// takes the frame from its column's first free row down to r, and its
// children follow in column d + 1, each subtree starting at the lowest row
// where every column it needs is free.  An explicit stack stands in for
// recursion, so the depth of a thread costs heap, not stack.
void ThreadTreeView::layOut(Entry current)
{
    deleteNodes();
    if (!fRoot)
        return;
    const int rootHeight = std::max(0, fEntries->subtreeHeight(fRoot));
    // Sized from the root's height, counting from zero; freeRow grows it if a thread proves deeper
    // than its reported height.
    std::vector<int> nextFree(static_cast<std::size_t>(rootHeight) + 2, 0);
    auto freeRow = [&](int column) -> int& {
        if (column >= static_cast<int>(nextFree.size()))
            nextFree.resize(static_cast<std::size_t>(column) + 1, 0);
        return nextFree[static_cast<std::size_t>(column)];
    };
    // Columns beyond the deepest one placed so far are still free from row
    // 0, so a subtree's columns are read only up to it: a deep chain costs
    // one look per reply, not one per column below it.
    int deepestPlaced = -1;
    int width = 0, height = 0;

    struct Frame {
        Entry entry;
        int column;
        int row;        // the row the next child starts from
        int nextChild;
        int childCount;
    };
    std::vector<Frame> stack;

    auto place = [&](Entry entry, int column, int row, bool firstChild, bool lastChild) {
        int& free = freeRow(column);
        ThreadTreeNode node;
        node.entry = entry;
        // The frame runs from the column's first free row to the entry's row. With free 1 and row
        // 2 in column 1 it starts at x 40, y 32 and is 24 * 1 + 24 = 48 high.
        node.frame = QRect(kColumnWidth * column + kMargin, kRowHeight * free + kMargin, kColumnWidth,
                           kRowHeight * (row - free) + kRowHeight);
        node.isRoot = column == 0;
        node.firstChild = firstChild;
        node.lastChild = lastChild;
        // Positions are stored rather than pointers because fNodes moves its nodes as it grows.
        fNodeOfEntry.emplace(entry, static_cast<int>(fNodes.size()));
        fNodes.push_back(node);
        free = row + 1;
        deepestPlaced = std::max(deepestPlaced, column);
        // The last frame's far edge plus a margin: 8 + 32 + 8 = 48 across and 8 + 24 + 8 = 40 down
        // for a lone root.
        width = std::max(width, kColumnWidth * column + 48);
        height = std::max(height, kRowHeight * row + 40);
        stack.push_back(Frame{entry, column, row, 0, fEntries->childCount(entry)});
    };

    place(fRoot, 0, 0, false, false);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextChild >= top.childCount) {
            stack.pop_back();
            continue;
        }
        const int index = top.nextChild++;
        Entry child = fEntries->childAt(top.entry, index);
        if (!child || fNodeOfEntry.count(child))
            continue;   // a missing or repeated entry is not drawn twice
        const int childHeight = std::max(0, fEntries->subtreeHeight(child));
        int row = top.row;
        // Say the root has children A and B, A has C and D, and B has E. C and D fill rows 0 and 1
        // of column 2. B has height 1, so columns 1 and 2 are read: their free rows are 1 and 2,
        // and B goes to row 2, with E beside it on the same row.
        const int lastColumn = std::min(top.column + 1 + childHeight, deepestPlaced);
        for (int column = top.column + 1; column <= lastColumn; ++column)
            row = std::max(row, freeRow(column));
        // Written before place pushes a frame, since that push can leave top dangling.
        top.row = row;
        const int column = top.column + 1;
        const bool last = index == top.childCount - 1;
        place(child, column, row, index == 0, last);   // may move the stack
    }
    fTreeSize = QSize(width, height);
    makeCurrent(current);
    sizeToTree();
}

// Never smaller than the parent widget, so the white background also covers the area around a
// small tree: a 112 x 88 tree in a 320 x 200 parent gives 320 x 200.
void ThreadTreeView::sizeToTree()
{
    QSize size = fTreeSize;
    if (QWidget* host = parentWidget())
        size = size.expandedTo(host->size());
    if (size != this->size())
        resize(size);
}

void ThreadTreeView::refreshEntry(Entry entry)
{
    if (const ThreadTreeNode* node = nodeForEntry(entry))
        update(node->frame);
}

// Tests the whole frame, not the figure, so a click on a connector also finds its node.
const ThreadTreeNode* ThreadTreeView::nodeAtPoint(const QPoint& point) const
{
    for (const ThreadTreeNode& node : fNodes)
        if (node.frame.contains(point))
            return &node;
    return nullptr;
}

QColor ThreadTreeView::outlineColor(const ThreadTreeEntries::Look& look, bool current)
{
    // The order is the precedence: an own post that has expired stays red, and a label shows only
    // on an article that is neither.
    if (look.ownPost)
        return QColor::fromRgbF(0.9f, 0.0f, 0.0f);
    if (look.expired())
        return DeviceGrey(0.73);
    if (look.labelColor && look.labelColor->isValid())
        return *look.labelColor;
    return current ? DeviceGrey(0.12) : DeviceGrey(0.6);
}

void ThreadTreeView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, Qt::white);
    if (!fEntries)
        return;
    // A node's connectors stay inside its own frame, so repainting one frame is enough to redraw
    // one node.
    for (const ThreadTreeNode& node : fNodes)
        if (node.frame.intersects(dirty))
            drawNode(painter, node);
}

void ThreadTreeView::drawNode(QPainter& painter, const ThreadTreeNode& node) const
{
    if (!node.entry)
        return;
    const QRect& f = node.frame;
    const int x = f.x(), y = f.y(), h = f.height();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!node.isRoot) {
        painter.setPen(QPen(kConnectorColor, 4, Qt::SolidLine, Qt::FlatCap));
        // The figure starts 19 above the frame's bottom and is 18 high, so y + h - 10 is its
        // middle; x + 12 ends the line just left of it.
        const int yL = y + h - 10, xA = x + 12, xB = x + 6;
        if (node.firstChild) {
            painter.drawLine(xA, yL, x, yL);
        } else {
            // A later sibling gets an elbow up to its frame's top. Its frame begins where the
            // previous sibling's ends, so the vertical pieces join even across skipped rows.
            painter.drawLine(xA, yL, xB, yL);
            painter.drawLine(xB, yL, xB, y);
        }
        if (!node.lastChild)
            painter.drawLine(xB, yL, xB, y + h);
    }
    const QRect figure = node.figureRect();
    const QRectF square(figure);
    const ThreadTreeEntries::Look look = fEntries->look(node.entry);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Placeholders and deleted articles get just a thin grey circle, with no fill, badge or
    // current mark.
    if (!look.hasHeader || look.deleted()) {
        painter.setPen(QPen(kPlaceholderColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    const QColor outline = outlineColor(look, node.current);
    QPainterPath shape;
    // The pen is 2 wide and straddles the path, so insetting by 1 keeps the stroke within the
    // 18-pixel square.
    const QRectF inner = square.adjusted(1, 1, -1, -1);
    if (look.bodyPresent)
        shape.addRoundedRect(inner, 4, 4);
    else
        shape.addEllipse(inner);
    if (node.isRoot || look.originalPoster)
        painter.fillPath(shape, kRootFill);
    painter.strokePath(shape, QPen(outline, 2));
    const QRectF badge = square.adjusted(1, 1, -1, -1);
    // An unread article without its body shows no dot; its round shape already sets it apart.
    if (look.readState == 0 && look.bodyPresent)
        DrawUnreadBadge(painter, badge);
    else if (look.readState == 3)
        DrawRepliedBadge(painter, badge);
    else if (look.readState == 1)
        DrawQueuedBadge(painter, badge);
}

void ThreadTreeView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const ThreadTreeNode* node = nodeAtPoint(event->position().toPoint());
    if (!node)
        return;
    // Copied first because node points into fNodes, which a new layout would replace.
    Entry entry = node->entry;
    makeCurrent(entry);
    if (entry && fController && !fController->showArticle(entry, true))
        refreshEntry(entry);
}

int ThreadTreeView::directionForKey(int key)
{
    switch (key) {
    case Qt::Key_Up: return kUp;
    case Qt::Key_Down: return kDown;
    case Qt::Key_Left: return kLeft;
    case Qt::Key_Right: return kRight;
    default: break;
    }
    // Digit 5 comes back as kNone, which is not 0, so keyPressEvent consumes the key and navigate
    // does nothing.
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    return 0;
}

void ThreadTreeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && fController) {
        if (PageReaderForSpace(fController->reader(), event->modifiers() & Qt::ShiftModifier))
            return;
        // When the reader did not take the Space, the base class ignores the event and Qt offers
        // it to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    if (int direction = directionForKey(event->key())) {
        navigate(direction);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Answers false for a null or refused entry, which lets navigate go on to the next candidate. It
// does not move the mark itself.
bool ThreadTreeView::show(Entry entry)
{
    return entry && fController && fController->showArticle(entry, false);
}

void ThreadTreeView::navigate(int direction)
{
    Entry current = currentEntry();
    if (!fRoot || !current || !fEntries || direction == kNone || direction < 1 || direction > 9)
        return;
    if (fEntries->childCount(fRoot) == 0)
        return;
    const ThreadTreeEntries& e = *fEntries;
    // An index before the first or past the last child gives null from childAt, which is what ends
    // the sibling loops below.
    auto sibling = [&](Entry entry, int offset) -> Entry {
        Entry parent = e.parentOf(entry);
        return parent ? e.childAt(parent, e.childIndex(entry) + offset) : nullptr;
    };
    auto isFirstChild = [&](Entry entry) { return e.parentOf(entry) && e.childIndex(entry) == 0; };
    // Tries entry's later siblings in order; answers whether one was shown.
    auto tryLaterSiblings = [&](Entry entry) {
        for (Entry s = sibling(entry, 1); s; s = sibling(s, 1))
            if (show(s))
                return true;
        return false;
    };

    switch (direction) {
    case kLeft:
        // A first child sits on its parent's row, so Left climbs only while that holds. In the
        // layout example, Left goes from E to B, and from B nowhere.
        for (Entry at = current; isFirstChild(at); at = e.parentOf(at))
            if (show(e.parentOf(at)))
                return;
        return;
    case kRight:
        for (Entry at = e.childAt(current, 0); at; at = e.childAt(at, 0))
            if (show(at))
                return;
        return;
    case kUp:
        for (Entry at = sibling(current, -1); at; at = sibling(at, -1))
            if (show(at))
                return;
        return;
    case kDown:
        for (Entry at = sibling(current, 1); at; at = sibling(at, 1))
            if (show(at))
                return;
        return;
    case kUpLeft: {
        // While first holds, the ancestors lie straight to the left and are passed over, but their
        // earlier siblings are tried. From D this gives A, its parent; from E it skips B and gives
        // A, B's earlier sibling.
        bool first = isFirstChild(current);
        for (Entry a = e.parentOf(current); a; a = e.parentOf(a)) {
            if (!first && show(a))
                return;
            for (Entry s = sibling(a, -1); s; s = sibling(s, -1))
                if (show(s))
                    return;
            first = first && isFirstChild(a);
        }
        return;
    }
    case kUpRight:
        // Offers the first child of each earlier sibling, nearest first: from B that is C.
        for (Entry s = sibling(current, -1); s; s = sibling(s, -1))
            if (Entry child = e.childAt(s, 0); child && show(child))
                return;
        return;
    case kDownLeft: {
        const int k = std::max(0, e.childIndex(current));
        for (Entry a = e.parentOf(current); a; a = e.parentOf(a)) {
            Entry p = e.parentOf(a);
            if (!p)
                break;
            // From a first child, each ancestor's later siblings are tried, nearest ancestor
            // first: C leads to B.
            if (k == 0) {
                if (tryLaterSiblings(a))
                    return;
            } else if (Entry c = e.childAt(p, e.childIndex(a) + k + 1)) {
                if (tryLaterSiblings(c))
                    return;
            }
        }
        return;
    }
    case kDownRight: {
        // The current entry's own first child lies to the right, not below, so it is passed over
        // while its later siblings count: A leads to D. If D is refused, the walk moves on to B,
        // whose first child E is now allowed.
        bool selfAllowed = false;
        for (Entry x = current; x;) {
            int round = 0;
            for (Entry y = e.childAt(x, 0); y; y = e.childAt(y, 0), ++round) {
                if ((selfAllowed || round > 0) && show(y))
                    return;
                if (tryLaterSiblings(y))
                    return;
            }
            Entry parent = e.parentOf(x);
            if (!parent || e.childCount(parent) <= 1 || e.childIndex(x) >= e.childCount(parent) - 1)
                return;
            x = sibling(x, 1);
            selfAllowed = true;
        }
        return;
    }
    default:
        return;
    }
}

}  // namespace varn::ui
