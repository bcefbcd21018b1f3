// What a header does with its stored article, its downloads and the objects
// that stand for it in the interface.
#include "headers/CArticleHeader.h"

#include "foundation/TextUtilities.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderCollectionSeams.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderWrapper.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Trash.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace varn {

namespace {

// Bounds how much of an article's full headers FullHeaderContainsStr looks at. The last byte of
// its buffer is forced to zero, so at most 32767 characters are searched.
constexpr std::size_t kFullHeaderSearchBytes = 32768;
// Cache statuses of stored articles whose files are cached.
bool IsCached(std::int8_t status)
{
    return status == 2 || status == 3;
}

// The header travels in the user info as a bare pointer with no reference taken, so posting does
// not by itself keep the header alive until an observer reads it.
void PostHeaderNotification(const char* name, CArticleHeader* header)
{
    platform::UserInfo info;
    info[kHeaderPointerKey] = static_cast<void*>(header);
    platform::NotificationCenter::Default().PostOnMainThread(name, nullptr, std::move(info));
}

}  // namespace

// ---- stored article ----------------------------------------------------------------

HeaderStoredArticle* CArticleHeader::FindArticle()
{
    return FindArticle(nullptr);
}

// Without a hold the article is returned unchecked. With one, it is returned only if the message
// set could take the hold, so the caller gets either an article it holds or null; a header without
// a message set also gives null.
HeaderStoredArticle* CArticleHeader::HeldIfListed(HeaderStoredArticle* article, HeldObjects::Hold* hold)
{
    if (!article || !hold)
        return article;
    HeaderMessageSet* set = GetMessageSet();
    return set && set->HoldStoredArticle(article, *hold) ? article : nullptr;
}

// Tries the linked article first, then looks it up in the message set. Null covers no stored ID,
// no set, a failed lookup and a hold that could not be taken. The other methods here go through
// this one to reach the article.
HeaderStoredArticle* CArticleHeader::FindArticle(HeldObjects::Hold* hold)
{
    if (HeaderStoredArticle* linked = Rare().storedArticle)
        return HeldIfListed(linked, hold);
    // Zero stands for "no stored article", so the lookup in the set is skipped.
    if (GetStoredArticleID() == 0)
        return nullptr;
    HeaderMessageSet* set = GetMessageSet();
    if (!set)
        return nullptr;
    HeaderStoredArticle* article = nullptr;
    try {
        article = set->FindStoredArticle(this);
    } catch (OSErr) {
        return nullptr;
    }
    article = HeldIfListed(article, hold);
    if (article) {
        // The two sides are linked only once the hold, if asked for, has succeeded. After this the
        // next call returns at the linked article without a lookup.
        RareToSet().storedArticle = article;
        article->SetHeader(this);
    }
    return article;
}

HeaderStoredArticle* CArticleHeader::CreateArticleObject()
{
    return CreateArticleObject(nullptr);
}

// Makes the article through the message set and gives it the header's date and state. The content
// level is not copied here; FindOrCreateArticle does that for new and existing articles alike.
HeaderStoredArticle* CArticleHeader::CreateArticleObject(HeldObjects::Hold* hold)
{
    HeaderMessageSet* set = GetMessageSet();
    if (!set)
        return nullptr;
    HeaderStoredArticle* article = HeldIfListed(set->CreateStoredArticle(this), hold);
    if (!article)
        return nullptr;
    article->SetDate(fDate);
    article->SetState(fState);
    // The ID outlives the link: CleanUp drops the pointer but leaves the ID, and FindArticle needs
    // a nonzero ID to look the article up again.
    SetStoredArticleID(article->GetID());
    RareToSet().storedArticle = article;
    article->SetHeader(this);
    return article;
}

HeaderStoredArticle* CArticleHeader::FindOrCreateArticle()
{
    return FindOrCreateArticle(nullptr);
}

HeaderStoredArticle* CArticleHeader::FindOrCreateArticleHeld(HeldObjects::Hold& hold)
{
    return FindOrCreateArticle(&hold);
}

HeaderStoredArticle* CArticleHeader::FindOrCreateArticle(HeldObjects::Hold* hold)
{
    // A linked article its list has let go of is being deleted with its
    // header: no new one is made for it.
    const bool linked = Rare().storedArticle != nullptr;
    HeaderStoredArticle* article = FindArticle(hold);
    // The link only blocks creation when a hold was asked for, because only then can FindArticle
    // refuse a linked article. With a hold, a link and a refusal, the caller gets null.
    if (!article && !(hold && linked))
        article = CreateArticleObject(hold);
    if (article) {
        article->SetState(fState);
        article->SetContent(fContent);
    }
    return article;
}

