/*
 * Runs the one floating thread tree window and decides which reader, set and thread it follows.
 * The static operations act on sGlobal; opening creates the window and its controller together,
 * and an accepted close clears sGlobal before Qt deletes the window later. The controller is a
 * child of its window and is deleted by it, so callers must not delete it or keep the pointer past
 * a close. The host is held by reference and has to outlive the controller.
 */
#include "ui/lists/ThreadTreeWindowController.h"

#include "ui/lists/ArticleReader.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollArea>

namespace varn::ui {

ThreadTreeWindowHost::~ThreadTreeWindowHost() = default;

// ---- the window -----------------------------------------------------------------------

ThreadTreeWindow::ThreadTreeWindow(QWidget* parent) : kit::WindowController(parent)
{
    setWindowFlag(Qt::Tool, true);
    setObjectName(QStringLiteral("ThreadTreeWindow"));
    // An accepted close schedules deletion of the window, and its controller goes with it.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Opaque, on white.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
}

ThreadTreeWindow::~ThreadTreeWindow()
{
    // The controller goes while the window is still whole.
    onClosed = nullptr;
    // Deleting it here also takes it off the window's child list, so QObject does not delete it
    // again. The QPointer is null if the controller went first, and deleting null does nothing.
    delete fController.data();
}

void ThreadTreeWindow::closeQuietly()
{
    // close() delivers closeEvent before it returns, so the flag covers exactly this close.
    // Resetting it matters if the close is refused, as a later click on the close button must not
    // count as quiet. The deletion is deferred, so the member can still be written.
    fQuiet = true;
    close();
    fQuiet = false;
}

void ThreadTreeWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        closeQuietly();
        return;
    }
    kit::WindowController::keyPressEvent(event);
}

void ThreadTreeWindow::closeEvent(QCloseEvent* event)
{
    // The first responder lets go before the window closes.
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    kit::WindowController::closeEvent(event);
    if (event->isAccepted() && onClosed) {
        // Moved out and cleared before the call, so it runs at most once and the callable stays
        // alive while it executes.
        auto closed = std::move(onClosed);
        onClosed = nullptr;
        closed(fQuiet);
    }
}

// ---- the controller -----------------------------------------------------------------------

ThreadTreeWindowController* ThreadTreeWindowController::sGlobal = nullptr;

ThreadTreeWindowController::ThreadTreeWindowController(ThreadTreeWindowHost& host)
    : fHost(host), fTree(std::make_unique<ThreadTreeController>())
{
    auto* window = new ThreadTreeWindow;
    fWindow = window;
    // Ties the controller's life to the window; setController lets the window delete it early, in
    // its own destructor.
    setParent(window);
    window->setController(this);
    window->setWindowTitle(QStringLiteral("Thread Tree"));
    fTree->setEntries(host.entries());
    fTree->setServices(host.services());
    QScrollArea* scroll = fTree->scrollView();
    QPalette white = scroll->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    scroll->setPalette(white);
    scroll->setFrameShape(QFrame::NoFrame);
    window->setCentralWidget(scroll);
    window->resize(320, 200);
    // Captures a bare this, which is why both destructors clear onClosed.
    window->onClosed = [this](bool quietly) { windowClosed(quietly); };
}

ThreadTreeWindowController::~ThreadTreeWindowController()
{
    // Another controller may already be in place, since a closed window is deleted later; only the
    // controller still registered may clear the pointer.
    if (sGlobal == this)
        sGlobal = nullptr;
    if (fWindow)
        fWindow->onClosed = nullptr;
    fTree->setServices(nullptr);
    fTree.reset();
}

// The host is used only when a controller is made; an existing one keeps the host it started with.
ThreadTreeWindowController* ThreadTreeWindowController::globalThreadTreeWindowController(ThreadTreeWindowHost& host)
{
    if (!sGlobal) {
        sGlobal = new ThreadTreeWindowController(host);
        sGlobal->fWindow->showWindow();
    }
    return sGlobal;
}

void ThreadTreeWindowController::windowClosed(bool quietly)
{
    // Runs inside closeEvent, before the deferred deletion, so fTree is still usable.
    if (!quietly)
        fTree->userClosedThreadTreeWindow();
    // The window (and this controller with it) goes once the close is
    // over; the next command makes a new one.
    if (sGlobal == this)
        sGlobal = nullptr;
}

void ThreadTreeWindowController::showThreadTree(ThreadTreeWindowHost& host)
{
    // An open window is only brought forward and keeps the thread it shows.
    if (sGlobal) {
        sGlobal->fWindow->showWindow();
        return;
    }
    ThreadTreeWindowController* controller = globalThreadTreeWindowController(host);
    controller->followShownSet();
}

