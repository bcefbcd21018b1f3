// The list side of CArticleHeaderList: construction, child lists, opening
// and closing, adding, finding and removing headers, the pool and the
// forwarding to the trees.  The header file is in CArticleHeaderListFile.cpp.
#include "headers/CArticleHeaderList.h"

#include "foundation/HeldObjects.h"
#include "foundation/LargeBlocks.h"
#include "headers/CArticleHeader.h"
#include "headers/CErrorHeader.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/OpenAddressing.h"
#include "headers/TreeLocks.h"
#include "platform/MainThreadQueue.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace varn {

namespace {

constexpr std::uint32_t kMessageIDBuckets = 1024;
constexpr std::uint32_t kStrippedSubjectBuckets = 256;

// The lists a header leaves while one of its keys changes.
thread_local std::vector<CArticleHeaderList*> tRelinkLists;

// Places the header in the file tree and links it to its entry and
// collection; without a tree it has neither.
void PlaceInFileTree(HeaderFileTree* tree, CArticleHeader* header)
{
    if (tree) {
        tree->PlaceHeader(header);
        return;
    }
    header->SetFileTreeEntry(nullptr);
    header->SetFileSet(nullptr);
}

}  // namespace

HeaderListProgress::~HeaderListProgress() = default;

// ---- construction ------------------------------------------------------------

CArticleHeaderList::CArticleHeaderList(HeaderMessageSet* set, CArticleHeaderList* parent)
    : HeaderListNumber(this),
      fMessageSet(set),
      fMessageIDTable(*this, CArticleHeaderHashTable::Kind::kMessageID, kMessageIDBuckets),
      fStrippedSubjectTable(*this, CArticleHeaderHashTable::Kind::kStrippedSubject, kStrippedSubjectBuckets),
      fParent(parent),
      fPool(std::make_unique<CPooledMemoryMgr>())
{
    if (set)
        SetType(set->GetSetType());
    if (parent) {
        fListType = parent->fListType;
        fUsesMessageIDTable = parent->fUsesMessageIDTable;
        fOpenCount = 1;
        parent->AddChild(this);
        try {
            parent->IncrementOpenCount();
        } catch (...) {
            // A failed open still counts; the guard lowers it again.
        }
        fHoldsParentOpen = true;
        SetIsPrimaryList(false);
    } else {
        HeaderTreeFactory& factory = GetHeaderTreeFactory();
        fThreadTree = factory.MakeThreadTree(*this);
        fFileTree = factory.MakeFileTree(*this);
        fCollections = factory.MakeCollectionList(*this);
    }
}

CArticleHeaderList::~CArticleHeaderList()
{
    StopCommitTimer();
    if (fIsPrimary && fFile.IsOpen()) {
        try {
            PurgeArticles();
        } catch (...) {
            LogCurrentException("Closing header file failed", fFilePath.filename().string());
        }
        fFile.Close();
    }
    // Children that outlive their parent no longer point at it.
    std::vector<CArticleHeaderList*> children;
    {
        SMutexLock lock(fChildListMutex);
        for (ArrayIndexT i = 1; i <= fChildren.GetCount(); ++i)
            children.push_back(fChildren[i]);
        fChildren.RemoveItemsAt(std::uint32_t(fChildren.GetCount()), 1);
    }
    for (CArticleHeaderList* child : children)
        child->DetachFromParent();
    CArticleHeaderList* parent = fParent;
    if (parent)
        parent->RemoveChild(this);
    FreeHashTables(false);
    fThreadTree.reset();
    fFileTree.reset();
    fCollections.reset();
    {
        SMutexLock lock(fPoolMutex);
        fPool.reset();
        ReleaseArenaLocked();
    }
    if (parent && fHoldsParentOpen && parent->GetOpenCount() > 0) {
        try {
            parent->DecrementOpenCount();
        } catch (...) {
            // The parent logs its own failures; this child goes away regardless.
        }
    }
}

CArticleHeaderList* CArticleHeaderList::Root()
{
    CArticleHeaderList* list = this;
    while (list->fParent)
        list = list->fParent;
    return list;
}

const CArticleHeaderList* CArticleHeaderList::Root() const
{
    const CArticleHeaderList* list = this;
    while (list->fParent)
        list = list->fParent;
    return list;
}

void CArticleHeaderList::SetType(std::int16_t setType)
{
    switch (setType) {
    case kSetTypeInbox: fListType = kListTypeIncomingMail; break;
    case kSetTypeArchive: fListType = kListTypeArchive; break;
    case kSetTypeOutgoing: fListType = kListTypeOutgoing; break;
    case kSetTypeSent: fListType = kListTypeSent; break;
    case kSetTypeFour: fListType = kListTypeSetType4; break;
    case kSetTypeErrors: fListType = kListTypeErrors; break;
    case kSetTypeSubscription:
    case kSetTypeSearch:
    case kSetTypeNZB: fListType = kListTypeNews; break;
    default: break;
    }
    fUsesMessageIDTable = fListType != kListTypeOutgoing && fListType != kListTypeErrors;
}

void CArticleHeaderList::SetIsPrimaryList(bool primary)
{
    fIsPrimary = primary;
    if (!primary) {
        SMutexLock lock(fArrayMutex);
        fMessageIDTable.CreateBuckets();
        fStrippedSubjectTable.CreateBuckets();
    }
}

void CArticleHeaderList::SetURL(const URL& url)
{
    fFilePath = url.FilePath();
}

// ---- child lists ---------------------------------------------------------------

void CArticleHeaderList::AddChild(CArticleHeaderList* child)
{
    if (!child)
        return;
    SMutexLock lock(fChildListMutex);
    fChildren.AddItem(child);
}

void CArticleHeaderList::RemoveChild(CArticleHeaderList* child)
{
    SMutexLock lock(fChildListMutex);
    for (ArrayIndexT i = fChildren.GetCount(); i >= 1; --i)
        if (fChildren[i] == child)
            fChildren.RemoveItemsAt(1, i);
    if (fIsPrimary && fDisplayChild == child)
        fDisplayChild = nullptr;
    if (fDownloadList == child) {
        fDownloadList = nullptr;
        fDownloadBytesToGo = fDownloadBytesDone = 0;
    }
    if (fExpiredList == child)
        fExpiredList = nullptr;
}

std::int32_t CArticleHeaderList::GetChildCount() const
{
    SMutexLock lock(const_cast<TMutex&>(fChildListMutex));
    return fChildren.GetCount();
}

void CArticleHeaderList::DetachFromParent()
{
    fParent = nullptr;
    fHoldsParentOpen = false;
}

void CArticleHeaderList::PurgeChild(CArticleHeaderList* child)
{
    if (!child)
        return;
    if (fDisplayChild == child)
        fDisplayChild = nullptr;
    std::vector<CArticleHeaderList*> grandChildren;
    {
        SMutexLock lock(child->fChildListMutex);
        for (ArrayIndexT i = 1; i <= child->fChildren.GetCount(); ++i)
            grandChildren.push_back(child->fChildren[i]);
        child->fChildren.RemoveItemsAt(std::uint32_t(child->fChildren.GetCount()), 1);
    }
    for (CArticleHeaderList* grandChild : grandChildren)
        grandChild->DetachFromParent();
    delete child;
}

