// The thread the thread tree draws, as the tree view asks about it: entries
// are opaque handles (the engine's thread-tree entries), and every question
// is about one entry.  EngineThreadTreeEntries answers from the engine's
// thread tree; tests answer from a small fake.
#pragma once

#include <QColor>

#include <cstdint>
#include <optional>

namespace varn::ui {

class ThreadTreeEntries {
public:
    using Entry = const void*;

    // What a node shows of its article.
    struct Look {
        bool hasHeader = false;     // false: a placeholder of the thread
        std::int8_t readState = 0;  // 0 unread, 1 queued, 2 read, 3 replied, 5 deleted, 6-8 expired
        bool bodyPresent = false;   // content state 3 or more
        bool ownPost = false;
        bool originalPoster = false;   // a reply by the thread's first author
        std::optional<QColor> labelColor;
        bool deleted() const { return readState == 5; }
        bool expired() const { return readState >= 6 && readState <= 8; }
    };

    virtual ~ThreadTreeEntries() = default;
    virtual Entry rootOf(Entry entry) const = 0;
    // Null for a root.
    virtual Entry parentOf(Entry entry) const = 0;
    virtual int childCount(Entry entry) const = 0;
    // Null outside 0 .. childCount - 1.
    virtual Entry childAt(Entry entry, int index) const = 0;
    // The position among the parent's children, -1 for a root.
    virtual int childIndex(Entry entry) const = 0;
    // 0 without children, else 1 + the greatest height below.
    virtual int subtreeHeight(Entry entry) const = 0;
    virtual Look look(Entry entry) const = 0;
};

}  // namespace varn::ui
