// Runs the thread tree view for the thread-tree window: which set and
// reader it follows, showing the article of a node (or, with automatic
// downloading off, toggling the queued mark of an article without body),
// and paging the reader with Space.
#pragma once

#include "ui/lists/ThreadTreeEntries.h"
#include "ui/lists/ThreadTreeView.h"

#include <QPointer>
#include <QScrollArea>

namespace varn::ui {

class ArticleReader;

class ThreadTreeController {
public:
    using Entry = ThreadTreeEntries::Entry;

    // What showing an article needs from the list and the reader.
    class Services {
    public:
        virtual ~Services() = default;
        // Whether selecting an article downloads its body.
        virtual bool autoDownloadEnabled() const = 0;
        // A queued article becomes unread, any other queued; its state
        // column and the set's counts are redrawn.
        virtual void toggleQueued(Entry entry) = 0;
        // Shows the article in the reader (queuing and scheduling its body
        // when missing); false when it cannot be shown.
        virtual bool showInReader(Entry entry) = 0;
        // Selects the article in the article list without refilling the
        // reader.
        virtual void selectInList(Entry entry) = 0;
        // Records in the set whether the window is shown.
        virtual void setTreeShown(bool shown) { (void)shown; }
    };

    ThreadTreeController();
    ~ThreadTreeController();
    ThreadTreeController(const ThreadTreeController&) = delete;
    ThreadTreeController& operator=(const ThreadTreeController&) = delete;

    // The scroll view (owned by the controller until a window takes it).
    QScrollArea* scrollView() const { return fScrollView.data(); }
    ThreadTreeView* threadTreeView() const { return fView.data(); }

    void setEntries(const ThreadTreeEntries* entries);
    void setServices(Services* services) { fServices = services; }
    // The set whose thread is shown (not held open; null: none).
    void setMessageSet(const void* set) { fMessageSet = set; }
    const void* messageSet() const { return fMessageSet; }
    void setReader(ArticleReader* reader) { fReader = reader; }
    ArticleReader* reader() const { return fReader; }

    void setThread(Entry entry);
    void rebuild();
    // The shown set changes: the tree empties and set and reader are forgotten.
    void messageSetChanging();
    // The shown set was cleared: the tree empties.
    void messageSetCleared();
    void userDisplayedThreadTreeWindow();
    void userClosedThreadTreeWindow();

    // Shows entry's article; allowMarking lets an article without body be
    // queued or unqueued while automatic downloading is off.  Answers
    // whether an article was shown.
    bool showArticle(Entry entry, bool allowMarking);
    Entry currentEntry() const;
    void scrollToCurrentEntry();

private:
    QPointer<QScrollArea> fScrollView;
    QPointer<ThreadTreeView> fView;
    const ThreadTreeEntries* fEntries = nullptr;
    Services* fServices = nullptr;
    const void* fMessageSet = nullptr;
    ArticleReader* fReader = nullptr;
};

}  // namespace varn::ui
