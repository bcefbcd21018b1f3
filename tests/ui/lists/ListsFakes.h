// Doubles of the article lists' tests: a thread of entries the thread tree
// draws, the reader's paging, and the services of the thread tree.
#pragma once

#include "ui/lists/ArticleReader.h"
#include "ui/lists/ThreadTreeController.h"
#include "ui/lists/ThreadTreeEntries.h"

#include <deque>
#include <vector>

namespace varn::ui::listsfakes {

// A thread built by hand: entries are pointers to FakeThread::Node.
class FakeThread final : public ThreadTreeEntries {
public:
    // A null parent marks a root, and children keep the order in which they were added. The height
    // is the longest chain of replies below the node, 0 for a leaf; add() keeps it current, so
    // tests should link nodes through add() and not by hand. showable is what
    // FakeTreeServices::showInReader() goes by.
    struct Node {
        Node* parent = nullptr;
        std::vector<Node*> children;
        Look look;
        bool showable = true;
        int height = 0;
    };

    // Creates the root at once, so a thread always has at least one entry.
    FakeThread() { root(); }

    Node* root() { return fNodes.empty() ? add(nullptr) : &fNodes.front(); }
    // Appends the node, links it under its parent and then corrects the heights above it. The
    // pointer returned stays valid as the thread grows, so a test can keep it and change the
    // node's look later.
    Node* add(Node* parent)
    {
        // Growing a deque at its end leaves the existing elements where they are. The parent and
        // child pointers, and the entries handed out, rely on that; a vector would move the nodes.
        Node& node = fNodes.emplace_back();
        node.look.hasHeader = true;
        node.look.readState = 2;
        node.look.bodyPresent = true;
        node.parent = parent;
        if (parent)
            parent->children.push_back(&node);
        // Climbs from the parent, taking the tallest child plus 1 at each step. A reply under the
        // end of a chain root, a, b makes their heights 3, 2 and 1.
        for (Node* up = parent; up; up = up->parent) {
            int h = 0;
            for (Node* c : up->children)
                h = std::max(h, c->height + 1);
            // An unchanged height cannot change anything further up, so the climb ends: a second
            // child without replies under a root of height 2 leaves it at 2.
            if (h == up->height)
                break;
            up->height = h;
        }
        return &node;
    }
    // A chain of depth replies under parent; answers the deepest.
    Node* chain(Node* parent, int depth)
    {
        // With a depth of 0 nothing is added and the answer is the parent itself.
        Node* at = parent;
        for (int i = 0; i < depth; ++i)
            at = add(at);
        return at;
    }

    Entry rootOf(Entry entry) const override
    {
        const Node* n = node(entry);
        while (n->parent)
            n = n->parent;
        return n;
    }
    Entry parentOf(Entry entry) const override { return node(entry)->parent; }
    int childCount(Entry entry) const override { return static_cast<int>(node(entry)->children.size()); }
    Entry childAt(Entry entry, int index) const override
    {
        const Node* n = node(entry);
        // An index outside the children answers null instead of reading past the vector.
        return index >= 0 && index < static_cast<int>(n->children.size()) ? n->children[std::size_t(index)] : nullptr;
    }
    int childIndex(Entry entry) const override
    {
        const Node* n = node(entry);
        // A root has no siblings to be counted among, so its index is -1.
        if (!n->parent)
            return -1;
        const auto& siblings = n->parent->children;
        return static_cast<int>(std::find(siblings.begin(), siblings.end(), n) - siblings.begin());
    }
    int subtreeHeight(Entry entry) const override { return node(entry)->height; }
    Look look(Entry entry) const override { return node(entry)->look; }

    static const Node* node(Entry entry) { return static_cast<const Node*>(entry); }
    // Dropping the const is allowed because the nodes in the deque are not const objects. The cast
    // is unchecked: an entry must come from a FakeThread.
    static Node* mutableNode(Entry entry) { return const_cast<Node*>(node(entry)); }

private:
    std::deque<Node> fNodes;
};

// Acts as the tree's services and records the calls, so that a test can compare which entries were
// passed and in what order.
class FakeTreeServices final : public ThreadTreeController::Services {
public:
    bool autoDownload = true;
    std::vector<ThreadTreeEntries::Entry> shown;
    std::vector<ThreadTreeEntries::Entry> selected;
    std::vector<ThreadTreeEntries::Entry> toggled;
    std::vector<bool> treeShown;