// The order matters: the download is stopped and the cached files removed while the article object
// still exists, and its back link is cut before the set deletes it. The set is asked to delete
// even when no article was found, and the ID ends at zero in either case.
void CArticleHeader::DeleteArticleObject()
{
    if (HeaderStoredArticle* article = FindArticle()) {
        if (article->IsDownloadingNow())
            article->KillDownload();
        if (IsCached(fCacheStatus))
            article->DeleteCachedFiles();
        article->SetHeader(nullptr);
    }
    if (HeaderMessageSet* set = GetMessageSet())
        set->DeleteStoredArticle(this);
    if (HeaderRareFields* rare = RareIfAny())
        rare->storedArticle = nullptr;
    SetStoredArticleID(0);
}

void CArticleHeader::Reset(bool skipParIndex, bool skipParVolumes)
{
    // This has to come before SetContent below, since the test reads the content level that the
    // reset overwrites.
    if (fContent >= kContentBody)
        DeleteArticleObject();
    SetStoredArticleID(0);
    SetState(kStateMarked);
    SetContent(kContentComplete);
    // Headers to be left out go from marked back to unread. With only skipParVolumes set, a par
    // volume becomes unread while a par index file stays marked; with only skipParIndex set it is
    // the other way round.
    if (ExcludeForAutoQueue() || (skipParIndex && IsParIndexFile()) ||
        (skipParVolumes && IsParFile() && !IsParIndexFile()))
        SetState(kStateUnread);
    ResetParts();
    if (HeaderProgressTracker* tracker = CurrentTracker())
        tracker->Reset();
}

// ---- downloads ----------------------------------------------------------------------

HeaderProgressTracker* CArticleHeader::GetProgressTracker(bool create)
{
    // An existing tracker is returned even with create false. After CleanUp has marked the header
    // no new one is made, so callers must accept null although they passed create as true.
    HeaderProgressTracker* tracker = CurrentTracker();
    if (tracker || !create || (fFlags.load() & kFlagCleanedUp) != 0)
        return tracker;
    HeaderProgressTracker* made = GetHeaderDownloads().MakeProgressTracker(this);
    if (!made)
        return nullptr;
    std::atomic<HeaderProgressTracker*>& link = RareToSet().progressTracker;
    HeaderProgressTracker* expected = nullptr;
    if (!link.compare_exchange_strong(expected, made)) {
        // Another thread made one first.
        made->Dispose();
        // This tracker never got into the link, so no other thread can have obtained it through
        // the header and it can be deleted directly. The failed exchange has put the winner's
        // tracker in expected.
        delete made;
        return expected;
    }
    // CleanUp marks the header before it takes the tracker, and this thread
    // linked the tracker before it looks at the mark: one made while CleanUp
    // ran is either taken by CleanUp (which deletes it) or taken back here.
    if ((fFlags.load() & kFlagCleanedUp) == 0)
        return made;
    // The exchange succeeds only while the link still holds this tracker. If it fails, CleanUp has
    // already taken it and sees to its deletion, so nothing more may be done with it here.
    if (link.compare_exchange_strong(made, nullptr)) {
        // It was linked for a moment: it goes as CleanUp lets one go.
        GetHeaderDownloads().ArticleTrackerGoingAway(made);
        made->Dispose();
        HeaderProgressTracker::DeleteWhenLetGo(made);
    }
    return nullptr;
}

// Counts only the tracker's tasks. HasRunningDownloads also asks the stored article.
bool CArticleHeader::IsDownloadingNow() const
{
    HeaderProgressTracker* tracker = CurrentTracker();
    return tracker && tracker->RunningTaskCount() > 0;
}

// This and the forwarding calls after it use only a tracker that already exists. Without one they
// do nothing, and none is created for them.
void CArticleHeader::UpdateProgress()
{
    if (HeaderProgressTracker* tracker = CurrentTracker())
        tracker->UpdateState();
}

void CArticleHeader::ResetProgress()
{
    if (HeaderProgressTracker* tracker = CurrentTracker())
        tracker->ResetProgress();
}

void CArticleHeader::Stop()
{
    if (HeaderProgressTracker* tracker = CurrentTracker())
        tracker->Stop();
}

void CArticleHeader::Resume()
{
    if (HeaderProgressTracker* tracker = CurrentTracker())
        tracker->Resume();
}

void CArticleHeader::WindowClosed()
{
    if (HeaderProgressTracker* tracker = CurrentTracker())
        tracker->WindowClosed();
}

