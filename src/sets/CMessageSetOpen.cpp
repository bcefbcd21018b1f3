// Opening and closing a message set by counting, the in-use mark, loading a
// large set and running its last close on a background thread, and tearing
// a set down before it is deleted.

#include "sets/CMessageSet.h"
#include "store/ErrorLog.h"

#include "headers/CArticleHeaderList.h"
#include "sets/SetArticleStore.h"
#include "sets/TLoadSetTask.h"

#include <chrono>
#include <thread>

namespace varn {

// ---------------------------------------------------------------------------
// Open count

bool CMessageSet::IsOpen() const
{
    return fHeaderList && fHeaderList->IsOpen();
}

void CMessageSet::IncrementOpenCount()
{
    std::lock_guard<TRecursiveMutex> lock(fOpenMutex);
    InitDataFiles();
    if (!fHeaderList)
        return;
    if (!fHeaderList->IsOpen()) {
        try {
            PrepareHeaderFile(false);
        } catch (...) {
            // The list opens with the URL it has and reports its own failure.
        }
    }
    try {
        fHeaderList->IncrementOpenCount();
    } catch (...) {
        // A failed read counts all the same: the count is given back, so a
        // failed open leaves the set closed.
        try {
            fHeaderList->DecrementOpenCount();
        } catch (...) {
            // The failed open is the error reported; giving the count back
            // is all that is left to do.
        }
        throw;
    }
    SetArticleStore* store = fArticleStore.get();
    if (store == nullptr)
        return;
    if (store->IsReading())
        store->WaitUntilRead();
    if (!store->IsOpen()) {
        bool created = false;
        if (std::optional<URL> url = GetFileURL(kSetFileKindArticles, true, &created, nullptr))
            store->SetURL(*url);
        try {
            store->IncrementOpenCount();
            if (created)
                store->InitEmptyFile();
        } catch (...) {
            try {
                fHeaderList->DecrementOpenCount();
            } catch (...) {
                // The failed open is the error reported.
            }
            throw;
        }
        if (fType == kSetTypeArchive || fType == kSetTypeSubscription || fType == kSetTypeSearch ||
            fType == kSetTypeNZB) {
            try {
                fHeaderList->UpdateFilenames();
            } catch (...) {
            }
        }
    } else {
        store->IncrementOpenCount();
    }
}

void CMessageSet::DecrementOpenCount()
{
    std::lock_guard<TRecursiveMutex> lock(fOpenMutex);
    if (!fHeaderList || !fHeaderList->IsOpen())
        return;
    fHeaderList->DecrementOpenCount();
    SetArticleStore* store = fArticleStore.get();
    if (store == nullptr)
        return;
    if (!fHeaderList->IsOpen()) {
        if (store->IsReading())
            store->WaitUntilRead();
        store->HeadersClosed();
    }
    if (store->IsOpen())
        store->DecrementOpenCount();
}

void CMessageSet::OpenSet()
{
    IncrementOpenCount();
}

void CMessageSet::CloseSet()
{
    DecrementOpenCount();
}

// ---------------------------------------------------------------------------
// In use

void CMessageSet::IncrementInUseCount()
{
    ++fInUseCount;
}

void CMessageSet::DecrementInUseCount()
{
    std::int16_t count = fInUseCount.load();
    while (count > 0 && !fInUseCount.compare_exchange_weak(count, std::int16_t(count - 1))) {
    }
}

bool CMessageSet::IsInUse()
{
    return fInUseCount.load() > 0;
}

// ---------------------------------------------------------------------------
// Background loading and purging

bool CMessageSet::ShouldLoadSetInBackground() const
{
    if (IsOpen() || fLoading.load())
        return false;
    if (std::int64_t(fHeaderCount) > kThresholdForBGSetLoad)
        return true;
    return GetCompleteSize() + GetQueuedSize() > kThresholdBytesForBGSetLoad;
}

bool CMessageSet::ShouldDecrementInBGThread()
{
    std::lock_guard<TRecursiveMutex> lock(fOpenMutex);
    return fHeaderList && fHeaderList->GetOpenCount() == 1 && fHeaderList->GetCount() > kThresholdForBGPurge;
}

void CMessageSet::CloseSetWithBackgroundPurge()
{
    if (ShouldDecrementInBGThread()) {
        if (ScheduleSetTaskInBackground(new TPurgeHeadersTask(this)))
            return;
    }
    DecrementOpenCount();
}

void CMessageSet::LoadInBackground()
{
    if (fLoading.exchange(true))
        return;
    try {
        InitDataFiles();
        // Marked before the task is queued, so a quick load's end is never
        // overwritten; an open on this thread clears the mark again.
        if (!fBackgroundOpener.SetMessageSet(this))
            fLoading = false;
    } catch (...) {
        fLoading = false;
        throw;
    }
}

void CMessageSet::LoadComplete(bool opened)
{
    if (opened)
        fLoadHandOver = true;
    fBackgroundOpener.Release();
    fLoading = false;
}

void CMessageSet::TakeLoadHandOver()
{
    if (fLoadHandOver.exchange(false))
        DecrementOpenCount();
}

void CMessageSet::AbortLoading(bool wait)
{
    if (fHeaderList && fHeaderList->IsOpening()) {
        fHeaderList->SetAbortLoading();
        if (wait)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// ---------------------------------------------------------------------------
// Guards

SMessageSetInUseOnly::SMessageSetInUseOnly(HeaderMessageSet* set) : fSet(set)
{
    if (fSet)
        fSet->IncrementInUseCount();
}

SMessageSetInUseOnly::~SMessageSetInUseOnly()
{
    if (fSet)
        fSet->DecrementInUseCount();
}

void SMessageSetInUseOnly::SetMessageSet(HeaderMessageSet* set)
{
    if (set == fSet)
        return;
    if (fSet)
        fSet->DecrementInUseCount();
    fSet = set;
    if (fSet)
        fSet->IncrementInUseCount();
}

SMessageSetOpenBackground::~SMessageSetOpenBackground()
{
    if (CMessageSet* set = fSet.exchange(nullptr)) {
        try {
            set->DecrementOpenCount();
        } catch (...) {
        }
    }
}

bool SMessageSetOpenBackground::SetMessageSet(CMessageSet* set)
{
    CMessageSet* held = fSet.load();
    if (set == held || set == nullptr)
        return false;
    if (held != nullptr && held->IsLoading())
        return false;
    fSet.store(set);
    if (ScheduleSetTaskInBackground(new TLoadSetTask(set)))
        return true;
    // Without a background thread the set opens here; the guard keeps that
    // count.
    set->IncrementOpenCount();
    return false;
}

// ---------------------------------------------------------------------------
// Deleting

void CMessageSet::AboutToBeDeleted()
{
    try {
        if (SetBrowser* browser = GetBrowserController()) {
            browser->ClearMessageSet();
            browser->ClearArticleOfSet(this);
        }
    } catch (...) {
        // The window lets go of the set as it can; the set goes all the same.
    }
    try {
        SMessageSetOpen open(this);
        StopAllForSet();
    } catch (...) {
        LogCurrentException("Stopping the work of a deleted set failed", "", GetID());
    }
    try {
        DeleteFiles();
        if (fHeaderList)
            fHeaderList->DisposeControls();
    } catch (...) {
        LogCurrentException("Deleting the files of a set failed", "", GetID());
    }
    try {
        DeleteUnRarPassword();
    } catch (...) {
        LogCurrentException("Deleting the archive password of a set failed", "", GetID());
    }
    CMessageSetBase::AboutToBeDeleted();
}

}  // namespace varn