    bool autoDownloadEnabled() const override { return autoDownload; }
    void toggleQueued(ThreadTreeEntries::Entry entry) override
    {
        toggled.push_back(entry);
        auto& look = FakeThread::mutableNode(entry)->look;
        // State 1 goes to 0 and any other state to 1. A node fresh from add() has state 2, so two
        // calls take it to 1 and then 0, not back to 2.
        look.readState = look.readState == 1 ? 0 : 1;
    }
    bool showInReader(ThreadTreeEntries::Entry entry) override
    {
        // A refused entry is not recorded, so shown holds only the entries that were accepted.
        if (!FakeThread::node(entry)->showable)
            return false;
        shown.push_back(entry);
        return true;
    }
    void selectInList(ThreadTreeEntries::Entry entry) override { selected.push_back(entry); }
    void setTreeShown(bool value) override { treeShown.push_back(value); }
};

// Models paging with two counters: each page moves one from one side to the other, so their sum
// stays the same. From 2 down and 0 up, one page down leaves 1 and 1.
class FakeReader final : public ArticleReader {
public:
    bool showing = true;
    int pagesLeftDown = 0;   // how many more pages down it can scroll
    int pagesLeftUp = 0;
    int pagedDown = 0, pagedUp = 0;

    bool isShowingArticle() const override { return showing; }
    bool canScrollDown() const override { return pagesLeftDown > 0; }
    bool canScrollUp() const override { return pagesLeftUp > 0; }
    void scrollPageDown() override
    {
        // There is no lower bound here, so the caller has to ask canScrollDown() first; paging
        // past the end would leave a negative count.
        --pagesLeftDown;
        ++pagesLeftUp;
        ++pagedDown;
    }
    void scrollPageUp() override
    {
        --pagesLeftUp;
        ++pagesLeftDown;
        ++pagedUp;
    }
};

}  // namespace varn::ui::listsfakes

#include "ui/lists/ArticleListController.h"
#include "ui/lists/ThreadFilterController.h"

namespace varn::ui::listsfakes {

// The article list's controller as the filter bar and the outline see it.
class FakeListController : public ArticleListController {
public:
    struct Restriction {
        RestrictTag restriction;
        SearchTag searchTag;
        std::optional<QString> text;
        // Lets a test compare a recorded call with an expected one in a single check. A text that
        // is absent and one that is empty count as different.
        bool operator==(const Restriction&) const = default;
    };
    int viewIndex = 0;
    std::int64_t count = 0;
    std::vector<Restriction> restrictions;
    std::vector<int> statusClicks;
    int deletes = 0, doubleClicks = 0, advances = 0;
    bool advanceAnswer = true;
    std::vector<std::string> subjects;   // for type-select, by row
    ArticleReader* theReader = nullptr;
    std::vector<const void*> selectedWithExpansion;

    int getViewIndex() const override { return viewIndex; }
    bool hasCurrentList() const override { return true; }
    void restrictDisplay(RestrictTag restriction, SearchTag searchTag, const std::optional<QString>& text,
                         bool) override
    {
        // The fourth argument is not recorded, so tests cannot check it here.
        restrictions.push_back({restriction, searchTag, text});
    }
    std::int64_t displayedArticleCount() const override { return count; }
    void deleteSelections() override { ++deletes; }
    void mimicDoubleClick() override { ++doubleClicks; }
    bool advanceFocus() override
    {
        ++advances;
        return advanceAnswer;
    }
    // Answers the first row whose subject starts with the text, ignoring case: with the subjects
    // Alpha, beta and Bet, "be" gives 1.
    int findMatchForString(const std::string& text) const override
    {
        // Empty text would match the first row, so it is turned away. The limit counts bytes, not
        // characters: 30 pass, 31 do not.
        if (text.empty() || text.size() > 30)
            return -1;
        for (std::size_t row = 0; row < subjects.size(); ++row)
            if (QString::fromStdString(subjects[row]).startsWith(QString::fromStdString(text), Qt::CaseInsensitive))
                return static_cast<int>(row);
        return -1;
    }
    void statusClickedForRow(int row) override { statusClicks.push_back(row); }
    void selectHeaderWithExpansion(const void* header) override { selectedWithExpansion.push_back(header); }
    ArticleReader* reader() const override { return theReader; }
};

// All calls go into one log, so a test can check their order across the methods, such as a record
// before a restore.
class FakeStateKeeper final : public ListStateKeeper {
public:
    std::vector<std::string> log;
    bool records = true;
    bool recordState(int action) override
    {
        log.push_back("record " + std::to_string(action));
        // The call is logged before the answer is given, so an attempt also shows up when records
        // is false.
        return records;
    }
    void setRestoreFocus(bool restore) override { log.push_back(restore ? "focus on" : "focus off"); }
    void restoreState() override { log.push_back("restore"); }
};

}  // namespace varn::ui::listsfakes