void CArticleHeader::NoLongerDisplayed()
{
    if (HeaderProgressTracker* tracker = CurrentTracker())
        tracker->NoLongerDisplayed();
}

// Does nothing when the calling thread has an SDownloadsStopped in force for this header.
// Otherwise the set's download lock, if there is one, is held for the whole stop.
void CArticleHeader::KillDownloads()
{
    if (SDownloadsStopped::Covers(this))
        return;
    HeaderMessageSet* set = GetMessageSet();
    TMutex* lock = set ? set->GetDownloadLock() : nullptr;
    if (lock) {
        SMutexLock held(*lock);
        GetHeaderDownloads().StopAllForArticle(this);
    } else {
        GetHeaderDownloads().StopAllForArticle(this);
    }
}

namespace {

// Each thread has its own value, so a guard on one thread does not keep another thread from
// stopping the same header's downloads.
thread_local const CArticleHeader* tDownloadsStopped = nullptr;

}  // namespace

// Guards nest by remembering the previous header. With one for A and an inner one for B, Covers is
// true for B alone until the inner guard ends, and then for A again.
SDownloadsStopped::SDownloadsStopped(const CArticleHeader* header) : fPrevious(tDownloadsStopped)
{
    tDownloadsStopped = header;
}

SDownloadsStopped::~SDownloadsStopped() { tDownloadsStopped = fPrevious; }

bool SDownloadsStopped::Covers(const CArticleHeader* header)
{
    // The null test is needed because the thread's value is null when no guard is in force, and a
    // null header would otherwise count as covered.
    return header != nullptr && header == tDownloadsStopped;
}

bool CArticleHeader::HasRunningDownloads()
{
    if (HeaderProgressTracker* tracker = CurrentTracker(); tracker != nullptr && tracker->RunningTaskCount() > 0)
        return true;
    HeaderStoredArticle* article = GetStoredArticleID() != 0 ? FindArticle() : nullptr;
    return article != nullptr && article->IsDownloadingNow();
}

// Cuts the header's ties to its tracker, stored article, gallery and wrapper. Running tasks are
// stopped first, but only on the main thread; elsewhere the tracker is let go without that step.
void CArticleHeader::CleanUp(bool dispose)
{
    if (HeaderProgressTracker* current = CurrentTracker();
        current && current->RunningTaskCount() > 0 && platform::MainThreadQueue::InMainThread())
        KillDownloads();
    // A job may still hold the header after this and ask it for a tracker:
    // one made then would be deleted by no one, so none is made any more.
    fFlags.fetch_or(kFlagCleanedUp);
    HeaderRareFields* rare = fRare.load();
    // The header lets go first, so that a job that asked it for its tracker
    // before finds it gone when it comes to link it; then every link drops
    // it, and its memory goes once no thread holds it.
    if (HeaderProgressTracker* tracker = rare ? rare->progressTracker.exchange(nullptr) : nullptr) {
        GetHeaderDownloads().ArticleTrackerGoingAway(tracker);
        if (dispose)
            tracker->Dispose();
        HeaderProgressTracker::DeleteWhenLetGo(tracker);
    }
    // Only the links between header and article are cut, in both directions. The article stays
    // with its set and the header keeps the ID, unlike in DeleteArticleObject.
    if (Rare().storedArticle) {
        Rare().storedArticle->SetHeader(nullptr);
        RareToSet().storedArticle = nullptr;
    }
    ReleaseGallery();
    ReleaseWrapper();
    ClosePlacedSegments(false);
}

void CArticleHeader::CleanUpRuleKill()
{
    // Read before CleanUp so that the collection told afterwards is the one the header had on
    // entry.
    CFileSet* collection = fFileSet;
    CleanUp(true);
    if (collection)
        GetHeaderCollectionCalls().CleanUpRuleKill(collection, this);
}

// Failures are swallowed here and in the similar file actions below, so the caller cannot tell a
// missing article from an action that failed. RevealLocation makes the same call with false.
void CArticleHeader::RevealFile()
{
    if (HeaderStoredArticle* article = FindArticle())
        try {
            article->RevealFile(true);
        } catch (OSErr) {
        }
}

void CArticleHeader::RevealLocation()
{
    if (HeaderStoredArticle* article = FindArticle())
        try {
            article->RevealFile(false);
        } catch (OSErr) {
        }
}

void CArticleHeader::OpenFile()
{
    if (HeaderStoredArticle* article = FindArticle())
        try {
            article->OpenFile();
        } catch (OSErr) {
        }
}