// Deletes a child without lowering this list's open count (the list is
// emptying itself).
void CArticleHeaderList::DiscardChild(CArticleHeaderList* child)
{
    if (!child)
        return;
    RemoveChild(child);
    child->DetachFromParent();
    PurgeChild(child);
}

void CArticleHeaderList::PurgeChildren()
{
    fDisplayChild = nullptr;
    std::vector<CArticleHeaderList*> children;
    {
        SMutexLock lock(fChildListMutex);
        for (ArrayIndexT i = 1; i <= fChildren.GetCount(); ++i)
            children.push_back(fChildren[i]);
        fChildren.RemoveItemsAt(std::uint32_t(fChildren.GetCount()), 1);
        fDownloadList = nullptr;
        fExpiredList = nullptr;
        fDownloadBytesToGo = fDownloadBytesDone = 0;
    }
    for (CArticleHeaderList* child : children) {
        child->DetachFromParent();
        PurgeChild(child);
    }
}

CArticleHeaderList* CArticleHeaderList::MakeDownloadList()
{
    if (!fDownloadList)
        fDownloadList = new CArticleHeaderList(fMessageSet, this);
    return fDownloadList;
}

void CArticleHeaderList::CollectFamily(std::vector<CArticleHeaderList*>& lists)
{
    lists.push_back(this);
    std::vector<CArticleHeaderList*> children;
    {
        SMutexLock lock(fChildListMutex);
        for (ArrayIndexT i = 1; i <= fChildren.GetCount(); ++i)
            children.push_back(fChildren[i]);
    }
    for (CArticleHeaderList* child : children)
        child->CollectFamily(lists);
}

// ---- opening and closing -----------------------------------------------------

bool CArticleHeaderList::OnOpeningThread() const
{
    return fOpening.load() && fOpeningThread == std::this_thread::get_id();
}

void CArticleHeaderList::IncrementOpenCount()
{
    // A list opened while it reads its own file (a child made during the
    // read) only counts: the read in progress finishes the open.
    if (OnOpeningThread()) {
        ++fOpenCount;
        return;
    }
    SMutexLock lock(fOpenCountMutex);
    if (fOpenCount.load() > 0) {
        ++fOpenCount;
        return;
    }
    fOpeningThread = std::this_thread::get_id();
    fOpening = true;
    struct EndOpening {
        CArticleHeaderList& list;
        ~EndOpening()
        {
            list.fOpening = false;
            list.fOpeningThread = {};
        }
    } endOpening{*this};
    try {
        SetKeepSorted(false);
        OpenFile();
        fBadRecordCount = 0;
        if (fArchiving) {
            SeekToEndOfFile();
        } else {
            ReadFile();
            ++fOpenCount;
        }
    } catch (OSErr code) {
        fProgress = nullptr;
        ++fOpenCount;
        if (code == kNetAbortedErr) {
            fIncomplete = true;
            throw;
        }
        if (fFile.IsOpen()) {
            fIncomplete = true;
            // Under the open-count lock: the set's counts are left as they
            // were (the set list's lock ranks before this one).
            PurgeArticlesKeepingCounts();
            CreateHashTables();
            if (code == kCorruptErr && fFile.Length() == 0) {
                // An empty file is made a fresh header file.
                fIncomplete = false;
                CompactFile(true);
                return;
            }
        }
        throw;
    } catch (...) {
        // A failed open still counts (SHeadersListOpen lowers the count
        // again) and leaves the load incomplete; the caller gets the error.
        fProgress = nullptr;
        ++fOpenCount;
        fIncomplete = true;
        throw;
    }
}

void CArticleHeaderList::DecrementOpenCount()
{
    if (OnOpeningThread()) {
        if (fOpenCount.load() > 0)
            --fOpenCount;
        return;
    }
    bool saveCounts = false;
    {
        SMutexLock lock(fOpenCountMutex);
        if (fOpenCount.load() <= 0) {
            fOpenCount = 0;
            return;
        }
        if (--fOpenCount == 0) {
            try {
                saveCounts = PurgeArticlesKeepingCounts();
            } catch (...) {
                // The file is closed all the same; the caller gets the error.
                CloseFile(false);
                throw;
            }
            CloseFile(false);
        }
    }
    // The set's counts go to the set list, whose lock ranks before this
    // list's: saved only once the open-count lock is released.
    if (saveCounts)
        SaveSetCounts();
}

void CArticleHeaderList::PurgeArticles()
{
    if (PurgeArticlesKeepingCounts())
        SaveSetCounts();
}

bool CArticleHeaderList::PurgeArticlesKeepingCounts()
{
    StopCommitTimer();
    if (fPurging.exchange(true))
        return false;
    struct EndPurge {
        std::atomic<bool>& flag;
        ~EndPurge() { flag = false; }
    } endPurge{fPurging};

    // A list that holds only part of its file never rewrites it.
    if (!fCommitting.load() && fFile.IsOpen() && fIsPrimary && !fIncomplete.load()) {
        try {
            if (!CompactIfNeeded(true))
                CommitChanges(true, true, false);
        } catch (const OSErr& error) {
            LogListFailure(error, "Saving header file failed");
        } catch (const std::exception& error) {
            LogListFailure(kWriteErr, "Saving header file failed", error.what());
        }
        StopCommitTimer();
    }
    // From here the headers are going.  A commit or compaction that another
    // thread starts meanwhile finds the list busy and writes nothing (an
    // emptied list must never be written over its file); this thread holds
    // no lock of the list while the trees, the collections and the headers
    // let go of what they hold elsewhere (downloads, views, post-processing).
    {
        SMutexLock commitLock(fCommitMutex);
        SMutexLock compactionLock(fCompactionMutex);
        fCommitting = true;
        fCompacting = true;
    }
    struct EndDropping {
        CArticleHeaderList& list;
        ~EndDropping()
        {
            SMutexLock commitLock(list.fCommitMutex);
            SMutexLock compactionLock(list.fCompactionMutex);
            list.fCommitting = false;
            list.fCompacting = false;
        }
    } endDropping{*this};
    // A large block: the headers of a large list fill megabytes, a page
    // fault per 2 MB rather than per 4 KB.
    std::vector<CArticleHeader*, LargeBlockAllocator<CArticleHeader*>> headers;
    {
        SMutexLock arrayLock(fArrayMutex);
        FreeHashTables(false);
        if (fIsPrimary) {
            headers.reserve(std::size_t(GetCount()));
            for (ArrayIndexT i = GetCount(); i >= 1; --i)
                headers.push_back((*this)[i]);
        }
    }
    ClearTreesAndCollections();
    PurgeChildren();
    for (CArticleHeader* header : headers)
        header->CleanUp(true);
    {
        SMutexLock arrayLock(fArrayMutex);
        RemoveItemsAt(std::uint32_t(GetCount()), 1);
        AdjustAllocation(0);
    }
    {
        SMutexLock poolLock(fPoolMutex);
        if (fPool)
            fPool->ReleaseAll();
        ReleaseArenaLocked();
    }
    fProgress = nullptr;
    fCompactionNeeded = false;
    fDeadCount = 0;
    fDirtyCount = 0;
    fAppendedCount = 0;
    fLastFoundIndex = 0;
    return true;
}

