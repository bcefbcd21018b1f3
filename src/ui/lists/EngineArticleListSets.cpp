// The article list's view of the program's sets.
#include "ui/lists/ArticleListSets.h"

#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderMessageSet.h"
#include "network/NetworkManager.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/SetViews.h"
#include "ui/lists/files/EngineFilesPaneSource.h"

namespace varn::ui {

ArticleListSets::~ArticleListSets() = default;

// Defined here so that the header needs no knowledge of SMessageSetOpen. The guard starts without
// a set, and holdOpen() moves this one guard from set to set.
struct EngineArticleListSets::OpenHold {
    SMessageSetOpen guard{nullptr};
};

EngineArticleListSets::EngineArticleListSets(SetBrowser* browser)
    : fBrowser(browser), fOpen(std::make_unique<OpenHold>())
{
}

// Defaulted in this file because destroying the unique_ptr needs the complete OpenHold.
EngineArticleListSets::~EngineArticleListSets() = default;

int EngineArticleListSets::setType(CMessageSet* set) { return set ? set->GetType() : 0; }

bool EngineArticleListSets::isLoading(CMessageSet* set) { return set && set->IsLoading(); }

CArticleHeaderList* EngineArticleListSets::fullList(CMessageSet* set) { return set ? set->GetFullHeadersPtr() : nullptr; }

std::unique_ptr<CArticleHeaderList> EngineArticleListSets::newFilesList(CMessageSet* set)
{
    return set ? set->GetCurrentFileHeadersPtr() : nullptr;
}

bool EngineArticleListSets::takeLoadHandOver(CMessageSet* set)
{
    // The hold is looked for before it is taken, so the result tells the caller whether there was
    // one to release.
    if (!set || !set->GetLoadHandOver())
        return false;
    set->TakeLoadHandOver();
    return true;
}

// The set must not be null. Counts are recalculated first so that the synced count is the new one.
void EngineArticleListSets::recount(CMessageSet* set)
{
    set->RecalculateCounts();
    set->SyncObjectCount();
}

void EngineArticleListSets::attachBrowser(CMessageSet* set, bool attach)
{
    // A set another list took meanwhile stays with it.
    if (set == nullptr)
        return;
    // Attaching replaces whatever browser the set had; detaching happens only while the set still
    // names this one.
    if (attach)
        set->SetBrowserController(fBrowser);
    else if (set->GetBrowserController() == fBrowser)
        set->SetBrowserController(nullptr);
}

void EngineArticleListSets::updateToolbar(CMessageSet* set)
{
    if (set)
        set->UpdateToolbar();
}

void EngineArticleListSets::commitChanges(CMessageSet* set)
{
    if (CArticleHeaderList* full = set ? set->GetFullHeadersPtr() : nullptr)
        full->CommitChanges(false, false, false);
}

void EngineArticleListSets::holdOpen(CMessageSet* set) { fOpen->guard.SetMessageSetWithBackgroundPurge(set); }

void EngineArticleListSets::tableState(CMessageSet* set, HeaderTableState& state)
{
    if (set)
        set->GetTableState(state);
}

void EngineArticleListSets::saveTableState(CMessageSet* set)
{
    // Hands over the window's SetBrowser and not a finished state; its GetTableState() is what can
    // describe the visible table.
    if (set)
        set->SaveTableState(fBrowser);
}

bool EngineArticleListSets::showsThreadTree(CMessageSet* set)
{
    // Both the read and the value must be true, so a set without the property counts as not
    // showing the tree.
    bool shown = false;
    return set && set->getValue(kPropThreadWindow, 'bool', &shown, sizeof shown) && shown;
}

bool EngineArticleListSets::hasDifferentNewsgroups(CMessageSet* set)
{
    // The cast gives null for a null set and for one that is no CNewsSet, and both answer false.
    const auto* news = dynamic_cast<const CNewsSet*>(set);
    return news && news->HasDifferentNewsgroups();
}

bool EngineArticleListSets::hasMultipleAccounts(CMessageSet* set)
{
    const auto* news = dynamic_cast<const CNewsSet*>(set);
    return news && news->HasMultipleAccounts();
}

int EngineArticleListSets::browserListHeight()
{
    return gMessageSets != nullptr ? gMessageSets->GetBrowserListHeightState() : 337;
}

int EngineArticleListSets::activeConnections(CMessageSet* set)
{
    // numConnections() fills both numbers by reference; paused connections are not part of the
    // answer.
    std::int32_t active = 0;
    std::int32_t paused = 0;
    NetworkManager::sharedNetworkManager().numConnections(set, active, paused);
    return active;
}

void EngineArticleListSets::queueChanged(CMessageSet* set, bool queued)
{
    NetworkManager& network = NetworkManager::sharedNetworkManager();
    // The flag is passed inverted: queueing hands over false, unqueueing true. The global totals
    // below are updated even without a set or a running connection.
    if (set && network.connectionRunning())
        network.updateDownloadListForSet(set, !queued);
    if (gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

void EngineArticleListSets::resetHeader(CArticleHeader* header)
{
    ResetHeaderToDownloadAgain(header);
    // The header must not be null, but it may belong to no file set, and then there is no
    // collection progress to restart.
    if (CFileSet* collection = header->GetFileSet())
        collection->ResetProgress();
}

void EngineArticleListSets::afterReset(CMessageSet* set)
{
    if (set)
        RecountAfterQueueChange(set);
}

void EngineArticleListSets::deleteHeader(CArticleHeaderList* list, std::int64_t index)
{
    // Indexes start at 1: with three headers, 1 to 3 are deleted and 0 or 4 is ignored. The range
    // is checked on the 64-bit value, before the cast could narrow it.
    if (list && index >= 1 && index <= list->GetCount())
        list->DeleteArticle(static_cast<ArrayIndexT>(index), true, true, true);
}

void EngineArticleListSets::afterDelete(CMessageSet* set)
{
    if (!set)
        return;
    // Comes before the refresh and the commit, so that the redrawn row and the written counts
    // already leave out the deleted headers.
    recount(set);
    if (gMessageSets != nullptr) {
        gMessageSets->RefreshObject(set);
        gMessageSets->CommitCounts();
    }
}

void EngineArticleListSets::afterGroup(CMessageSet* set)
{
    if (!set)
        return;
    // Recalculates before redrawing so the redraw has current numbers. It does not go through
    // recount(), so the object count is not synced here.
    set->RecalculateCounts();
    set->RedrawCounts(true, true, false, false);
}

}  // namespace varn::ui