// False means no article, no file or an error alike; the path is to be used only after true.
bool CArticleHeader::GetFile(std::filesystem::path& file)
{
    HeaderStoredArticle* article = FindArticle();
    try {
        return article && article->GetFileRef(file);
    } catch (OSErr) {
        return false;
    }
}

bool CArticleHeader::GetNZB(std::filesystem::path& file)
{
    HeaderStoredArticle* article = FindArticle();
    try {
        return article && article->GetNZB(file);
    } catch (OSErr) {
        return false;
    }
}

void CArticleHeader::Par2Check(bool flag)
{
    if (HeaderStoredArticle* article = FindArticle())
        try {
            article->Par2Check(flag);
        } catch (OSErr) {
        }
}

void CArticleHeader::ExtractArchive(bool flag, const std::string& text)
{
    if (HeaderStoredArticle* article = FindArticle())
        try {
            article->ExtractArchive(flag, text);
        } catch (OSErr) {
        }
}

void CArticleHeader::UnZIP(bool flag)
{
    if (HeaderStoredArticle* article = FindArticle())
        try {
            article->UnZIP(flag);
        } catch (OSErr) {
        }
}

// Removes the file alone. The article object, its ID and the header's state are left as they were.
bool CArticleHeader::DeleteFile(bool toTrash)
{
    std::filesystem::path file;
    if (!GetFile(file))
        return false;
    return platform::RemoveFileOrTrash(file, toTrash);
}

void CArticleHeader::DownloadComplete()
{
    if (fFileSet)
        GetHeaderCollectionCalls().FileDownloaded(fFileSet, this);
    PostHeaderNotification(kHeaderDownloadedNotification, this);
    GetHeaderDownloads().CountCompletedDownload();
}

void CArticleHeader::DownloadExpired()
{
    PostHeaderNotification(kHeaderExpiredNotification, this);
    HeaderMessageSet* set = GetMessageSet();
    // While other parts are still downloading, an expiry is only announced. The count goes up once
    // no part is left running and the header is not yet in the set's expired list.
    if (NumPartsDownloading() == 0 && set && !set->GetHeaderInExpiredList(this)) {
        GetHeaderDownloads().CountCompletedDownload();
        // A header of one part, or of none (an article that is not split
        // into parts), is fetched whole: its expiry is listed, which also
        // keeps it from being counted again.  A header of several parts is
        // listed when its last part expires.
        if (fPartCount <= 1)
            set->AddExpiredList(this);
    }
}

void CArticleHeader::DownloadGivenUp()
{
    // Taken before the state is set below, as the answer afterwards would reflect the new state. A
    // header that had already expired is therefore not announced or counted a second time.
    const bool counted = IsExpired();
    ts_SetState(kStateExpiredMarked);
    if (!counted)
        DownloadExpired();
    if (fFileSet)
        GetHeaderCollectionCalls().FileDownloaded(fFileSet, this);
}

void CArticleHeader::DownloadCancelled()
{
    PostHeaderNotification(kHeaderDownloadCancelledNotification, this);
}

void CArticleHeader::UploadComplete()
{
    GetHeaderDownloads().CountCompletedUpload();
}

// ---- interface objects --------------------------------------------------------------

HeaderWrapper* CArticleHeader::GetWrapper()
{
    // Made on first use. The header keeps the reference until ReleaseWrapper gives it up.
    if (!Rare().wrapper)
        RareToSet().wrapper = HeaderWrapper::initWithHeader(this);
    return Rare().wrapper;
}

void CArticleHeader::SetWrapper(HeaderWrapper* wrapper)
{
    if (wrapper == Rare().wrapper)
        return;
    // The new wrapper is retained before the old one is released, so it cannot go away in between.
    // Passing null simply drops the current wrapper.
    if (wrapper)
        wrapper->Retain();
    ReleaseWrapper();
    RareToSet().wrapper = wrapper;
}

// The wrapper stops standing for the header and the header lets go of its
// reference.  A file-tree entry that shares the wrapper keeps its own
// reference and its link.
void CArticleHeader::ReleaseWrapper()
{
    if (!Rare().wrapper)
        return;
    HeaderWrapper* wrapper = Rare().wrapper;
    RareToSet().wrapper = nullptr;
    // The wrapper may by now stand for another header, and that link must be left alone.
    if (wrapper->getHeader() == this)
        wrapper->setHeader(nullptr);
    wrapper->Release();
}