void CArticleHeaderList::SaveSetCounts()
{
    if (fMessageSet && !fMessageSet->IsDeleted()) {
        try {
            fMessageSet->SaveCounts();
        } catch (const OSErr& error) {
            LogListFailure(error, "Saving the counts of a set failed");
        }
    }
}

void CArticleHeaderList::ClearTreesAndCollections()
{
    if (!fIsPrimary || !UsesTrees())
        return;
    if (fThreadTree)
        fThreadTree->Clear();
    if (fFileTree)
        fFileTree->Clear();
    if (fCollections)
        fCollections->RemoveAll();
}

void CArticleHeaderList::CloseFile(bool commit)
{
    if (commit && fFile.IsOpen())
        CommitChanges(true, true, false);
    SMutexLock lock(fFileMutex);
    fFile.Close();
}

SHeadersListOpen::SHeadersListOpen(CArticleHeaderList* list) : fList(list)
{
    if (!fList)
        return;
    try {
        fList->IncrementOpenCount();
    } catch (...) {
        // The failed open raised the count all the same.
        try {
            fList->DecrementOpenCount();
        } catch (...) {
            // The open's own error is the one thrown on.
        }
        throw;
    }
}

SHeadersListOpen::~SHeadersListOpen()
{
    if (!fList)
        return;
    try {
        fList->DecrementOpenCount();
    } catch (...) {
        LogCurrentException("Closing header file failed", fList->GetFilePath().filename().string());
    }
}

// ---- tables -------------------------------------------------------------------

void CArticleHeaderList::CreateHashTables()
{
    SMutexLock lock(fArrayMutex);
    fMessageIDTable.CreateBuckets();
    fStrippedSubjectTable.CreateBuckets();
}

void CArticleHeaderList::FreeHashTables(bool returnEntries)
{
    fMessageIDTable.FreeBuckets(returnEntries);
    fStrippedSubjectTable.FreeBuckets(returnEntries);
}

void CArticleHeaderList::CreateTrees()
{
    if (fIsPrimary && UsesTrees()) {
        if (fThreadTree)
            fThreadTree->CreateTables();
        if (fFileTree)
            fFileTree->CreateTables();
    }
}

void CArticleHeaderList::AddToTables(CArticleHeader* header)
{
    AddToTablesHashed(header, fUsesMessageIDTable ? fMessageIDTable.HashFor(header) : 0,
                      fStrippedSubjectTable.HashFor(header));
}

void CArticleHeaderList::AddToTablesHashed(CArticleHeader* header, std::uint32_t idHash, std::uint32_t subjectHash)
{
    if (fTablesPending)
        return;
    if (fUsesMessageIDTable)
        fMessageIDTable.AddHashed(header, idHash);
    if (header->GetStrippedSubjectLength() >= 0)
        fStrippedSubjectTable.AddHashed(header, subjectHash);
    if (fIsPrimary)
        header->SetFlag(CArticleHeader::kFlagInTables, true);
}

void CArticleHeaderList::FillPendingTables()
{
    if (!fTablesPending)
        return;
    fTablesPending = false;
    const ArrayIndexT count = GetCount();
    if (fUsesMessageIDTable)
        fMessageIDTable.ReserveOnGrowth(std::size_t(count));
    fStrippedSubjectTable.ReserveOnGrowth(std::size_t(count));
    for (ArrayIndexT i = 1; i <= count; ++i)
        AddToTables((*this)[i]);
}

void CArticleHeaderList::RemoveFromTables(CArticleHeader* header)
{
    if (fTablesPending)
        return;
    if (fUsesMessageIDTable)
        fMessageIDTable.Remove(header);
    if (header->GetStrippedSubjectLength() >= 0)
        fStrippedSubjectTable.Remove(header);
    if (fIsPrimary)
        header->SetFlag(CArticleHeader::kFlagInTables, false);
}

void CArticleHeaderList::HeaderKeysChanging(CArticleHeader* header)
{
    tRelinkLists.clear();
    std::vector<CArticleHeaderList*> family;
    Root()->CollectFamily(family);
    for (CArticleHeaderList* list : family) {
        SMutexLock lock(list->fArrayMutex);
        if (list->fTablesPending)
            continue;
        bool had = false;
        if (list->fUsesMessageIDTable)
            had = list->fMessageIDTable.Remove(header) || had;
        had = list->fStrippedSubjectTable.Remove(header) || had;
        if (had)
            tRelinkLists.push_back(list);
    }
}

void CArticleHeaderList::HeaderKeysChanged(CArticleHeader* header)
{
    std::vector<CArticleHeaderList*> lists;
    lists.swap(tRelinkLists);
    for (CArticleHeaderList* list : lists) {
        SMutexLock lock(list->fArrayMutex);
        list->AddToTables(header);
    }
}

// ---- adding -----------------------------------------------------------------

bool CArticleHeaderList::InternalAdd(CArticleHeader* header, const HeaderThreadTree* threading,
                                     std::uint32_t* messageIDHash)
{
    // The slots the header goes to are fetched into the cache together,
    // before anything waits for one of them: in tables of millions of
    // headers each is a miss, and misses started together overlap.  The
    // thread tree's index files the Message-ID under the same hash as the
    // list's table, so it is hashed once for both.  The tables place the
    // header a few additions later, when the slots have arrived.
    const bool filing = !fTablesPending;
    const std::uint32_t idHash =
        (fUsesMessageIDTable && filing) || threading ? fMessageIDTable.HashFor(header) : 0;
    const std::uint32_t subjectHash = filing ? fStrippedSubjectTable.HashFor(header) : 0;
    if (threading && idHash)
        threading->PrefetchMessageID(idHash);
    if (fUsesMessageIDTable && filing)
        fMessageIDTable.Prefetch(idHash);
    if (filing)
        fStrippedSubjectTable.Prefetch(subjectHash);
    // Most headers go straight after the last one; otherwise a walk that
    // holds the array locked refuses the insertion: try twice.
    // A header added after the list's own index pass has no index.
    fIndexRound = 0;
    if (AppendsInPlace(sizeof header) && HasRoomForOne())
        StoreAtEnd(&header);
    else if (AddItem(header) == 0 && AddItem(header) == 0)
        return false;
    AddToTablesHashed(header, fUsesMessageIDTable ? idHash : 0, subjectHash);
    if (messageIDHash)
        *messageIDHash = idHash;
    return true;
}

void CArticleHeaderList::AssignRecordID(CArticleHeader* header)
{
    if (header->GetID() == 0)
        header->SetID(std::int32_t(++fNextRecordID));
}

