/*
 * Carries out the update executor's orders on the program's live objects. An order goes to the set
 * or header passed in, to the set list, to the shared network manager or to the error log. Set and
 * header pointers are used without a null test, so the caller must check what findSet returns
 * before passing it on. Orders to the set list do nothing while there is no list. The download
 * orders also take a SetKind, which should be the answer kindOf gave for the same set, because it
 * decides which class the set is treated as.
 */
#include "ui/browser/EngineUpdateModel.h"

#include "app/engine/UNotify.h"
#include "bodies/CDraftObject.h"
#include "foundation/LString.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderTypes.h"
#include "network/NetworkManager.h"
#include "sets/CErrorSet.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNZBSet.h"
#include "sets/CNewsSet.h"
#include "sets/StandardBoxes.h"

#include <filesystem>

namespace varn::ui::browser {

namespace {

// Runs operation on the set as the NZB set or subscription it is.
template <typename Operation>
void WithKind(CMessageSet* set, SetKind kind, Operation operation)
{
    // The operation is a generic lambda that is compiled once for CNZBSet and once for CNewsSet,
    // so both classes must have each method it calls, with fitting arguments. Any other kind, or a
    // set whose class does not fit the kind, runs nothing, and the caller is not told.
    if (kind == SetKind::kNZB) {
        if (auto* nzb = dynamic_cast<CNZBSet*>(set))
            operation(*nzb);
    } else if (kind == SetKind::kNews) {
        if (auto* news = dynamic_cast<CNewsSet*>(set))
            operation(*news);
    }
}

NetworkManager& Network() { return NetworkManager::sharedNetworkManager(); }

}  // namespace

bool EngineUpdateModel::hasSetList() { return gMessageSets != nullptr; }

CMessageSet* EngineUpdateModel::findSet(std::int32_t setID)
{
    // The ID may belong to an entry that is not a CMessageSet, and the cast turns that into null.
    // A null result can therefore mean no list, no such ID or the wrong class of set.
    return gMessageSets != nullptr ? dynamic_cast<CMessageSet*>(gMessageSets->GetSetByID(setID)) : nullptr;
}

CMessageSet* EngineUpdateModel::outbox() { return COutgoingSet::sOutbox; }
CMessageSet* EngineUpdateModel::sentBox() { return CSentSet::sSentBox; }

SetKind EngineUpdateModel::kindOf(CMessageSet* set)
{
    // The type number and the object's class must agree. A set that reports kSetTypeNZB but is not
    // a CNZBSet gives kMismatch, which WithKind passes over, so no method is called on the wrong
    // class.
    switch (set->GetSetType()) {
    case kSetTypeNZB: return dynamic_cast<CNZBSet*>(set) != nullptr ? SetKind::kNZB : SetKind::kMismatch;
    case kSetTypeSubscription: return dynamic_cast<CNewsSet*>(set) != nullptr ? SetKind::kNews : SetKind::kMismatch;
    default: return SetKind::kOther;
    }
}

bool EngineUpdateModel::isLoaded(CMessageSet* set) { return set->IsLoaded(); }
// An OSErr thrown by OpenSet is not caught here and reaches the caller.
void EngineUpdateModel::openSet(CMessageSet* set) { set->OpenSet(); }
void EngineUpdateModel::closeSet(CMessageSet* set) { set->CloseSet(); }

CArticleHeader* EngineUpdateModel::findHeader(CMessageSet* set, std::int32_t headerID)
{
    return set->FindHeader(headerID);
}

CFileSet* EngineUpdateModel::findFileSet(CMessageSet* set, std::int32_t fileSetID)
{
    return set->FindFileSet(fileSetID);
}

void EngineUpdateModel::updateView(CMessageSet* set) { set->UpdateView(); }
void EngineUpdateModel::updateViewNoCommit(CMessageSet* set) { set->UpdateViewNoCommit(); }
void EngineUpdateModel::updateViewForDeletions(CMessageSet* set) { set->UpdateViewForDeletions(); }
void EngineUpdateModel::refreshView(CMessageSet* set) { set->RefreshView(); }

void EngineUpdateModel::redrawCounts(CMessageSet* set, bool b0, bool b1, bool b2, bool b3)
{
    set->RedrawCounts(b0, b1, b2, b3);
}

void EngineUpdateModel::updateColumnForArticle(CMessageSet* set, CArticleHeader* header, std::int32_t column)
{
    set->UpdateColumnForArticle(header, column);
}

void EngineUpdateModel::updateColumnForFileSet(CMessageSet* set, CFileSet* collection, std::int32_t column)
{
    set->UpdateColumnForFileSet(collection, column);
}

void EngineUpdateModel::updateHeader(CMessageSet* set, CArticleHeader* header) { set->UpdateHeader(header); }
void EngineUpdateModel::updateFileSet(CMessageSet* set, CFileSet* collection) { set->UpdateFileSet(collection); }
void EngineUpdateModel::syncObjectCount(CMessageSet* set) { set->SyncObjectCount(); }
void EngineUpdateModel::recalculateCounts(CMessageSet* set) { set->RecalculateCounts(); }
void EngineUpdateModel::startProgress(CMessageSet* set) { set->StartProgress(); }
void EngineUpdateModel::logFileAppended(CMessageSet* set) { set->LogFileAppended(); }
void EngineUpdateModel::decrementOpenCount(CMessageSet* set) { set->DecrementOpenCount(); }
void EngineUpdateModel::fileComplete(CMessageSet* set, CArticleHeader* header) { UNotify::FileComplete(set, header); }

// The opener refuses launcher files, scripts and executables.
void EngineUpdateModel::openFile(CArticleHeader* header) { header->OpenFile(); }

std::string EngineUpdateModel::nzbFileOf(CArticleHeader* header)
{
    std::filesystem::path file;
    // An empty string stands for no NZB file, so callers test the text instead of a separate flag.
    return header->GetNZB(file) ? file.string() : std::string();
}

void EngineUpdateModel::removeDraftIfDone(CMessageSet*, CArticleHeader* header)
{
    // The header leads to the article, so the set is not needed and its parameter has no name. The
    // cast leaves alone an article that is not a draft, and RemoveIfDone itself decides whether
    // the draft goes.
    if (auto* draft = dynamic_cast<CDraftObject*>(header->FindArticle()))
        draft->RemoveIfDone();
}

void EngineUpdateModel::commitIfNecessary(CMessageSet* set) { set->CommitIfNecessary(); }

bool EngineUpdateModel::downloadArticleOnThread(CMessageSet* set, SetKind kind, CArticleHeader* header,
                                                int threadIndex)
{
    // The index becomes unsigned, so -1 would arrive as the largest size_t value; callers should
    // pass 0 or more.
    TNNTPThread* thread = Network().nntpThread(static_cast<std::size_t>(threadIndex));
    if (thread == nullptr)
        return false;
    // WithKind runs the lambda before it returns, so capturing the locals by reference is sound
    // here and in the calls below.
    WithKind(set, kind, [&](auto& target) { target.DownloadSelfForArticle(thread, header, false); });
    // True tells that the thread was found. WithKind gives no result, so a kind it passes over
    // also ends here.
    return true;
}

void EngineUpdateModel::downloadFileSet(CMessageSet* set, SetKind kind, CFileSet* collection)
{
    WithKind(set, kind, [&](auto& target) { target.DownloadFileSet(collection, true); });
}

void EngineUpdateModel::downloadSelf(CMessageSet* set, SetKind kind)
{
    WithKind(set, kind, [](auto& target) { target.DownloadSelf(false, false); });
}

void EngineUpdateModel::startRelentlessTimer(CMessageSet* set, SetKind kind)
{
    WithKind(set, kind, [](auto& target) { target.StartRelentlessTimer(); });
}

void EngineUpdateModel::setDownloadingNow(CMessageSet* set, SetKind kind, bool downloading)
{
    WithKind(set, kind, [&](auto& target) { target.SetDownloadingNow(downloading); });
}

void EngineUpdateModel::keepSetOpenForDownloads(CMessageSet* set, SetKind kind, std::uint8_t flag)
{
    // The flag comes as a byte and any non-zero value counts as true, so 1 and 2 act alike.
    // updateGlobalProgressTotals treats its flag in the same way.
    WithKind(set, kind, [&](auto& target) { target.KeepSetOpenForDownloads(flag != 0); });
}

void EngineUpdateModel::refreshSetRow(CMessageSet* set)
{
    // Without a set list there is nothing to redraw, so the order is dropped and not kept for
    // later. The same test guards the list orders that follow, down to updateToolbars.
    if (gMessageSets != nullptr)
        gMessageSets->RefreshObject(set);
}

void EngineUpdateModel::refreshSetColumn(CMessageSet* set, std::int32_t column)
{
    if (gMessageSets != nullptr)
        gMessageSets->RefreshObjectColumn(set, column);
}

void EngineUpdateModel::updateBadge(bool a, bool b)
{
    if (gMessageSets != nullptr)
        gMessageSets->UpdateBadge(a, b);
}

void EngineUpdateModel::updateGlobalProgressTotals(std::uint8_t flag)
{
    if (gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(flag != 0);
}

void EngineUpdateModel::redrawAllCounts()
{
    if (gMessageSets != nullptr)
        gMessageSets->RedrawCounts();
}

void EngineUpdateModel::updateDownloads()
{
    if (gMessageSets != nullptr)
        gMessageSets->UpdateDownloads(true);
}

void EngineUpdateModel::connectionsAllStopped()
{
    if (gMessageSets != nullptr)
        gMessageSets->ConnectionsAllStopped();
}

void EngineUpdateModel::initiateDownload()
{
    if (gMessageSets != nullptr)
        gMessageSets->InitiateDownload();
}

void EngineUpdateModel::updateToolbars()
{
    if (gMessageSets != nullptr)
        gMessageSets->UpdateToolbars();
}

void EngineUpdateModel::updateNetworkProgress() { Network().updateProgress(); }
void EngineUpdateModel::stopAllConnections() { Network().stopAllConnections(); }
void EngineUpdateModel::pauseAllConnections() { Network().pauseAllConnections(nullptr); }
void EngineUpdateModel::resumeAllConnections() { Network().resumeAllConnections(nullptr); }
bool EngineUpdateModel::connectionRunning() { return Network().connectionRunning(); }

// The pointer is read in one atomic step, so a change made on another thread is not seen half
// done. The answer holds for that moment alone.
bool EngineUpdateModel::errorSetExists() { return CErrorSet::sErrorSet.load() != nullptr; }

void EngineUpdateModel::logError(const std::string& text, std::int32_t setID, std::int32_t error)
{
    // A Str255 has room for 255 bytes, so a longer text does not reach the log whole. The object
    // has to live until LogError returns, because TextPtr points into it.
    LStr255 summary(text.c_str());
    // The error is cut to the 16 bits of an OSErr: -43 passes unchanged, while 70000 would be
    // logged as 4464.
    CErrorSet::LogError(0, 0, static_cast<OSErr>(error), summary.TextPtr(), setID, 0, 0, nullptr);
}

void EngineUpdateModel::showErrors(int flag) { CErrorSet::ShowErrors(nullptr, flag != 0); }
void EngineUpdateModel::threadShowError(std::int32_t error) { CErrorSet::ThreadShowError(error); }

}  // namespace varn::ui::browser
