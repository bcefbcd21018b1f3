// The thread tree window: one floating tool window in the program that
// draws the thread of the article being read.  It follows the article of
// the browser window's reader or of the main article window, is rebuilt
// when the shown set's headers change, re-targets itself (or closes) when
// the article view it follows goes away, and closes with Escape.
//
// The rest of the program keeps it current through the class operations
// below (they do nothing while there is no window); nothing is observed.
// Closing with the close button turns the shown set's "thread tree shown"
// property off; Escape and the program's closes leave it.  Main thread.
#pragma once

#include "ui/kit/WindowController.h"
#include "ui/lists/ThreadTreeController.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace varn::ui {

class ArticleReader;

// What the window needs of the program: the thread's entries, the tree's
// services, the readers it can follow and the browser window's state.
class ThreadTreeWindowHost {
public:
    using Entry = ThreadTreeEntries::Entry;
    virtual ~ThreadTreeWindowHost();

    virtual const ThreadTreeEntries* entries() = 0;
    virtual ThreadTreeController::Services* services() = 0;
    // The browser window's reader; none while its article view is hidden.
    virtual ArticleReader* browserReader() = 0;
    // The main article window's reader; none without that window.
    virtual ArticleReader* mainArticleWindowReader() = 0;
    virtual bool mainArticleWindowIsKey() = 0;
    virtual bool browserVisible() = 0;
    // 0 text mode, 1 files mode.
    virtual int browserMode() = 0;
    // The article list's set and first selected header (text mode).
    virtual const void* listSet() = 0;
    virtual const void* firstSelectedHeader() = 0;
    // The files pane's or the gallery's set (files mode).
    virtual const void* filesSet() = 0;
    // A header's thread entry (none for none) and its set.
    virtual Entry entryOfHeader(const void* header) = 0;
    virtual const void* setOfHeader(const void* header) = 0;
};

// The window: a tool window whose Escape key closes it.
class ThreadTreeWindow final : public kit::WindowController {
public:
    explicit ThreadTreeWindow(QWidget* parent = nullptr);
    ~ThreadTreeWindow() override;
    // Called once the window closed; quietly: by Escape or the program.
    std::function<void(bool quietly)> onClosed;
    // Closes without telling the set (Escape and the program's closes).
    void closeQuietly();
    // The controller, deleted with the window.
    void setController(QObject* controller) { fController = controller; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool fQuiet = false;
    QPointer<QObject> fController;
};

class ThreadTreeWindowController final : public QObject {
public:
    using Entry = ThreadTreeEntries::Entry;

    // ---- class operations ----
    // The window's controller, made (with its window, shown in front) when
    // there is none.
    static ThreadTreeWindowController* globalThreadTreeWindowController(ThreadTreeWindowHost& host);
    static ThreadTreeWindowController* getGlobalThreadTreeWindowController() { return sGlobal; }
    // The browser window's show-thread-tree command: shows the window for
    // the shown set and the article read (Algorithm of opening).
    static void showThreadTree(ThreadTreeWindowHost& host);
    // The article list was given a set: with its "thread tree shown"
    // property on the window shows that set's tree, else it closes.
    static void setShownForList(ThreadTreeWindowHost& host, bool show);
    static void rebuildForSet(const void* set);
    static void closeThreadTreeWindow();
    static void messageSetChanging();
    static void messageSetCleared();
    static void userDisplayedThreadTreeWindow();
    // The article view (reader) goes away: the window follows another one
    // or closes.
    static void articleViewGoingAway(ArticleReader* view);
    // Redraws the entry's node (a header's state changed).
    static void refreshEntryIfShown(Entry entry);

    ~ThreadTreeWindowController() override;

    // ---- the window ----
    ThreadTreeWindow* window() const { return fWindow.data(); }
    ThreadTreeController& threadTreeController() { return *fTree; }
    ThreadTreeWindowHost& host() const { return fHost; }

    // Follows an entry of set read in view; without an entry forgets view
    // when it is the one followed.
    void updateForArticle(Entry entry, const void* set, ArticleReader* view);
    void refreshEntry(Entry entry);

private:
    explicit ThreadTreeWindowController(ThreadTreeWindowHost& host);
    void windowClosed(bool quietly);
    // The shown set and the thread of the article read (text mode: the
    // reader's, else the list's first selected one).
    void followShownSet();
    void retarget(ArticleReader* view);

    static ThreadTreeWindowController* sGlobal;

    ThreadTreeWindowHost& fHost;
    QPointer<ThreadTreeWindow> fWindow;
    std::unique_ptr<ThreadTreeController> fTree;
};

}  // namespace varn::ui