void CArticleHeaderList::BeginAddingHeaders()
{
    if (IsKeptSorted())
        SetKeepSorted(false);
    if (fAdding)
        return;
    if (!fFile.IsOpen())
        throw OSErr(kNilPointerErr);
    fAdding = true;
    SMutexLock lock(fFileMutex);
    fFile.SeekToEnd();
}

void CArticleHeaderList::EndAddingHeaders()
{
    if (!fAdding)
        return;
    fAdding = false;
    // The file tree's closing merges of the batch change the headers they
    // move (series, file names, statuses).  With records still waiting
    // (a multi-part batch) they run first, so that those records go out
    // with the merged fields: run after, they would leave every moved
    // header dirty, and so many dirty records make the next commit rewrite
    // the whole file.
    const bool consolidateFirst = fRecordsWaiting;
    if (consolidateFirst)
        if (HeaderFileTree* tree = GetFileTree())
            tree->Consolidate();
    AppendWaitingRecords();
    CommitChanges(true, true, false);
    CheckFileLength();
    if (!consolidateFirst)
        if (HeaderFileTree* tree = GetFileTree())
            tree->Consolidate();
    // The blocks made ready for more headers are not needed now.
    HeaderArena::ReleaseReadyBlocks();
}

void CArticleHeaderList::AddHeader(CArticleHeader* header, const char* references)
{
    if (!header)
        return;
    if (IsKeptSorted())
        SetKeepSorted(false);
    // Where the thread tree looks the header's Message-ID up is fetched
    // into the cache with the list's own slots, to be there once the record
    // is written.
    const HeaderThreadTree* threading =
        references && header->GetType() <= kHeaderTypeMail ? GetThreadTree() : nullptr;
    // The Message-ID's hash, worked out for the list's table, files the
    // header in the thread tree too.
    std::uint32_t idHash = 0;
    {
        SMutexLock lock(fArrayMutex);
        InternalAdd(header, threading, &idHash);
        AssignRecordID(header);
    }
    if (!fFile.IsOpen())
        throw OSErr(kNilPointerErr);
    const bool listed = header->GetType() <= kHeaderTypeMail;
    // Once records wait for the end of the batch, this one waits too: the
    // end of the file matters only to a record written now (the waiting
    // ones seek it themselves).
    if (!(fAdding && listed && fRecordsWaiting)) {
        SMutexLock lock(fFileMutex);
        if (!fFile.SeekToEnd())
            return;
    }
    // The file tree places the header before its record is written: what
    // the placing stores in the header (its file name, series ID and
    // status) then goes out with the record, instead of marking a record
    // already on disk changed (which would make the next commit rewrite
    // the whole file).
    if (listed)
        PlaceInFileTree(GetFileTree(), header);
    if (fAdding && listed &&
        (fRecordsWaiting || (header->GetPartCount() > 1 && header->GetContent() == kContentPartsMissing))) {
        // Its record, and those of the headers after it (so that the file
        // keeps the list's order), wait for the end of the batch.
        fRecordsWaiting = true;
    } else if (!AppendRecord(header, references)) {
        return;
    }
    if (!listed) {
        // Outgoing items and error entries keep their References themselves.
        if (references && *references)
            header->SetReferencesText(references);
        return;
    }
    if (references) {
        CThreadTreeEntry* entry = AddThreadTreeReferences(header, references, threading ? idHash : 0);
        header->SetThreadTreeEntry(entry);
        if (!entry && *references)
            header->SetReferencesText(references);
    }
}

bool CArticleHeaderList::AppendRecord(CArticleHeader* header, const char* references)
{
    // Under the file lock, like the commits that start the counts again.
    SMutexLock lock(fFileMutex);
    if (!fFile.SeekToEnd())
        return false;
    const bool wasDirty = header->IsDirty();
    header->WriteToFile(fFile, references);
    if (wasDirty && !header->IsDirty())
        CountAppendedRecord();
    return true;
}

void CArticleHeaderList::AppendWaitingRecords()
{
    if (!fRecordsWaiting)
        return;
    // The order of a compaction: the trees (their References) before the
    // array, the file last.
    SMutexLock compaction(fCompactionMutex);
    STreeLocks trees(*this);
    SMutexLock arrayLock(fArrayMutex);
    SMutexLock fileLock(fFileMutex);
    fRecordsWaiting = false;
    // The records that went out for dirty headers are counted once, at the
    // end (also when a write fails part of the way).
    std::int32_t appended = 0;
    try {
        if (!fFile.SeekToEnd())
            throw OSErr(kWriteErr);
        const ArrayIndexT count = GetCount();
        for (ArrayIndexT i = 1; i <= count; ++i) {
            CArticleHeader* header = (*this)[i];
            // A compaction meanwhile has written it already.
            if (header->GetRecordOffset() != 0 || header->GetType() > kHeaderTypeMail)
                continue;
            const bool wasDirty = header->IsDirty();
            // The record a compaction writes (the References its thread
            // gives, capped; the buffers kept from record to record), at the
            // end of the file.  Its place is stored once it is written.
            const std::int64_t place = fFile.Tell();
            header->WriteFullToFile(fFile);
            header->UpdateRefsLength();
            header->UpdateFileOffset(place);
            if (wasDirty && !header->IsDirty())
                ++appended;
        }
    } catch (...) {
        // The records still missing go out whole with the compaction.
        CountAppendedRecord(appended);
        fCompactionNeeded = true;
        throw;
    }
    CountAppendedRecord(appended);
}

void CArticleHeaderList::CountAppendedRecord(std::int32_t count)
{
    if (count <= 0)
        return;
    // Never below 0: a commit that ran in between has already started the
    // count again.
    std::int32_t dirty = fDirtyCount.load();
    while (dirty > 0 && !fDirtyCount.compare_exchange_weak(dirty, std::max(dirty - count, 0))) {
    }
    fAppendedCount += count;
}

void CArticleHeaderList::AddHeaderWithMutex(CArticleHeader* header, const char* references)
{
    // The program's order: the sort lock, then the compaction lock.
    SMutexLock sort(fSortMutex);
    SMutexLock compaction(fCompactionMutex);
    AddHeader(header, references);
}

void CArticleHeaderList::BeginArchivingHeaders()
{
    if (IsKeptSorted())
        SetKeepSorted(false);
    if (fArchiving)
        return;
    if (fFile.IsOpen()) {
        SMutexLock lock(fFileMutex);
        fFile.SeekToEnd();
    }
    fArchiving = true;
}

void CArticleHeaderList::EndArchivingHeaders()
{
    fArchiving = false;
    if (IsOpen()) {
        CommitChanges(true, false, false);
        CheckFileLength();
        if (fAdding) {
            SMutexLock lock(fFileMutex);
            fFile.SeekToEnd();
        }
    } else {
        if (fFile.IsOpen())
            FlushFile();
        CloseFile(false);
    }
}