void ThreadTreeWindowController::setShownForList(ThreadTreeWindowHost& host, bool show)
{
    if (!show) {
        closeThreadTreeWindow();
        return;
    }
    globalThreadTreeWindowController(host)->followShownSet();
}

void ThreadTreeWindowController::followShownSet()
{
    const bool textMode = fHost.browserMode() == 0;
    const void* set = textMode ? fHost.listSet() : fHost.filesSet();
    // The set goes in before the thread, because the view clears its tree when its controller has
    // no set.
    fTree->setMessageSet(set);
    if (!set)
        return;
    const void* header = textMode ? fHost.firstSelectedHeader() : nullptr;
    // An article open in the reader wins over the list's selection. In files mode both are null,
    // so the tree is emptied.
    if (ArticleReader* reader = textMode ? fHost.browserReader() : nullptr; reader && reader->isShowingArticle()) {
        header = reader->shownHeader();
        fTree->setReader(reader);
    }
    fTree->setThread(header ? fHost.entryOfHeader(header) : nullptr);
    fWindow->showWindow();
}

void ThreadTreeWindowController::rebuildForSet(const void* set)
{
    // Headers changed in some other set leave the tree alone.
    if (sGlobal && set && sGlobal->fTree->messageSet() == set)
        sGlobal->fTree->rebuild();
}

void ThreadTreeWindowController::closeThreadTreeWindow()
{
    // If the close is accepted, windowClosed has already cleared sGlobal when this returns.
    if (sGlobal && sGlobal->fWindow)
        sGlobal->fWindow->closeQuietly();
}

void ThreadTreeWindowController::messageSetChanging()
{
    if (sGlobal)
        sGlobal->fTree->messageSetChanging();
}

void ThreadTreeWindowController::messageSetCleared()
{
    if (sGlobal)
        sGlobal->fTree->messageSetCleared();
}

void ThreadTreeWindowController::userDisplayedThreadTreeWindow()
{
    if (sGlobal)
        sGlobal->fTree->userDisplayedThreadTreeWindow();
}

void ThreadTreeWindowController::articleViewGoingAway(ArticleReader* view)
{
    if (sGlobal && view)
        sGlobal->retarget(view);
}

void ThreadTreeWindowController::refreshEntryIfShown(Entry entry)
{
    if (sGlobal && entry)
        sGlobal->refreshEntry(entry);
}

void ThreadTreeWindowController::updateForArticle(Entry entry, const void* set, ArticleReader* view)
{
    if (!entry) {
        // Another view losing its article must not detach the reader being followed.
        if (view == fTree->reader())
            fTree->setReader(nullptr);
        return;
    }
    fTree->setMessageSet(set);
    fTree->setReader(view);
    // Skipping the entry already current avoids needless work when the same article is reported
    // again.
    if (entry != fTree->currentEntry())
        fTree->setThread(entry);
}

void ThreadTreeWindowController::refreshEntry(Entry entry) { fTree->threadTreeView()->refreshEntry(entry); }

void ThreadTreeWindowController::retarget(ArticleReader* view)
{
    if (view != fTree->reader())
        return;
    ArticleReader* browser = fHost.browserReader();
    ArticleReader* main = fHost.mainArticleWindowReader();
    ArticleReader* chosen = nullptr;
    // With the browser's reader absent or going away, the main window's reader is the candidate,
    // unless it is the one leaving.
    if (!browser || browser == view)
        chosen = main && main != view ? main : nullptr;
    else
        chosen = main && fHost.mainArticleWindowIsKey() ? main : browser;
    if (chosen && chosen->isShowingArticle())
        if (const void* header = chosen->shownHeader())
            if (Entry entry = fHost.entryOfHeader(header)) {
                updateForArticle(entry, fHost.setOfHeader(header), chosen);
                return;
            }
    // No reader has a usable article, so the list's selection in text mode comes next. If that has
    // no thread entry, the reader is dropped and the window stays open.
    if (fHost.browserVisible() && fHost.browserMode() == 0) {
        const void* header = fHost.firstSelectedHeader();
        if (Entry entry = header ? fHost.entryOfHeader(header) : nullptr) {
            updateForArticle(entry, fHost.setOfHeader(header), chosen);
            return;
        }
        fTree->setReader(nullptr);
        return;
    }
    // With no text-mode browser to fall back on, the window closes quietly, so the set is not told
    // that the user closed it.
    fWindow->closeQuietly();
}

}  // namespace varn::ui
