#include "foundation/LockRank.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <string_view>
#include <vector>

namespace varn {

namespace {

#ifndef NDEBUG
constexpr bool kCheckOrder = true;
#else
constexpr bool kCheckOrder = false;
#endif

struct HeldLock {
    const void* lock;
    std::int32_t rank;
};

// Per thread (debug builds): the locks held, in the order taken.  Every
// build keeps the count (tThreadLockCount) and the work waiting for it to
// reach 0.  The held-lock stack and the count have a fixed size and no
// destructor, so that locks taken by exit-time destructors (static lists
// closing after the thread's other locals are gone) are still counted
// safely.  Deeper nesting than the stack holds is not checked.
struct HeldLockStack {
    static constexpr int kCapacity = 64;
    HeldLock items[kCapacity];
    int count;

    const HeldLock* begin() const { return items; }
    const HeldLock* end() const { return items + (count < kCapacity ? count : kCapacity); }
};
#ifndef NDEBUG
thread_local HeldLockStack tHeld;
#endif
thread_local std::vector<DeferredLockWork> tDeferred;
thread_local bool tRunningDeferred = false;

// VARNHOLT_LOCK_ORDER=report makes the default handler go on after its
// report, so that one run lists every fault (for finding them, not for CI).
bool ReportOnly()
{
    static const bool reportOnly = [] {
        const char* mode = std::getenv("VARNHOLT_LOCK_ORDER");
        return mode != nullptr && std::string_view(mode) == "report";
    }();
    return reportOnly;
}

void DefaultFaultHandler(const LockOrderFault& fault)
{
    std::fprintf(stderr,
                 "Lock order fault: taking a %s lock (rank %d) while holding a %s lock (rank %d); "
                 "see docs/locking.md\n",
                 LockRankName(fault.wantedRank), static_cast<int>(fault.wantedRank),
                 LockRankName(fault.heldRank), static_cast<int>(fault.heldRank));
    // Where: the stack of the thread that asked for the lock.
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, 2);
    if (!ReportOnly())
        std::abort();
}

std::atomic<LockOrderFaultHandler> sFaultHandler{&DefaultFaultHandler};

void RunDeferredWork()
{
    if (tRunningDeferred)
        return;
    tRunningDeferred = true;
    // Work may put off more work (it may take locks and log); take the
    // queue one item at a time until it stays empty.
    while (!tDeferred.empty()) {
        const DeferredLockWork work = tDeferred.front();
        tDeferred.erase(tDeferred.begin());
        work();
    }
    tThreadLockCount.workWaiting = false;
    tRunningDeferred = false;
}

}  // namespace

void RunWorkWaitingForNoLock()
{
    RunDeferredWork();
}

const char* LockRankName(std::int32_t rank)
{
    switch (rank) {
    case kLockRankSetDownload: return "set download";
    case kLockRankSetAdvance: return "set list advance";
    case kLockRankDownloadJob: return "download job";
    case kLockRankStoredArticleNetwork: return "stored article network";
    case kLockRankMailAccount: return "mail account";
    case kLockRankObjectList: return "object list read/write";
    case kLockRankObjectListOpenCount: return "object list open count";
    case kLockRankObjectListCommit: return "object list commit";
    case kLockRankObjectListCompaction: return "object list compaction";
    case kLockRankObjectListSort: return "object list sort";
    case kLockRankErrorLog: return "error log";
    case kLockRankNetworkSlots: return "thread registry slots";
    case kLockRankMessageSet: return "message set";
    case kLockRankHeaderListOpenCount: return "header list open count";
    case kLockRankHeaderListCommit: return "header list commit";
    case kLockRankHeaderListCompaction: return "header list compaction";
    case kLockRankHeaderListSort: return "header list sort";
    case kLockRankHeaderListChildren: return "header list children";
    case kLockRankHeaderListTimer: return "header list commit timer";
    case kLockRankFileSetList: return "file set list";
    case kLockRankFileSetListSort: return "file set list sort";
    case kLockRankHeaderAnalyzer: return "header analyzer";
    case kLockRankArticleListOpenCount: return "stored-article list open count";
    case kLockRankArticleListCommit: return "stored-article list commit";
    case kLockRankArticleListCompaction: return "stored-article list add and compaction";
    case kLockRankArticleListArray: return "stored-article list array";
    case kLockRankPoolRecycler: return "pool recycler";
    case kLockRankTree: return "thread or file tree";
    case kLockRankHeaderListArray: return "header list array";
    case kLockRankHeaderFile: return "header list file";
    case kLockRankHeaderAssemble: return "header part assembly";
    case kLockRankHeaderStripe: return "header";
    case kLockRankPool: return "memory pool";
    case kLockRankJobThreadControl: return "thread control";
    case kLockRankJobThread: return "job thread";
    case kLockRankJobQueue: return "job queue";
    case kLockRankJobThreadPause: return "job thread pause";
    case kLockRankLeaf: return "leaf";
    default: return "unnamed";
    }
}

#ifndef NDEBUG
void NoteLockWanted(std::int32_t rank, const void* lock)
{
    if constexpr (kCheckOrder) {
        const HeldLock* highest = nullptr;
        for (const HeldLock& held : tHeld) {
            if (held.lock == lock)
                return;  // re-entry of a lock the thread holds
            if (highest == nullptr || held.rank > highest->rank)
                highest = &held;
        }
        if (highest != nullptr && rank < highest->rank)
            sFaultHandler.load()(LockOrderFault{rank, highest->rank});
    } else {
        (void)rank;
        (void)lock;
    }
}

void NoteLockTaken(std::int32_t rank, const void* lock)
{
    CountLockTaken();
    if constexpr (kCheckOrder) {
        if (tHeld.count < HeldLockStack::kCapacity)
            tHeld.items[tHeld.count] = HeldLock{lock, rank};
        ++tHeld.count;
    }
    else
        (void)rank, (void)lock;
}

void NoteLockReleased(const void* lock)
{
    if constexpr (kCheckOrder) {
        // Locks need not be released in the reverse order they were taken.
        const int kept = tHeld.count < HeldLockStack::kCapacity ? tHeld.count : HeldLockStack::kCapacity;
        int found = kept - 1;
        while (found >= 0 && tHeld.items[found].lock != lock)
            --found;
        if (found >= 0) {
            for (int i = found; i + 1 < kept; ++i)
                tHeld.items[i] = tHeld.items[i + 1];
            --tHeld.count;
        } else if (tHeld.count > HeldLockStack::kCapacity) {
            --tHeld.count;  // one of the locks taken past the stack's end
        }
    } else {
        (void)lock;
    }
    CountLockReleased();
}
#endif

void CallWhenThreadHoldsNoLock(DeferredLockWork work)
{
    if (tThreadLockCount.held == 0 && !tRunningDeferred) {
        work();
        return;
    }
    if (std::find(tDeferred.begin(), tDeferred.end(), work) == tDeferred.end())
        tDeferred.push_back(work);
    tThreadLockCount.workWaiting = true;
}

LockOrderFaultHandler SetLockOrderFaultHandler(LockOrderFaultHandler handler)
{
    return sFaultHandler.exchange(handler != nullptr ? handler : &DefaultFaultHandler);
}

bool LockOrderCheckingEnabled()
{
    return kCheckOrder;
}

}  // namespace varn