void CArticleHeaderList::ArchiveHeader(CArticleHeader* header, const char* references)
{
    if (!header)
        return;
    if (IsKeptSorted())
        SetKeepSorted(false);
    const bool open = IsOpen();
    {
        SMutexLock lock(fArrayMutex);
        if (open)
            InternalAdd(header);
        AssignRecordID(header);
    }
    if (!fFile.IsOpen())
        throw OSErr(kNilPointerErr);
    const char* text = references ? references : "";
    AppendRecord(header, text);
    if (!open)
        return;
    CThreadTreeEntry* entry = AddThreadTreeReferences(header, text);
    header->SetThreadTreeEntry(entry);
    if (!entry && *text)
        header->SetReferencesText(text);
    if (header->GetType() > kHeaderTypeMail)
        return;
    PlaceInFileTree(GetFileTree(), header);
}

void CArticleHeaderList::ArchiveHeaderWithMutex(CArticleHeader* header, const char* references)
{
    // The program's order: the sort lock, then the compaction lock.
    SMutexLock sort(fSortMutex);
    SMutexLock compaction(fCompactionMutex);
    ArchiveHeader(header, references);
}

void CArticleHeaderList::AddArticle(CArticleHeader* header)
{
    if (!header)
        return;
    SMutexLock lock(fArrayMutex);
    InternalAdd(header);
    AssignRecordID(header);
}

CThreadTreeEntry* CArticleHeaderList::AddThreadTreeReferences(CArticleHeader* header, const char* references,
                                                               std::uint32_t idHash)
{
    HeaderThreadTree* tree = GetThreadTree();
    if (!tree)
        return nullptr;
    if (!references)
        references = "";
    if (idHash == 0)
        return tree->AddReferences(header, references);
    // With the Message-ID hashed already, the tree takes apart a copy of
    // the text in place; a short text is copied on the stack.
    const std::size_t length = std::strlen(references);
    char small[256];
    std::string large;
    char* text = small;
    if (length < sizeof small) {
        std::memcpy(small, references, length + 1);
    } else {
        large.assign(references, length);
        text = large.data();
    }
    return tree->AddLoadedReferences(header, text, idHash);
}

CFileTreeEntry* CArticleHeaderList::AddFileTreeReferences(CArticleHeader* header)
{
    HeaderFileTree* tree = GetFileTree();
    return tree ? tree->AddHeader(header) : nullptr;
}

void CArticleHeaderList::AddDeletedReferences(CArticleHeader* header, const char* references)
{
    // A deleted record read from the file keeps its place among the
    // headers read before it.
    PlaceWaitingInTrees();
    if (HeaderThreadTree* tree = GetThreadTree())
        tree->AddDeletedReferences(header, references ? references : "");
}

void CArticleHeaderList::AddHeaderToTable(CArticleHeader* header)
{
    if (!fMessageSet)
        throw OSErr(kNilPointerErr);
    fMessageSet->InsertHeader(header);
}

// ---- lookup --------------------------------------------------------------------

CArticleHeader* CArticleHeaderList::FindByMessageID(std::string_view messageID)
{
    if (!fUsesMessageIDTable)
        return nullptr;
    SMutexLock lock(fArrayMutex);
    FillPendingTables();
    return fMessageIDTable.FindMessageID(messageID);
}

CArticleHeader* CArticleHeaderList::FindByStrippedSubject(std::string_view strippedSubject, std::int16_t partCount,
                                                          bool* subjectHeld)
{
    SMutexLock lock(fArrayMutex);
    FillPendingTables();
    return fStrippedSubjectTable.FindStrippedSubject(strippedSubject, partCount, subjectHeld);
}

CArticleHeader* CArticleHeaderList::GetArticle(ArrayIndexT index) const
{
    if (index < 1 || index > GetCount())
        return nullptr;
    return (*this)[index];
}

CArticleHeader* CArticleHeaderList::GetArticleHeld(ArrayIndexT index, HeldObjects::Hold& hold) const
{
    SMutexLock lock(fArrayMutex);
    CArticleHeader* header = GetArticle(index);
    hold.reset(header);
    return header;
}

ArrayIndexT CArticleHeaderList::GetArticleIndex(CArticleHeader* header) const
{
    return FastGetArticleIndex(header, 1);
}

ArrayIndexT CArticleHeaderList::FastGetArticleIndex(CArticleHeader* header, ArrayIndexT first) const
{
    if (!header)
        return 0;
    const ArrayIndexT count = GetCount();
    for (ArrayIndexT i = std::max<ArrayIndexT>(first, 1); i <= count; ++i)
        if ((*this)[i] == header)
            return i;
    return 0;
}

CArticleHeader* CArticleHeaderList::GetArticleByID(std::int32_t id) const
{
    if (id == 0)
        return nullptr;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if ((*this)[i]->GetID() == id)
            return (*this)[i];
    return nullptr;
}

CArticleHeader* CArticleHeaderList::GetArticleByMessageID(std::string_view messageID) const
{
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        const char* id = (*this)[i]->GetMessageID();
        if (id && messageID == id)
            return (*this)[i];
    }
    return nullptr;
}

bool CArticleHeaderList::HeaderPresent(const CArticleHeader* header)
{
    if (!header || !header->GetMessageID())
        return false;
    const std::string_view id(header->GetMessageID());
    const ProgramDate date = header->GetDate();
    SMutexLock lock(fArrayMutex);
    FillPendingTables();
    if (fUsesMessageIDTable && fMessageIDTable.HasBuckets())
        return fMessageIDTable.FindIf(id, [date](CArticleHeader* h) { return h->GetDate() == date; }) != nullptr;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CArticleHeader* h = (*this)[i];
        if (h->GetDate() == date && h->GetMessageID() && id == h->GetMessageID())
            return true;
    }
    return false;
}

CArticleHeader* CArticleHeaderList::GetThreadChild(CArticleHeader* header, std::int32_t offset)
{
    HeaderThreadTree* tree = GetThreadTree();
    if (!header || !tree || !header->GetThreadTreeEntry() || !tree->EntryHasRoot(header->GetThreadTreeEntry()))
        return nullptr;
    ArrayIndexT index = GetIndexOf(header);
    return index ? GetArticle(index + offset + 1) : nullptr;
}

CArticleHeader* CArticleHeaderList::GetSeriesChild(CArticleHeader* header, std::int32_t offset)
{
    HeaderFileTree* tree = GetFileTree();
    if (!header || !tree || !header->GetFileTreeEntry() || !tree->EntryHasRoot(header->GetFileTreeEntry()))
        return nullptr;
    ArrayIndexT index = GetIndexOf(header);
    return index ? GetArticle(index + offset) : nullptr;
}

HeaderMessageSet* CArticleHeaderList::SetForArticleNumbers(std::int32_t setID)
{
    if (fMessageSet && fMessageSet->GetID() == setID)
        return fMessageSet;
    if (setID == 0)
        return nullptr;
    if (setID != fLookupSetID || !fLookupSet) {
        fLookupSetID = setID;
        fLookupSet = GetHeaderSettings().FindMessageSet(setID);
    }
    return fLookupSet;
}

// ---- removing ---------------------------------------------------------------------

