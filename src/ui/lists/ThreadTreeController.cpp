/*
 * Joins a tree view inside a scroll area to the entries it draws and to the services that act on
 * reader and list. Entries and services are borrowed, and showArticle does nothing until both are
 * set. Showing an article runs from the entry's look through the reader and the list selection
 * back to the view.
 */
#include "ui/lists/ThreadTreeController.h"

#include "ui/lists/ThreadTreeView.h"

namespace varn::ui {

ThreadTreeController::ThreadTreeController() : fScrollView(new QScrollArea), fView(new ThreadTreeView)
{
    fScrollView->setWidgetResizable(false);
    fScrollView->setBackgroundRole(QPalette::Base);
    fScrollView->setWidget(fView.data());
    fView->setController(this);
}

ThreadTreeController::~ThreadTreeController()
{
    delete fScrollView.data();   // and the view in it, unless a window deleted them
}

void ThreadTreeController::setEntries(const ThreadTreeEntries* entries)
{
    fEntries = entries;
    fView->setEntries(entries);
}

void ThreadTreeController::setThread(Entry entry)
{
    fView->setThread(entry);
}

void ThreadTreeController::rebuild()
{
    fView->rebuild();
}

void ThreadTreeController::messageSetChanging()
{
    fView->reset(true);
    // Entries and services stay set; without a set, opening or closing the window records nothing.
    fMessageSet = nullptr;
    fReader = nullptr;
}

void ThreadTreeController::messageSetCleared()
{
    fView->reset(true);
}

void ThreadTreeController::userDisplayedThreadTreeWindow()
{
    if (fMessageSet && fServices)
        fServices->setTreeShown(true);
}

void ThreadTreeController::userClosedThreadTreeWindow()
{
    if (fMessageSet && fServices)
        fServices->setTreeShown(false);
}

bool ThreadTreeController::showArticle(Entry entry, bool allowMarking)
{
    if (!entry || !fEntries || !fServices)
        return false;
    const ThreadTreeEntries::Look look = fEntries->look(entry);
    if (!look.hasHeader || look.expired())
        return false;
    // Answers false even when the queued mark was toggled, since the reader was not touched.
    if (!fServices->autoDownloadEnabled() && !look.bodyPresent) {
        if (allowMarking) {
            fServices->toggleQueued(entry);
            fView->refreshEntry(entry);
        }
        return false;
    }
    if (!fServices->showInReader(entry))
        return false;
    // Runs only once the reader has accepted the entry, so a refusal leaves selection and current
    // mark alone.
    fServices->selectInList(entry);
    // The reader now shows the entry: the current mark follows it.
    fView->setThread(entry);
    return true;
}

ThreadTreeController::Entry ThreadTreeController::currentEntry() const
{
    return fView->currentEntry();
}

void ThreadTreeController::scrollToCurrentEntry()
{
    // Margins count from the node's centre: a 100 by 20 node asks for 54 and 14, the whole node
    // plus about 4 pixels around.
    if (const ThreadTreeNode* node = fView->currentNode())
        fScrollView->ensureVisible(node->frame.center().x(), node->frame.center().y(), node->frame.width() / 2 + 4,
                                   node->frame.height() / 2 + 4);
}

}  // namespace varn::ui
