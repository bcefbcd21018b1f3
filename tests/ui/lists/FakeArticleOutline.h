// A small article list for the outline's tests: threads of articles (each
// article its own header), shown as threads (roots with their replies as
// children) or flat.  Items are FakeArticle pointers; roots are the
// threads' first articles.
#pragma once

#include "ui/lists/ThreadTableView.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace varn::ui::listsfakes {

// Supplies an outline with made-up threads and series through the ArticleOutlineSource interface.
// addThread() and addSeries() create the articles, which the deque owns, while roots and order
// hold plain pointers into it for the threaded and the flat view. The queries work from those two
// vectors and viewIndex, where 2 means flat. Expanding and collapsing write back to the root's
// stored state and to log, so a test can check both what the outline asked for and what it
// reported.
struct FakeArticle {
    std::string subject;
    std::string author;
    int thread = 0;          // index of its thread
    int depth = 0;
    std::int8_t readState = 2;
    // Every reply is a direct child here, however deep: depth affects only the subject row, not
    // the tree.
    std::vector<FakeArticle*> replies;   // on roots: every reply of the thread in list order
    FakeArticle* root = nullptr;
    // Answers itemExpanded() and rootCollapsed(), and is updated by the expand and collapse
    // reports.
    bool storedExpanded = false;         // the model's state (roots)
    bool openedWhileReading = false;     // runtime flag (roots)
    std::optional<QColor> label;
    bool series = false;                 // a series row of the files view (no header)
    std::map<std::string, QString> images;   // image names by column
};

class FakeArticleOutline final : public ArticleOutlineSource {
public:
    // 2 lists the articles flat; any other value shows threads, and only 0 passes on the reply
    // depth.
    int viewIndex = 0;
    // A deque keeps its elements in place when it grows at the end. A vector would move them and
    // leave the pointers in roots, order, replies and root dangling.
    std::deque<FakeArticle> articles;
    std::vector<FakeArticle*> roots;
    std::vector<FakeArticle*> order;   // list order (1-based index = position + 1)
    std::vector<std::string> log;

    // Adds a thread: a root and replies (depths given).
    FakeArticle* addThread(const std::string& subject, const std::vector<int>& replyDepths, bool expanded = false)
    {
        FakeArticle& root = articles.emplace_back();
        root.subject = subject;
        root.author = "Author " + std::to_string(roots.size());
        // Taken before the root is pushed, so the first thread gets index 0, matching its position
        // in roots.
        root.thread = static_cast<int>(roots.size());
        root.root = &root;
        root.storedExpanded = expanded;
        roots.push_back(&root);
        order.push_back(&root);
        // Depths {1, 2, 1} give three replies in that order, all in root.replies and all after the
        // root in order.
        for (int depth : replyDepths) {
            FakeArticle& reply = articles.emplace_back();
            reply.subject = "Re: " + subject;
            reply.author = root.author;
            reply.thread = root.thread;
            reply.depth = depth;
            reply.root = &root;
            root.replies.push_back(&reply);
            order.push_back(&reply);
        }
        return &root;
    }

    // Adds a series of files (the files view): a row without header and
    // its files.
    FakeArticle* addSeries(const std::string& name, int files, bool expanded = false)
    {
        // Starts as an ordinary thread whose files are replies of depth 1, then drops the root
        // from the list order. A first series of two files leaves list indexes 1 and 2 to the
        // files.
        FakeArticle* root = addThread(name, std::vector<int>(static_cast<std::size_t>(files), 1), expanded);
        root->series = true;
        order.erase(std::find(order.begin(), order.end(), root));   // a series row is no header of the list
        // Replaces the "Re: " subjects, counting from 1: "name file 1", "name file 2".
        for (std::size_t i = 0; i < root->replies.size(); ++i)
            root->replies[i]->subject = name + " file " + std::to_string(i + 1);
        return root;
    }

    // The interface hands out const pointers, but the articles in the deque are not const, so
    // casting back to change them is valid. A null item stays null, and callers must check before
    // using it.
    static FakeArticle* article(Item item) { return const_cast<FakeArticle*>(static_cast<const FakeArticle*>(item)); }