bool CArticleHeaderList::InternalRemove(ArrayIndexT index, CArticleHeader* header, bool deleteStoredArticle,
                                        bool writeNow)
{
    {
        SMutexLock lock(fArrayMutex);
        if (GetArticle(index) != header)
            return false;
        const ArrayIndexT before = GetCount();
        RemoveItemsAt(1, index);
        if (GetCount() == before)
            return false;
        RemoveFromTables(header);
        if (fLastFoundIndex > GetCount())
            fLastFoundIndex = 0;
    }
    if (!fIsPrimary)
        return true;
    header->fState = kStateDeleted;
    header->MarkDirty();
    if (deleteStoredArticle) {
        try {
            header->DeleteArticleObject();
        } catch (...) {
            LogCurrentException("Deleting a stored article failed", fFilePath.filename().string());
        }
    }
    OSErr writeError = kNoErr;
    if (writeNow) {
        try {
            if (!fFile.IsOpen())
                throw OSErr(kNilPointerErr);
            SMutexLock lock(fFileMutex);
            header->CommitChanges(fFile);
            if (fAdding || fArchiving)
                fFile.SeekToEnd();
            CountWrite();
        } catch (OSErr code) {
            // The record could not be marked: the next compaction leaves it
            // out instead.
            writeError = code;
            fCompactionNeeded = true;
        }
    }
    if (UsesTrees()) {
        if (fThreadTree)
            fThreadTree->HeaderGoing(header);
        if (fFileTree)
            fFileTree->HeaderGoing(header);
    }
    if (writeError != kNoErr)
        throw writeError;
    return true;
}

bool CArticleHeaderList::PeerRemove(CArticleHeader* header) noexcept
{
    bool gone = true;
    try {
        const bool wasSorted = fIsSorted;
        fIsSorted = false;
        ArrayIndexT index = GetIndexOfWithMutex(header);
        fIsSorted = wasSorted;
        if (index) {
            try {
                gone = InternalRemove(index, header, true, true);
            } catch (OSErr) {
                gone = GetIndexOfWithMutex(header) == 0;
            }
        }
    } catch (...) {
        // A peer that cannot let go keeps the header: answered as not gone.
        gone = false;
    }
    return gone;
}

void CArticleHeaderList::PeerDeletedArticle(CArticleHeader* header) noexcept
{
    PeerRemove(header);
    if (fDownloadList)
        fDownloadList->PeerRemove(header);
    if (fExpiredList)
        fExpiredList->PeerRemove(header);
}

void CArticleHeaderList::PeerDeletedArticleWithMutex(CArticleHeader* header) noexcept
{
    SMutexLock lock(fCommitMutex);
    PeerDeletedArticle(header);
}

void CArticleHeaderList::DeleteArticle(ArrayIndexT index, bool deleteStoredArticle, bool writeNow, bool release)
{
    // Stopping the header's running downloads takes its set's download
    // lock, which ranks before the commit lock: they are stopped first.
    CArticleHeader* stopped = nullptr;
    if (CArticleHeader* doomed = GetArticle(index);
        doomed != nullptr && platform::MainThreadQueue::InMainThread() && doomed->HasRunningDownloads()) {
        doomed->KillDownloads();
        stopped = doomed;
    }
    SDownloadsStopped stoppedScope(stopped);
    SMutexLock lock(fCommitMutex);
    CArticleHeader* header = GetArticle(index);
    if (!header)
        return;
    // Every other list of the family lets the header go first; the header
    // returns to the pool only when no list holds it any more.
    bool everywhere = true;
    CArticleHeaderList* family = fParent ? fParent : this;
    std::vector<CArticleHeaderList*> peers;
    family->CollectFamily(peers);
    for (CArticleHeaderList* peer : peers)
        if (peer != this && peer != fParent)
            everywhere = peer->PeerRemove(header) && everywhere;
    if (fParent) {
        SMutexLock parentLock(fParent->fCommitMutex);
        everywhere = fParent->PeerRemove(header) && everywhere;
    }
    bool removed = false;
    try {
        header->CleanUp(true);
        removed = InternalRemove(index, header, deleteStoredArticle, writeNow);
    } catch (OSErr) {
        removed = GetIndexOf(header) == 0;
    }
    if (!removed)
        return;
    ++Root()->fDeadCount;
    if (release && everywhere) {
        // A download task may still hold the header (its body was coming in
        // when it was deleted): the header is gone from every list now, and
        // its memory goes back when the task lets go.
        CArticleHeaderList* owner = header->GetOwningList();
        HeldObjects::ReleaseWhenLetGo(header, [owner, header] { owner->DeallocateHeader(header); });
    }
}

void CArticleHeaderList::RemoveAll()
{
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        DeleteArticle(i, false, false, true);
}

void CArticleHeaderList::AddExpiredList(CArticleHeader* header)
{
    try {
        if (!fExpiredList)
            fExpiredList = new CArticleHeaderList(fMessageSet, this);
        fExpiredList->AddArticle(header);
    } catch (...) {
        LogCurrentException("Listing an expired header failed", fFilePath.filename().string());
        if (fExpiredList)
            DiscardChild(fExpiredList);
        fExpiredList = nullptr;
    }
}

bool CArticleHeaderList::HeaderInExpiredList(CArticleHeader* header)
{
    return fExpiredList && fExpiredList->GetIndexOfWithMutex(header) != 0;
}

void CArticleHeaderList::ClearExpiredList()
{
    if (fExpiredList) {
        CArticleHeaderList* list = fExpiredList;
        fExpiredList = nullptr;
        PurgeChild(list);
    }
}

// ---- pool -----------------------------------------------------------------------

// Headers, tree entries and texts live in the list's arena (no per-chunk
// overhead); arrays and anything larger come from the pool.
namespace {

// A table of count entries (part tables, colours, gallery items): from the
// arena up to its largest object, where it costs no chunk header and fills
// blocks that large lists take in huge pages; larger ones from the pool.
// With the pool mutex held.
template <class T>
T* AllocateTable(HeaderArena& arena, CPooledMemoryMgr* pool, std::size_t count)
{
    if (!pool)
        return nullptr;
    if (count > 0 && count <= HeaderArena::kLargestObject / sizeof(T))
        return static_cast<T*>(arena.AllocateObject(count * sizeof(T)));
    return pool->AllocateArray<T>(count);
}

}  // namespace

CArticleHeaderList::PoolHold::PoolHold(CArticleHeaderList& list)
    : fHeld(sPoolHeld == &list ? nullptr : &list), fOuter(sPoolHeld)
{
    if (!fHeld)
        return;
    fHeld->fPoolMutex.Lock();
    sPoolHeld = fHeld;
}

CArticleHeaderList::PoolHold::~PoolHold()
{
    if (!fHeld)
        return;
    sPoolHeld = fOuter;
    fHeld->fPoolMutex.Unlock();
}

