// The thread tree: the thread of the article being read drawn as small
// nodes on a grid, each reply one column right of its parent and siblings
// stacked downwards.  A node's shape, outline, fill and badge tell whether
// its article is the user's own, expired, labelled, current, downloaded,
// unread, queued or replied to.  Clicking a node, the arrow keys and the
// numeric keypad (1-9 as directions) show another article of the thread.
//
// Layout and navigation walk the thread with explicit stacks and loops,
// never by recursion per reply level, so a chain thousands of replies deep
// lays out and navigates like a wide thread.
#pragma once

#include "ui/lists/ThreadTreeEntries.h"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <unordered_map>
#include <vector>

namespace varn::ui {

class ThreadTreeController;

// One node of the tree: the entry it draws, its frame in the view, and
// where it stands among its siblings (for the connectors).
struct ThreadTreeNode {
    ThreadTreeEntries::Entry entry = nullptr;
    QRect frame;
    bool current = false;
    bool isRoot = false;
    bool firstChild = false;
    bool lastChild = false;
    // The node's figure: an 18 x 18 square at the frame's bottom right.
    QRect figureRect() const { return QRect(frame.x() + 13, frame.y() + frame.height() - 19, 18, 18); }
};

class ThreadTreeView : public QWidget {
public:
    using Entry = ThreadTreeEntries::Entry;

    static constexpr int kColumnWidth = 32;
    static constexpr int kRowHeight = 24;
    static constexpr int kMargin = 8;

    // Directions of the keypad digits.
    enum Direction {
        kDownLeft = 1, kDown = 2, kDownRight = 3, kLeft = 4, kNone = 5,
        kRight = 6, kUpLeft = 7, kUp = 8, kUpRight = 9,
    };

    explicit ThreadTreeView(QWidget* parent = nullptr);
    ~ThreadTreeView() override;

    void setController(ThreadTreeController* controller) { fController = controller; }
    void setEntries(const ThreadTreeEntries* entries) { fEntries = entries; }
    const ThreadTreeEntries* entries() const { return fEntries; }

    // Shows entry's thread with entry current: within the thread shown
    // only the current mark moves; another thread is laid out anew.  None
    // (or no set on the controller) clears the tree.
    void setThread(Entry entry);
    // Lays the thread out again keeping the current article.
    void rebuild();
    // Clears the current node and the nodes; with clearThread also the root.
    void reset(bool clearThread);
    void deleteNodes();

    Entry rootEntry() const { return fRoot; }
    const std::vector<ThreadTreeNode>& nodes() const { return fNodes; }
    const ThreadTreeNode* currentNode() const;
    Entry currentEntry() const;
    const ThreadTreeNode* nodeForEntry(Entry entry) const;
    QSize treeSize() const { return fTreeSize; }

    void refreshEntry(Entry entry);
    // The first node in layout order whose frame holds point; null for none.
    const ThreadTreeNode* nodeAtPoint(const QPoint& point) const;
    // Moves to the neighbour in a direction, showing it through the
    // controller; nothing when no article that way can be shown.
    void navigate(int direction);
    // The direction of a key (arrows as 8, 2, 4, 6; digits as themselves);
    // 0 for other keys.
    static int directionForKey(int key);

    // The node's outline colour: red for the user's own post, grey for an
    // expired article, the label's colour, else near-black when current.
    static QColor outlineColor(const ThreadTreeEntries::Look& look, bool current);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layOut(Entry current);
    void makeCurrent(Entry entry);
    void sizeToTree();
    void drawNode(QPainter& painter, const ThreadTreeNode& node) const;
    bool show(Entry entry);

    ThreadTreeController* fController = nullptr;
    const ThreadTreeEntries* fEntries = nullptr;
    Entry fRoot = nullptr;
    std::vector<ThreadTreeNode> fNodes;
    std::unordered_map<Entry, int> fNodeOfEntry;
    int fCurrent = -1;
    QSize fTreeSize;
};

}  // namespace varn::ui