void CArticleHeader::ReleaseGallery()
{
    if (!Rare().galleryItems)
        return;
    HeaderWrapper** items = Rare().galleryItems;
    const std::int32_t count = Rare().galleryCount;
    // The fields are emptied before any item is released, so nothing that reaches the header
    // during the loop finds a half-released table. The table itself goes back to fList, which
    // allocated it.
    RareToSet().galleryItems = nullptr;
    RareToSet().galleryCount = 0;
    for (std::int32_t i = 0; i < count; ++i)
        if (items[i]) {
            items[i]->setHeader(nullptr);
            items[i]->Release();
        }
    fList->DeallocateObject(items);
}

// Gives 1 when no body is stored or no article is found. It also prepares the table for
// GetImageGalleryItem: a first count of 5 makes five empty slots, and a later count of 7 releases
// those and makes seven. A count of 1 or less leaves the table as it is.
std::int32_t CArticleHeader::GetImageGalleryCount()
{
    if (fContent < kContentBody)
        return 1;
    HeaderStoredArticle* article = FindArticle();
    if (!article)
        return 1;
    const std::int32_t count = article->GetNumImages();
    if (count > 1 && count != Rare().galleryCount) {
        ReleaseGallery();
        void** table = fList->AllocateVoidStarArray(std::size_t(count));
        if (!table)
            throw OSErr(kNilPointerErr);
        RareToSet().galleryItems = reinterpret_cast<HeaderWrapper**>(table);
        // Null marks a slot whose wrapper has not been made yet. Both ReleaseGallery and
        // GetImageGalleryItem rely on that.
        for (std::int32_t i = 0; i < count; ++i)
            Rare().galleryItems[i] = nullptr;
        RareToSet().galleryCount = count;
    }
    return count;
}

// Index 0 or below means the header's own wrapper, so slot 0 of the table stays empty. With a
// gallery of 5, indexes 1 to 4 get wrappers made on demand and 5 gives null. GetImageGalleryCount
// must have run first, or every index above 0 gives null.
HeaderWrapper* CArticleHeader::GetImageGalleryItem(std::int32_t index)
{
    HeaderWrapper* wrapper = nullptr;
    if (index <= 0) {
        wrapper = GetWrapper();
        index = 0;
    } else {
        if (!Rare().galleryItems || index >= Rare().galleryCount)
            return nullptr;
        if (!Rare().galleryItems[index])
            Rare().galleryItems[index] = HeaderWrapper::initWithHeader(this);
        wrapper = Rare().galleryItems[index];
    }
    wrapper->setImageIndex(std::uint64_t(index));
    return wrapper;
}

// An entry below a root takes over the root's collapsed state; a root entry gets the default
// setting.
void CArticleHeader::InitializeExpansion()
{
    HeaderCollectionCalls& entries = GetHeaderCollectionCalls();
    bool collapsed = GetHeaderSettings().CollapseThreadsByDefault();
    if (fThreadEntry) {
        CThreadTreeEntry* root = entries.ThreadRoot(fThreadEntry);
        if (root && root != fThreadEntry)
            collapsed = entries.ThreadEntryCollapsed(root);
        entries.SetThreadEntryCollapsed(fThreadEntry, collapsed);
    }
    if (fFileEntry) {
        CFileTreeEntry* root = entries.FileRoot(fFileEntry);
        // The fallback is the value left by the thread step, not always the setting. If the
        // default is expanded but the thread root is collapsed, a file entry that is its own root
        // becomes collapsed too.
        const bool fileCollapsed = root && root != fFileEntry ? entries.FileEntryCollapsed(root) : collapsed;
        entries.SetFileEntryCollapsed(fFileEntry, fileCollapsed);
    }
}

bool CArticleHeader::FullHeaderContainsStr(const char* pattern, bool caseSensitive)
{
    if (!pattern)
        return false;
    auto contains = [&](const char* text) {
        if (!text)
            return false;
        return caseSensitive ? std::strstr(text, pattern) != nullptr : CIstrstr(text, pattern) != nullptr;
    };
    if (fContent >= kContentBody) {
        if (HeaderStoredArticle* article = FindArticle()) {
            std::vector<char> buffer(kFullHeaderSearchBytes, 0);
            if (article->GetFullHeaders(buffer.data(), buffer.size())) {
                buffer.back() = 0;
                // Once the full headers could be read their answer is final, even when it is no.
                // The sender and subject are searched only when there is no body, no article or no
                // readable headers.
                return contains(buffer.data());
            }
        }
    }
    return contains(Shared().from) || contains(fSubject);
}

// A missing article or a null pattern counts as no match, and the article is not searched.
bool CArticleHeader::BodyContainsStr(const char* pattern, bool caseSensitive)
{
    HeaderStoredArticle* article = FindArticle();
    return article && pattern && article->ArticleContains(pattern, caseSensitive);
}

}  // namespace varn