void* CArticleHeaderList::Allocate(std::size_t size)
{
    // A thread that reads records for this list's load keeps what it makes
    // in an arena of its own (see HeaderLoadWorker).
    if (HeaderArena* own = LoadWorkerArena(this))
        if (void* block = own->AllocateObject(size))
            return block;
    PoolLock lock(*this);
    if (!fPool)
        return nullptr;
    if (void* block = fArena.AllocateObject(size))
        return block;
    return fPool->AllocateObjectArray(1, size);
}

std::size_t CArticleHeaderList::AllocateObjects(std::size_t size, void** blocks, std::size_t count)
{
    std::size_t made = 0;
    if (LoadWorkerArena(this)) {
        // A load worker's own arena takes no lock: one block at a time.
        for (; made < count; ++made)
            if (!(blocks[made] = Allocate(size)))
                break;
        return made;
    }
    PoolLock lock(*this);
    if (!fPool)
        return 0;
    try {
        for (; made < count; ++made) {
            void* block = fArena.AllocateObject(size);
            if (!block)
                block = fPool->AllocateObjectArray(1, size);
            if (!block)
                break;
            blocks[made] = block;
        }
    } catch (const std::bad_alloc&) {
        // The blocks made so far serve; the next request meets the failure
        // again when nothing was made.
        if (made == 0)
            throw;
    }
    return made;
}

char* CArticleHeaderList::CopyString(const char* text)
{
    return text ? CopyString(text, std::strlen(text)) : nullptr;
}

char* CArticleHeaderList::CopyString(const char* text, std::size_t length)
{
    if (!text)
        return nullptr;
    length = ::strnlen(text, length);
    char* copy = AllocateString(length);
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

char* CArticleHeaderList::AllocateString(std::size_t length)
{
    if (HeaderArena* own = LoadWorkerArena(this))
        return own->AllocateText(length + 1);
    PoolLock lock(*this);
    return fPool ? fArena.AllocateText(length + 1) : nullptr;
}

bool CArticleHeaderList::AdoptTextBlock(char* start, std::size_t bytes)
{
    PoolLock lock(*this);
    if (!fPool || !start)
        return false;
    fArena.AdoptTexts(start, bytes);
    return true;
}

std::int32_t* CArticleHeaderList::AllocateLongArray(std::size_t count)
{
    if (HeaderArena* own = LoadWorkerArena(this); own && count > 0 && count <= HeaderArena::kLargestObject / 4)
        return static_cast<std::int32_t*>(own->AllocateObject(count * sizeof(std::int32_t)));
    PoolLock lock(*this);
    return AllocateTable<std::int32_t>(fArena, fPool.get(), count);
}

void** CArticleHeaderList::AllocateVoidStarArray(std::size_t count)
{
    PoolLock lock(*this);
    return AllocateTable<void*>(fArena, fPool.get(), count);
}

char** CArticleHeaderList::AllocateCharStarArray(std::size_t count)
{
    PoolLock lock(*this);
    return AllocateTable<char*>(fArena, fPool.get(), count);
}

CThreadTreeEntry** CArticleHeaderList::AllocateThreadTreeEntryArray(std::size_t count)
{
    PoolLock lock(*this);
    return fPool ? fPool->AllocateArray<CThreadTreeEntry*>(count) : nullptr;
}

CFileTreeEntry** CArticleHeaderList::AllocateFileTreeEntryArray(std::size_t count)
{
    PoolLock lock(*this);
    return fPool ? fPool->AllocateArray<CFileTreeEntry*>(count) : nullptr;
}

void CArticleHeaderList::DeallocateObject(void* block)
{
    if (!block)
        return;
    if (HeaderArena* own = LoadWorkerArena(this); own && own->Free(block))
        return;
    PoolLock lock(*this);
    if (fPool && !fArena.Free(block))
        fPool->DeallocateObject(block);
}

const char* CArticleHeaderList::InternText(std::string_view text)
{
    PoolLock lock(*this);
    return InternTextLocked(text);
}

const char* CArticleHeaderList::InternTextLocked(std::string_view text)
{
    if (!fPool)
        return nullptr;
    if (!fLastInterned.empty() && fLastInterned == text)
        return fLastInterned.data();
    auto found = fInterned.find(text);
    if (found != fInterned.end()) {
        fLastInterned = found->first;
        return found->first.data();
    }
    char* copy = fArena.AllocateText(text.size() + 1);
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    fInterned.emplace(std::string_view(copy, text.size()), nullptr);
    fLastInterned = std::string_view(copy, text.size());
    return copy;
}

namespace {

// The slot of a text in an open-addressed text table: where an equal text
// is kept, else the free slot it would take.  Kept texts hold no NUL.
std::uint32_t ProbeTextSlot(const HashedSlot<const char>* slots, std::size_t slotCount, std::string_view text,
                            std::uint32_t hash)
{
    const std::uint32_t mask = std::uint32_t(slotCount - 1);
    std::uint32_t slot = hash & mask;
    for (; slots[slot].hash; slot = (slot + 1) & mask) {
        if (slots[slot].hash != hash)
            continue;
        const char* stored = slots[slot].entry;
        if (std::strncmp(stored, text.data(), text.size()) == 0 && stored[text.size()] == '\0')
            break;
    }
    return slot;
}

}  // namespace

void CArticleHeaderList::MakeRoomInTextTable(HashedSlot<const char>*& slots, std::size_t& slotCount,
                                             std::size_t count, std::size_t smallest)
{
    // At most half the slots taken, so that probes stay short.
    if ((count + 1) * 2 <= slotCount)
        return;
    const std::size_t size = std::max<std::size_t>(smallest, slotCount * 2);
    auto* grown =
        static_cast<HashedSlot<const char>*>(AllocateZeroedLargeBlock(size * sizeof(HashedSlot<const char>)));
    if (count > 0)
        MoveHashedSlots(slots, std::uint32_t(slotCount - 1), grown, std::uint32_t(size - 1));
    FreeLargeBlock(slots, slotCount * sizeof(HashedSlot<const char>));
    slots = grown;
    slotCount = size;
}

const char* CArticleHeaderList::FindInternedSender(std::string_view text)
{
    PoolLock lock(*this);
    if (!fPool)
        return nullptr;
    if (!fLastSender.empty() && fLastSender == text)
        return fLastSender.data();
    if (fSenderCount == 0)
        return nullptr;
    const std::uint32_t slot = ProbeTextSlot(fSenderSlots, fSenderSlotCount, text, ProbeHashOfText(text));
    if (!fSenderSlots[slot].hash)
        return nullptr;
    fLastSender = std::string_view(fSenderSlots[slot].entry, text.size());
    return fLastSender.data();
}

const char* CArticleHeaderList::FindCleanText(std::string_view text)
{
    PoolLock lock(*this);
    if (!fPool || fLastCleanText.empty() || fLastCleanText != text)
        return nullptr;
    fLastInterned = fLastCleanText;
    return fLastCleanText.data();
}

const char* CArticleHeaderList::InternCleanedText(std::string_view text)
{
    PoolLock lock(*this);
    const char* shared = InternTextLocked(text);
    if (shared)
        fLastCleanText = std::string_view(shared, text.size());
    return shared;
}

const char* CArticleHeaderList::InternSender(std::string_view text)
{
    PoolLock lock(*this);
    if (!fPool)
        return nullptr;
    if (!fLastSender.empty() && fLastSender == text)
        return fLastSender.data();
    MakeRoomInTextTable(fSenderSlots, fSenderSlotCount, fSenderCount, 256);
    // The texts are C strings (SenderStorage's): no NUL inside.
    const std::uint32_t hash = ProbeHashOfText(text);
    const std::uint32_t slot = ProbeTextSlot(fSenderSlots, fSenderSlotCount, text, hash);
    if (fSenderSlots[slot].hash) {
        fLastSender = std::string_view(fSenderSlots[slot].entry, text.size());
        return fLastSender.data();
    }
    // The display name's slot is aligned for its pointer, the text follows
    // it: room for the slot, its alignment, the text and its NUL.
    constexpr std::size_t kSlot = sizeof(std::atomic<const char*>);
    char* block = fArena.AllocateText(2 * kSlot + text.size());
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(block) + kSlot - 1) & ~(kSlot - 1));
    ::new (aligned) std::atomic<const char*>(nullptr);
    char* copy = aligned + kSlot;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    fSenderSlots[slot].hash = hash;
    fSenderSlots[slot].entry = copy;
    ++fSenderCount;
    fLastSender = std::string_view(copy, text.size());
    return copy;
}

