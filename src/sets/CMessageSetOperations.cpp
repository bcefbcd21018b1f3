// What the rest of the program does with a set's articles through the set:
// counting, marking and deleting by thread, series, author or subject,
// queueing every file, finding headers, committing, removing headers and
// stored articles (on behalf of workers in two steps), clearing the set and
// the user notification of a rule.

#include "sets/CMessageSet.h"
#include "store/ErrorLog.h"

#include "foundation/StringExtensions.h"
#include "foundation/TMutex.h"
#include "foundation/TThread.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTreeSeams.h"
#include "platform/MainThreadQueue.h"
#include "platform/UserNotifications.h"
#include "sets/CErrorSet.h"
#include "sets/CMessageSetList.h"
#include "sets/SetArticleStore.h"
#include "sets/SetListInterfaces.h"
#include "sets/StandardBoxes.h"

namespace varn {

namespace {

// The mark codes go to the full list alone. The kill codes pass through KillInLists, which can
// apply one code to two lists in a row.
constexpr std::int32_t kMarkThreadCommand = 13108;
constexpr std::int32_t kKillThreadCommand = 13107;
constexpr std::int32_t kMarkSeriesCommand = 13115;
constexpr std::int32_t kKillSeriesCommand = 13116;
constexpr std::int32_t kMarkAuthorCommand = 13106;
constexpr std::int32_t kMarkSubjectCommand = 13105;
constexpr std::int32_t kKillAuthorCommand = 13004;
constexpr std::int32_t kKillSubjectCommand = 13003;
constexpr std::int32_t kPreferenceSkipRecovery = 3212;
constexpr std::int32_t kPreferenceSkipIndex = 3215;
// The list state recorded before a removal made for a worker.
constexpr std::int32_t kStateActionHeadersRemoved = 10;

bool OnMainThread()
{
    return platform::MainThreadQueue::InMainThread();
}

// Runs fn on the main thread, waiting for it when called elsewhere.
template <typename Fn>
void OnMainThreadAndWait(Fn&& fn)
{
    platform::MainThreadQueue::Shared().PostAndWait(std::forward<Fn>(fn));
}

// Text for a notification, from stored bytes of unknown encoding.
std::string NotificationText(const char* bytes)
{
    // Null and empty input give empty text, and so does a failed guess of the encoding below, so
    // an unreadable field leaves a blank in the notification and does not stop it.
    if (bytes == nullptr || *bytes == 0)
        return {};
    return stringWithCStringGuessEncoding(bytes, StringEncoding::kUTF8).value_or(std::string());
}

}  // namespace

namespace {

// The queueing preferences: PAR2 recovery and index files left out.
void Par2Preferences(bool& skipIndex, bool& skipRecovery)
{
    // Both results are plain bools and the index one comes first, so swapped arguments would still
    // compile. The list calls differ in order as well: SetQueued takes recovery before index,
    // FindForFileSet and FindForSelectedFileSets take index before recovery.
    HeaderServices& services = GetHeaderServices();
    skipRecovery = services.GetBooleanPreference(kPreferenceSkipRecovery);
    skipIndex = services.GetBooleanPreference(kPreferenceSkipIndex);
}

}  // namespace

void CMessageSet::StopAllForSet() { GetSetListNetwork().stopAllForMessageSet(this); }

// ---------------------------------------------------------------------------
// Counts

void CMessageSet::RecalculateCounts_TS()
{
    // A list that is closed or still being read is not counted. The set then keeps the counts it
    // had, and they are not reset to zero.
    CArticleHeaderList* list = fHeaderList.get();
    if (list == nullptr || !list->IsOpen() || list->IsOpening())
        return;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t third = 0;
    std::int32_t marked = 0;
    list->GetAllCounts(first, second, third, marked);
    SetCount(fFirstCount, first);
    SetCount(fSecondCount, second);
    SetCount(fThirdCount, third);
    SetCount(fMarkedCount, marked);
}

void CMessageSet::InitializeCounts()
{
    RecalculateCounts_TS();
}

// With force the set is opened for the call, which can read the whole list and can throw if that
// open fails. Without it a closed set answers from the stored fHeaderCount and nothing is loaded.
std::int32_t CMessageSet::GetMessageCount(bool force)
{
    if (force) {
        SMessageSetOpen open(this);
        return fHeaderList ? std::int32_t(fHeaderList->GetCount()) : 0;
    }
    if (!IsOpen())
        return std::int32_t(fHeaderCount);
    // IsOpen is true only when fHeaderList exists, so the pointer needs no test of its own here.
    return std::int32_t(fHeaderList->GetCount());
}

void CMessageSet::GetExpiredCounts(std::int32_t& expired, std::int32_t& expiredMarked)
{
    // Zeroed before any test, so a caller gets 0 and 0 for a closed or loading set, never leftover
    // values.
    expired = 0;
    expiredMarked = 0;
    CArticleHeaderList* list = fHeaderList.get();
    if (list != nullptr && list->IsOpen() && !list->IsOpening())
        list->GetExpiredCounts(expired, expiredMarked);
}

bool CMessageSet::NothingLeftToFetch()
{
    // Counts are refreshed first, because the result below reads the fMarkedCount member.
    RecalculateCounts();
    std::int32_t expired = 0;
    std::int32_t expiredMarked = 0;
    GetExpiredCounts(expired, expiredMarked);
    // All three must be clear. With no queued bytes and no marked articles but expiredMarked at 2,
    // the answer is still false. The plain expired count is fetched only because the call fills
    // both, and it plays no part.
    return fQueuedBytes <= 0 && fMarkedCount == 0 && expiredMarked == 0;
}

// ---------------------------------------------------------------------------
// Marking and deleting

void CMessageSet::MarkThread(CArticleHeader* header)
{
    // The null test stands before the open, so a call without a header does not load a closed set.
    // The guard below then keeps the list open until the change is committed and the view
    // refreshed.
    if (header == nullptr)
        return;
    SMessageSetOpen open(this);
    fHeaderList->DoThreadCommand(header, kMarkThreadCommand);
    fHeaderList->CommitChanges(false, false, false);
    RefreshView();
}

void CMessageSet::MarkSeries(CArticleHeader* header)
{
    if (header == nullptr)
        return;
    SMessageSetOpen open(this);
    fHeaderList->DoSeriesCommand(header, kMarkSeriesCommand);
    fHeaderList->CommitChanges(false, false, false);
    RefreshView();
}

namespace {

// Applies a delete command to the shown list (when it is another list than
// the full one) and then to the full list; the shown list's answer wins.
template <typename Apply>
ArrayIndexT KillInLists(CArticleHeaderList* full, CArticleHeaderList* shown, Apply apply)
{
    // Stays 0 only until one of the branches sets it; the index returned is the one that fits the
    // list the user is looking at.
    ArrayIndexT select = 0;
    // A null shown list, or one that is the full list itself, gets a single pass; without the
    // second test the same list would run the delete twice. The callers' lambdas reuse one header
    // pointer for both passes, so it has to outlast the first.
    if (shown != nullptr && shown != full) {
        select = apply(shown);
        apply(full);
    } else {
        select = apply(full);
    }
    return select;
}

}  // namespace

// Returns the selection index reported by KillInLists, or 0 for a null header. Only the full list
// is committed, since the shown list is just another view of the set's headers to this method, and
// the window is updated after the commit.
ArrayIndexT CMessageSet::KillThread(CArticleHeader* header, CArticleHeaderList* shown)
{
    if (header == nullptr)
        return 0;
    SMessageSetOpen open(this);
    const ArrayIndexT select = KillInLists(fHeaderList.get(), shown, [header](CArticleHeaderList* list) {
        return list->DoThreadCommand(header, kKillThreadCommand);
    });
    fHeaderList->CommitChanges(false, false, false);
    UpdateViewForDeletions();
    return select;
}

ArrayIndexT CMessageSet::KillSeries(CArticleHeader* header, CArticleHeaderList* shown)
{
    if (header == nullptr)
        return 0;
    SMessageSetOpen open(this);
    const ArrayIndexT select = KillInLists(fHeaderList.get(), shown, [header](CArticleHeaderList* list) {
        return list->DoSeriesCommand(header, kKillSeriesCommand);
    });
    fHeaderList->CommitChanges(false, false, false);
    UpdateViewForDeletions();
    return select;
}

void CMessageSet::MarkObjects(std::int32_t command, const char* text)
{
    // Any other command is turned away before the open, so it neither loads the set nor commits
    // anything. KillObjects keeps the same rule and returns 0.
    if (command != kCommandAuthor && command != kCommandSubject)
        return;
    SMessageSetOpen open(this);
    if (command == kCommandAuthor)
        fHeaderList->DoAuthorCommand(nullptr, text, kMarkAuthorCommand);
    else
        fHeaderList->DoSubjectCommand(nullptr, text, kMarkSubjectCommand);
    fHeaderList->CommitChanges(false, false, false);
    RefreshView();
}

ArrayIndexT CMessageSet::KillObjects(std::int32_t command, const char* text, CArticleHeader* header,
                                     CArticleHeaderList* shown)
{
    if (command != kCommandAuthor && command != kCommandSubject)
        return 0;
    SMessageSetOpen open(this);
    const ArrayIndexT select =
        KillInLists(fHeaderList.get(), shown, [command, text, header](CArticleHeaderList* list) {
            return command == kCommandAuthor ? list->DoAuthorCommand(header, text, kKillAuthorCommand)
                                             : list->DoSubjectCommand(header, text, kKillSubjectCommand);
        });
    fHeaderList->CommitChanges(false, false, false);
    UpdateViewForDeletions();
    return select;
}

void CMessageSet::MarkAllArticlesRead()
{
    SMessageSetOpen open(this);
    fHeaderList->MarkRead(false);
    fHeaderList->CommitChanges(false, false, false);
}

void CMessageSet::MarkIgnoredArticles()
{
    SMessageSetOpen open(this);
    // This flag is the whole difference from MarkAllArticlesRead, which passes false. Neither
    // method refreshes the view.
    fHeaderList->MarkRead(true);
    fHeaderList->CommitChanges(false, false, false);
}

void CMessageSet::DeleteReadArticles()
{
    SMessageSetOpen open(this);
    fHeaderList->DeleteReadArticles();
    fHeaderList->CommitChanges(false, false, false);
}

void CMessageSet::DeleteIgnoredArticles()
{
    SMessageSetOpen open(this);
    fHeaderList->DeleteIgnoredArticles();
    fHeaderList->CommitChanges(false, false, false);
}

// Queues or unqueues every file, then brings the pause state, the counts and the visible list into
// line with the result.
void CMessageSet::AutoQueue(bool queue)
{
    SMessageSetOpen open(this);
    bool skipRecovery = false;
    bool skipIndex = false;
    // The preferences matter only when queueing. When unqueueing both flags stay false, so
    // recovery and index files that were queued by other means are not passed over.
    if (queue)
        Par2Preferences(skipIndex, skipRecovery);
    const std::int32_t changed = fHeaderList->SetQueued(queue, skipRecovery, skipIndex, false);
    // Nothing changed means nothing to save or redraw. It also means that unqueueing a paused set
    // with no queued files leaves it paused.
    if (changed == 0)
        return;
    fHeaderList->CommitChanges(false, false, false);
    // A set with its queue emptied has nothing left to hold back, so the pause is dropped, the set
    // is marked dirty to record that, and its network work is stopped. The list was committed
    // before this point.
    if (!queue && fPaused) {
        fPaused = false;
        SetDirty();
        StopAllForSet();
    }
    RecalculateCounts();
    RedrawCounts(false, true, false, false);
    if (SetListView* view = VisibleListView())
        view->DataChanged(true, false);
}

// ---------------------------------------------------------------------------
// Finding

CArticleHeader* CMessageSet::FindHeader(std::int32_t headerID)
{
    // The order of the tests matters: IsOpen proves that fHeaderList exists before IsOpening is
    // asked of it. The same pair guards the other lookups, and a list still loading answers as if
    // nothing were found.
    if (!IsOpen() || fHeaderList->IsOpening())
        return nullptr;
    return fHeaderList->GetArticleByID(headerID);
}

CArticleHeader* CMessageSet::FindHeader(std::string_view messageID)
{
    if (!IsOpen() || fHeaderList->IsOpening())
        return nullptr;
    return fHeaderList->FindByMessageID(messageID);
}

CFileSet* CMessageSet::FindFileSet(std::int32_t collectionID)
{
    // Collection IDs start above zero here, so 0 or a negative ID means no collection and gives
    // null without a search.
    if (collectionID <= 0 || !IsOpen() || fHeaderList->IsOpening())
        return nullptr;
    HeaderCollectionList* collections = fHeaderList->GetCollectionList();
    return collections ? collections->GetFileSetByID(collectionID) : nullptr;
}

CArticleHeader* CMessageSet::FindCrosspost(std::string_view messageID)
{
    // Unlike FindHeader, this opens a closed set for the search, so it can cost a full load and
    // can throw. The count is given back on return.
    SMessageSetOpen open(this);
    return fHeaderList->FindByMessageID(messageID);
}

// Prefers the list shown in the window, which may be a filtered one, and falls back to the full
// list. The result is borrowed and may be null if the set has no header list, whereas the methods
// returning unique_ptr hand the caller a list of its own.
CArticleHeaderList* CMessageSet::GetCurrentHeadersPtr()
{
    if (SetBrowser* browser = GetBrowserController())
        if (CArticleHeaderList* shown = browser->DisplayedHeaders())
            return shown;
    return fHeaderList.get();
}


std::unique_ptr<CArticleHeaderList> CMessageSet::GetCurrentFileHeadersPtr()
{
    if (!IsOpen() || fHeaderList->IsOpening())
        return nullptr;
    // The find may return null, so the files flag is set only on a real list and null is passed on
    // to the caller.
    std::unique_ptr<CArticleHeaderList> files = fHeaderList->FindAllByFileStatus();
    if (files)
        files->SetFilesList(true);
    return files;
}

std::unique_ptr<CArticleHeaderList> CMessageSet::GetCurrentImageHeadersPtr(bool withBodyOnly)
{
    if (!IsOpen() || fHeaderList->IsOpening())
        return nullptr;
    return fHeaderList->FindAllByImageStatus(withBodyOnly);
}

bool CMessageSet::HasHeaderForFiletype(std::int16_t fileKind, std::string_view name)
{
    if (!IsOpen() || fHeaderList->IsOpening())
        return false;
    return fHeaderList->HasHeaderForFiletype(fileKind, name, false);
}

std::unique_ptr<CArticleHeaderList> CMessageSet::GetHeadersForFiletype(std::int16_t fileKind, std::string_view name)
{
    if (!IsOpen() || fHeaderList->IsOpening())
        return nullptr;
    return fHeaderList->FindForFiletype(fileKind, name, false, false);
}

std::unique_ptr<CArticleHeaderList> CMessageSet::GetHeadersForFileSet(CFileSet* collection)
{
    if (collection == nullptr || !IsOpen() || fHeaderList->IsOpening())
        return nullptr;
    bool skipIndex = false;
    bool skipRecovery = false;
    Par2Preferences(skipIndex, skipRecovery);
    return fHeaderList->FindForFileSet(collection, skipIndex, skipRecovery);
}

std::unique_ptr<CArticleHeaderList> CMessageSet::GetHeadersForSelectedFileSets()
{
    SetBrowser* browser = GetBrowserController();
    // View index 2 is the image view, as GetSelectedHeaders shows, and it has no file sets to
    // select. The browser is tested first because the later tests call it.
    if (browser == nullptr || browser->ViewMode() == 0 || browser->ViewIndex() == 2 || !IsOpen() ||
        fHeaderList->IsOpening())
        return nullptr;
    SetListView* view = browser->FileList();
    if (view == nullptr)
        return nullptr;
    // The find below takes no selection argument, so the view must save its selection first;
    // otherwise the find would work from an older one.
    view->SaveSelection();
    bool skipIndex = false;
    bool skipRecovery = false;
    Par2Preferences(skipIndex, skipRecovery);
    return fHeaderList->FindForSelectedFileSets(skipIndex, skipRecovery);
}

// Picks the find that matches the view in front. In a non-zero view mode, index 2 uses the image
// list's own headers and the rest use the file list's selection. In mode 0, index 1 gives file
// tree entries and index 0 whole threads. Everything else ends at the plain FindSelected, as does
// a set without a window. The flag matters only for the file tree.
std::unique_ptr<CArticleHeaderList> CMessageSet::GetSelectedHeaders(bool flag)
{
    if (!IsOpen() || fHeaderList->IsOpening())
        return nullptr;
    SetBrowser* browser = GetBrowserController();
    CArticleHeaderList* current = GetCurrentHeadersPtr();
    if (browser != nullptr) {
        if (browser->ViewMode() != 0) {
            if (browser->ViewIndex() == 2) {
                SetListView* images = browser->ImageList();
                if (images == nullptr)
                    return nullptr;
                images->SaveSelection();
                // Images are searched in the image view's own list, not in current, and a view
                // without a list gives null.
                CArticleHeaderList* shown = images->CurrentList();
                return shown != nullptr ? shown->FindSelected() : nullptr;
            }
            if (SetListView* files = browser->FileList())
                files->SaveSelection();
        } else if (SetListView* articles = browser->ArticleList()) {
            // Saved before either find below, since they read the selection from the list and not
            // from the view.
            articles->SaveSelection();
            if (browser->ViewIndex() == 1)
                return current->FindSelectedFileTreeEntries(flag);
            if (browser->ViewIndex() == 0)
                return current->FindSelectedThreads();
        }
    }
    return current->FindSelected();
}

// ---------------------------------------------------------------------------
// Commits and the network engine's lists

TMutex* CMessageSet::GetDownloadLock()
{
    return fDownloadLock.get();
}

void CMessageSet::CommitHeaders(bool force, bool allowCompaction)
{
    if (fHeaderList)
        fHeaderList->CommitChanges(force, allowCompaction, false);
}

void CMessageSet::CommitArticles(bool force, bool allowCompaction)
{
    if (fArticleStore)
        fArticleStore->Commit(force, allowCompaction);
}

HeaderStoredArticle* CMessageSet::FindStoredArticle(CArticleHeader* header)
{
    if (header == nullptr || !fArticleStore)
        return nullptr;
    return fArticleStore->FindArticle(header->GetStoredArticleID());
}

HeaderStoredArticle* CMessageSet::CreateStoredArticle(CArticleHeader* header)
{
    if (!fArticleStore)
        return nullptr;
    return fArticleStore->CreateArticle(header);
}

// Returns false for a null article or a set without a store, and this method then leaves the hold
// as it was.
bool CMessageSet::HoldStoredArticle(const HeaderStoredArticle* article, HeldObjects::Hold& hold)
{
    return article != nullptr && fArticleStore && fArticleStore->HoldArticle(article, hold);
}

void CMessageSet::DeleteStoredArticle(CArticleHeader* header)
{
    if (header == nullptr || !fArticleStore)
        return;
    // The header has let go of its article already; it is found by ID.
    if (HeaderStoredArticle* article = fArticleStore->FindArticle(header->GetStoredArticleID()))
        fArticleStore->RemoveArticle(article);
}

bool CMessageSet::GetStoredArticleFullHeaders(CArticleHeader* header, char* buffer, std::size_t size)
{
    // Emptied first, so a caller that ignores the result still finds a terminated string when
    // there is no article.
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    HeaderStoredArticle* article = header != nullptr ? header->FindArticle() : nullptr;
    return article != nullptr && article->GetFullHeaders(buffer, size);
}

std::optional<URL> CMessageSet::FindOrCreateArticleTextURL(CArticleHeader* header)
{
    if (header == nullptr || !fArticleStore)
        return std::nullopt;
    // Asking for the location can create the stored article, so this is not a pure lookup;
    // FindStoredArticle is the one that creates nothing.
    HeaderStoredArticle* article = header->FindOrCreateArticle();
    if (article == nullptr)
        return std::nullopt;
    return fArticleStore->TextURLFor(article);
}

void CMessageSet::BeginArchivingArticles()
{
    if (fArticleStore)
        fArticleStore->BeginArchiving();
}

void CMessageSet::EndArchivingArticles()
{
    if (fArticleStore)
        fArticleStore->EndArchiving();
}

// Forces both files out with compaction allowed, unlike the light commits after marking. Each part
// has its own try, so a failure with the headers is logged and the articles are still saved; no
// exception from a commit reaches the caller. Empty lists are skipped.
void CMessageSet::CommitIfNecessary()
{
    try {
        if (fHeaderList && fHeaderList->GetCount() > 0)
            fHeaderList->CommitChanges(true, true, false);
    } catch (...) {
        LogCurrentException("Saving the headers of a set failed", "", GetID());
    }
    try {
        if (fArticleStore && fArticleStore->GetCount() > 0)
            fArticleStore->Commit(true, true);
    } catch (...) {
        LogCurrentException("Saving the stored articles of a set failed", "", GetID());
    }
}

void CMessageSet::FlushHeaders()
{
    if (fHeaderList)
        fHeaderList->FlushFile();
}

void CMessageSet::AddDownloadList(std::int16_t kind, CArticleHeaderList* list)
{
    // fLoading is tested besides IsOpening because LoadInBackground sets it before the load task
    // is queued, when the list may not have begun to open. A list offered at such a time is
    // dropped without notice to the caller.
    if (IsOpen() && !fLoading.load() && !fHeaderList->IsOpening())
        fHeaderList->AddDownloadList(kind, list);
}

CArticleHeaderList* CMessageSet::GetDownloadList()
{
    if (IsOpen() && !fLoading.load() && !fHeaderList->IsOpening())
        return fHeaderList->GetDownloadList();
    return nullptr;
}

std::int32_t CMessageSet::DownloadListCount()
{
    if (IsOpen() && !fLoading.load() && !fHeaderList->IsOpening())
        return fHeaderList->DownloadListCount();
    return 0;
}

void CMessageSet::GetDownloadListCounts(std::int64_t& bytesToGo, std::int64_t& bytesDone)
{
    // Zeroed here so that a set without a header list reports 0 and 0.
    bytesToGo = 0;
    bytesDone = 0;
    if (fHeaderList)
        fHeaderList->GetDownloadListCounts(bytesToGo, bytesDone, false);
}

void CMessageSet::ClearDownloadList(bool zeroTotals)
{
    if (fHeaderList)
        fHeaderList->ClearDownloadList(zeroTotals);
}

void CMessageSet::ClearExpiredList()
{
    if (fHeaderList)
        fHeaderList->ClearExpiredList();
}

void CMessageSet::EndDownload()
{
    // A closed set is left closed, as loading it only to clear its lists would be wasted work. For
    // an open one the guard keeps the list from closing between the two clears.
    if (!IsOpen() || fLoading.load())
        return;
    SMessageSetOpen open(this);
    fHeaderList->ClearDownloadList(true);
    fHeaderList->ClearExpiredList();
}

// ---------------------------------------------------------------------------
// Removal

std::int32_t CMessageSet::RowForHeader(CArticleHeader* header)
{
    // Without a visible list the row is -1, which RemoveHeader reads as not shown.
    SetListView* view = VisibleListView();
    return view != nullptr ? view->RowIndexForHeader(header) : -1;
}

void CMessageSet::RemoveHeader(CArticleHeader* header, bool update)
{
    if (header == nullptr || !fHeaderList)
        return;
    SMessageSetOpen open(this);
    const ArrayIndexT index = fHeaderList->GetIndexOfWithMutex(header);
    // List indexes start at 1 and 0 means not found, while view rows start at 0 with -1 for none.
    // The first header can therefore have index 1 and row 0.
    if (index == 0)
        return;
    // Taken before the delete, because afterwards the view could no longer be asked where the
    // header was.
    const std::int32_t row = RowForHeader(header);
    fHeaderList->DeleteArticle(index, true, true, true);
    // Row 0 is a shown row too: every row the list shows is reported.
    if (update && row >= 0) {
        UIUpdate note;
        UThreadUIUpdate::InitUIUpdateStruct(note);
        note.setID = fID;
        note.codes[0] = kUpdateCodeRemoved;
        note.value = row;
        note.keepClosed = 1;
        UThreadUIUpdate::DoUIUpdate(note, 0);
    }
}

namespace {

// Holds the set's removal lock on workers.  The main thread never takes it:
// a worker holding it waits for the main thread, and the main thread's own
// removals are serialised by being on one thread.
class SRemovalLock {
public:
    explicit SRemovalLock(TMutex& mutex) : fMutex(OnMainThread() ? nullptr : &mutex)
    {
        if (fMutex)
            fMutex->lock();
    }
    ~SRemovalLock()
    {
        if (fMutex)
            fMutex->unlock();
    }

private:
    // Null on the main thread. The choice is made once in the constructor, so the destructor
    // unlocks exactly when the lock was taken.
    TMutex* fMutex;
};

}  // namespace

void CMessageSet::RemoveForWorker(CArticleHeader* header, HeaderStoredArticle* keptArticle, bool twoStep)
{
    // Opened before the lock is taken, so on return the lock is released first and the set closes,
    // if this was the last count, without it.
    SMessageSetOpen open(this);
    SRemovalLock removal(fRemovalMutex);
    if (fHeaderList->GetIndexOfWithMutex(header) == 0)
        return;
    SetBrowser* browser = GetBrowserController();
    bool recorded = false;
    // The lambda may capture by reference because this call waits for it to finish. The list and
    // the window are changed here so that the main thread never sees them half altered by a
    // worker.
    OnMainThreadAndWait([&]() {
        // The window may have changed while the worker waited, so the earlier pointer is compared
        // with the current one before it is used.
        if (twoStep && browser != nullptr && browser == GetBrowserController())
            recorded = browser->RecordState(kStateActionHeadersRemoved);
        // Looked up again, since the main thread removes headers without the lock and may have
        // shifted or removed this one since the first test. An index of 0 now skips the delete.
        const ArrayIndexT index = fHeaderList->GetIndexOfWithMutex(header);
        if (index != 0) {
            // A kept article only lets go of its header.
            if (keptArticle != nullptr)
                keptArticle->SetHeader(nullptr);
            fHeaderList->DeleteArticle(index, keptArticle == nullptr, true, true);
        }
        if (twoStep)
            ThreadDeleteImmediate();
    });
    // Comes after the header is gone and the article no longer points to it. On a worker this runs
    // on the worker itself, outside the main-thread step.
    if (keptArticle != nullptr && fArticleStore)
        fArticleStore->RemoveArticle(keptArticle);
    if (!twoStep)
        return;
    // Posted without waiting, so the locals are captured by value; they no longer exist once this
    // method has returned. The view state is restored only if it was recorded above.
    platform::MainThreadQueue::Shared().Post([this, browser, recorded]() {
        ThreadDeleteFollowup();
        if (browser != nullptr && browser == GetBrowserController()) {
            browser->RefreshSetTable();
            if (recorded)
                browser->RestoreState();
        }
    });
}

void CMessageSet::TS_RemoveHeader(CArticleHeader* header, bool twoStep)
{
    if (header != nullptr)
        RemoveForWorker(header, nullptr, twoStep);
}

void CMessageSet::TS_RemoveArticle(HeaderStoredArticle* article, CArticleHeader* header, bool twoStep)
{
    if (article == nullptr)
        return;
    // The caller may leave out the header and the article's own is used. If it has none either,
    // nothing is removed.
    if (header == nullptr)
        header = article->GetHeader();
    if (header != nullptr)
        RemoveForWorker(header, article, twoStep);
}

// Empties the header file, the stored articles and the text files, then counts again. A failure in
// either file is logged and the rest still goes on.
void CMessageSet::RemoveAll()
{
    if (IsInUse())
        StopAllForSet();
    // Remembered because the two cases differ: an open set is held open throughout, while a closed
    // one only gets its file objects, so that its headers are not loaded just to be thrown away.
    const bool wasOpen = IsOpen();
    std::optional<SMessageSetOpen> hold;
    if (wasOpen)
        hold.emplace(this);
    else
        InitDataFiles();
    // Asks a running load to stop and waits one second for it, so the calling thread is blocked
    // for that time.
    if (fHeaderList && fHeaderList->IsOpening())
        AbortLoading(true);
    try {
        if (fHeaderList)
            fHeaderList->ClearFile();
    } catch (...) {
        LogCurrentException("Clearing the header file of a set failed", "", GetID());
    }
    try {
        if (fArticleStore)
            fArticleStore->ClearFile();
    } catch (...) {
        LogCurrentException("Clearing the stored articles of a set failed", "", GetID());
    }
    ClearAllTextFiles();
    // A set that was closed is opened only now, when its files are cleared, because
    // RecalculateCounts_TS skips a closed list and would leave the old counts in place.
    if (!wasOpen)
        hold.emplace(this);
    RecalculateCounts();
    SyncObjectCount();
    if (fType != kSetTypeErrors && fType != kSetTypeInbox)
        RefreshInSetList();
}

// ---------------------------------------------------------------------------
// User notification

void CMessageSet::SendNotification(CArticleHeader* header)
{
    if (header == nullptr)
        return;
    platform::UserNotification note;
    note.title = NotificationText(fName.c_str());
    note.subtitle = NotificationText(header->GetDisplayAuthor());
    note.text = NotificationText(header->GetSubject());
    // The two keys go in together or not at all, so a notification without a message ID carries no
    // set ID either.
    if (header->GetMessageID() != nullptr && *header->GetMessageID() != 0) {
        note.userInfo.emplace_back("SetID", std::to_string(fID));
        note.userInfo.emplace_back("MessageID", header->GetMessageID());
    }
    platform::DeliverUserNotification(note);
}

}  // namespace varn