    int numberOfChildrenOfItem(Item item) const override
    {
        // A null item stands for the invisible top level: all listed articles when flat, otherwise
        // the threads.
        if (!item)
            return viewIndex == 2 ? static_cast<int>(order.size()) : static_cast<int>(roots.size());
        // Only a root has children, and only in the threaded views; a reply gives 0 even if a
        // deeper one follows it.
        return viewIndex == 2 || article(item)->root != item ? 0 : static_cast<int>(article(item)->replies.size());
    }
    Item child(int index, Item item) const override
    {
        if (!item)
            return viewIndex == 2 ? order[std::size_t(index)] : roots[std::size_t(index)];
        // The index is not checked, so it must be below numberOfChildrenOfItem() for the same
        // item.
        return article(item)->replies[std::size_t(index)];
    }
    bool isItemExpandable(Item item) const override
    {
        // A root without replies is not expandable, so it gets no way to open an empty thread.
        return viewIndex != 2 && item && article(item)->root == item && !article(item)->replies.empty();
    }
    bool itemExpanded(Item item) const override { return article(item)->storedExpanded; }
    void itemDidExpand(Item item) override
    {
        article(item)->storedExpanded = true;
        log.push_back("didExpand " + article(item)->subject);
    }
    void itemDidCollapse(Item item) override
    {
        article(item)->storedExpanded = false;
        log.push_back("didCollapse " + article(item)->subject);
    }
    // A series row has no header of its own; any other item is its own header, as both are the
    // same pointer.
    Header headerOfItem(Item item) const override { return item && article(item)->series ? nullptr : item; }
    Root rootOfItem(Item item) const override { return item ? article(item)->root : nullptr; }
    std::int64_t rootIndexOfItem(Item item) const override { return item ? article(item)->thread : -1; }
    SubjectRow subjectRowOfItem(Item item) const override
    {
        const FakeArticle* a = article(item);
        SubjectRow row;
        row.hasHeader = true;
        row.subject = a->subject;
        row.readState = a->readState;
        row.contentState = 3;
        row.hasThreadEntry = true;
        // Views other than 0 show replies without indentation.
        row.depth = viewIndex == 0 ? a->depth : 0;
        // The parent subject is the root's even for a reply of depth 2, since the direct parent is
        // not stored.
        if (a->depth > 0)
            row.parentSubject = a->root->subject;
        row.isDisplayRoot = a->root == a;
        // Counts the replies without the root: a thread of four articles gives 3.
        row.threadCount = a->root == a ? static_cast<int>(a->replies.size()) : 0;
        row.backgroundColor = a->label;
        return row;
    }
    QString textOfItem(Item item, const std::string& column) const override
    {
        if (column == "Author")
            return QString::fromStdString(article(item)->author);
        if (column == "Date")
            return "2026-12-15";
        return {};
    }
    QString imageNameOfItem(Item item, const std::string& column, bool highlighted) const override
    {
        const auto& images = article(item)->images;
        const auto found = images.find(column);
        if (found == images.end())
            return {};
        // The highlighted variant is named by a suffix: "flag" becomes "flag_s". A column without
        // an entry gave an empty name above.
        return highlighted ? found->second + "_s" : found->second;
    }
    Root rootOfHeader(Header header) const override { return article(header)->root; }
    // Gives the 1-based position in the list, or 0 for a header that is not in it, such as a
    // series root.
    std::int64_t indexOfHeader(Header header) const override
    {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == header)
                return static_cast<std::int64_t>(i) + 1;
        return 0;
    }
    std::int64_t headerCount() const override { return static_cast<std::int64_t>(order.size()); }
    Header headerAtIndex(std::int64_t index) const override
    {
        // Undoes indexOfHeader(): index 1 is order[0], while 0 and anything above the count give
        // null.
        return index >= 1 && index <= headerCount() ? order[std::size_t(index - 1)] : nullptr;
    }
    Header firstHeaderOfItem(Item item) const override
    {
        const FakeArticle* a = article(item);
        // A series row stands for its first file, or for nothing if it has no files; other items
        // stand for themselves.
        return a->series ? (a->replies.empty() ? nullptr : a->replies.front()) : item;
    }
    Item itemOfRoot(Root root) const override { return root; }
    bool rootCollapsed(Root root) const override { return !article(root)->storedExpanded; }
    bool openedWhileReading(Root root) const override { return article(root)->openedWhileReading; }
    void setOpenedWhileReading(Root root, bool opened) override { article(root)->openedWhileReading = opened; }
};

}  // namespace varn::ui::listsfakes