const char* CArticleHeaderList::InternSubject(std::string_view text)
{
    PoolLock lock(*this);
    if (!fPool)
        return nullptr;
    MakeRoomInTextTable(fSubjectSlots, fSubjectSlotCount, fSubjectCount, 1024);
    const std::uint32_t hash = ProbeHashOfText(text);
    const std::uint32_t slot = ProbeTextSlot(fSubjectSlots, fSubjectSlotCount, text, hash);
    if (fSubjectSlots[slot].hash)
        return fSubjectSlots[slot].entry;
    char* copy = fArena.AllocateText(text.size() + 1);
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    fSubjectSlots[slot].hash = hash;
    fSubjectSlots[slot].entry = copy;
    ++fSubjectCount;
    return copy;
}

const char* CArticleHeaderList::InternedSenderAuthor(const char* from)
{
    return SharedSenderAuthor(from);
}

void CArticleHeaderList::SetInternedSenderAuthor(const char* from, const char* author)
{
    SharedSenderAuthorSlot(from).store(author, std::memory_order_release);
}

void CArticleHeaderList::ReleaseArenaLocked()
{
    fInterned.clear();
    fLastInterned = {};
    fLastCleanText = {};
    FreeLargeBlock(fSenderSlots, fSenderSlotCount * sizeof(HashedSlot<const char>));
    fSenderSlots = nullptr;
    fSenderSlotCount = 0;
    fSenderCount = 0;
    FreeLargeBlock(fSubjectSlots, fSubjectSlotCount * sizeof(HashedSlot<const char>));
    fSubjectSlots = nullptr;
    fSubjectSlotCount = 0;
    fSubjectCount = 0;
    fLastSender = {};
    fSharedFields.Clear();
    fArena.ReleaseAll();
}

std::vector<HeaderArena::KindUse> CArticleHeaderList::ArenaUsage() const
{
    PoolLock lock(*this);
    return fArena.Usage();
}

std::uint64_t CArticleHeaderList::GetFreeSpace() const
{
    PoolLock lock(*this);
    return fPool ? fPool->GetFreeSpace() : 0;
}

void CArticleHeaderList::MakeRoom(std::size_t count)
{
    if (count == 0 || count >= std::size_t(INT32_MAX))
        return;
    // The tree's lock comes before the array's.
    if (HeaderThreadTree* tree = fIsPrimary ? GetThreadTree() : nullptr)
        tree->Reserve(count);
    SMutexLock lock(fArrayMutex);
    if (count < std::size_t(INT32_MAX) - std::size_t(GetCount())) {
        AdjustAllocation(std::uint32_t(count));
        AdviseArrayHugePages();
        FillPendingTables();
        if (fUsesMessageIDTable)
            fMessageIDTable.Reserve(count);
        // Most headers of a binaries group carry a part-stripped subject,
        // those of a discussion group hardly any.
        fStrippedSubjectTable.ReserveOnGrowth(count);
    }
}

void CArticleHeaderList::DeallocateHeader(CArticleHeader* header)
{
    if (!header)
        return;
    header->ReleaseStorage();
    DeallocateObject(header);
}

// ---- trees and forwarding ----------------------------------------------------------

HeaderThreadTree* CArticleHeaderList::GetThreadTree() const
{
    return UsesTrees() ? Root()->fThreadTree.get() : nullptr;
}

HeaderFileTree* CArticleHeaderList::GetFileTree() const
{
    return UsesTrees() ? Root()->fFileTree.get() : nullptr;
}

HeaderCollectionList* CArticleHeaderList::GetCollectionList() const
{
    return UsesTrees() ? Root()->fCollections.get() : nullptr;
}

void CArticleHeaderList::SetCollapseState(bool collapsed)
{
    SetThreadCollapseState(collapsed);
    SetFileCollapseState(collapsed);
}

void CArticleHeaderList::SetThreadCollapseState(bool collapsed)
{
    if (HeaderThreadTree* tree = GetThreadTree())
        tree->SetCollapseState(collapsed);
}

void CArticleHeaderList::SetFileCollapseState(bool collapsed)
{
    if (HeaderFileTree* tree = GetFileTree())
        tree->SetCollapseState(collapsed);
}

void CArticleHeaderList::ClearEmptyThreads()
{
    if (HeaderThreadTree* tree = GetThreadTree())
        tree->ClearEmptyThreads();
}

void CArticleHeaderList::UpdateFilenames()
{
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        if (CArticleHeader* header = (*this)[i])
            header->LookupFilenameIfNecessary();
}

void CArticleHeaderList::WindowClosed()
{
    if (HeaderCollectionList* collections = GetCollectionList(); collections && fCollectionsFlag)
        collections->WindowClosed();
}

void CArticleHeaderList::NoLongerDisplayed()
{
    if (HeaderCollectionList* collections = GetCollectionList(); collections && fCollectionsFlag)
        collections->NoLongerDisplayed();
}

void CArticleHeaderList::DisposeControls()
{
    if (HeaderCollectionList* collections = GetCollectionList(); collections && fCollectionsFlag)
        collections->DisposeControls();
}

void CArticleHeaderList::ResetProgress()
{
    if (HeaderCollectionList* collections = GetCollectionList(); collections && fCollectionsFlag)
        collections->ResetProgress();
}

void CArticleHeaderList::UpdateProgress()
{
    if (HeaderCollectionList* collections = GetCollectionList(); collections && fCollectionsFlag)
        collections->UpdateProgress();
}

void CArticleHeaderList::ProgressGoingAway(HeaderListProgress* progress)
{
    if (fProgress == progress)
        fProgress = nullptr;
}

}  // namespace varn
