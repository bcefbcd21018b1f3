// Lock ranks: the one order in which the program's long-lived locks nest
// (docs/locking.md explains each rank and why it sits where it does).
//
// Every long-lived lock (TMutex, TCondition, TRecursiveMutex,
// TReadWriteMutex) carries a rank.  A thread may take a lock whose rank is
// equal to or higher than every rank it already holds; taking a lower one
// is a lock-order fault.  Debug builds (and so every test build) keep a
// thread-local stack of the locks each thread holds and report such a fault
// at once, before the thread blocks; release builds keep no stack.  Taking
// a lock that the thread already holds (the re-entrant kinds) is never a
// fault, and a try-lock is checked like a lock, since it nests the same way
// once it succeeds.
//
// Besides the checker, every build counts the locks a thread holds, so
// that work which must never run under a lock (the error-log sink) can be
// put off until the thread lets go of its last one: see
// CallWhenThreadHoldsNoLock.
//
// New code that owns a long-lived lock picks the rank of the layer it
// belongs to from the table below (or adds one, with a line in
// docs/locking.md) and passes it to the lock's constructor.  A lock built
// without a rank is a leaf: no other lock may be taken while it is held.
#pragma once

#include <cstdint>

namespace varn {

enum LockRank : std::int32_t {
    // A set's download lock: held while a download job chooses and claims
    // its next part, and by the stop and kill operations of one article or
    // collection, so nothing is claimed while they run.  The set list's
    // advance lock and the download job's lock come under it.
    kLockRankSetDownload = 60,
    kLockRankSetAdvance = 65,
    kLockRankDownloadJob = 70,
    // A stored article's network lock: a download task holds it for the
    // whole parse of a response into the article (which may open sets,
    // commit lists and apply rules), so it comes before every other lock.
    kLockRankStoredArticleNetwork = 80,
    // The mail account's record (made from and released to the account
    // list with this held).
    kLockRankMailAccount = 90,
    // A header's part assembly (striped by header address): the decoder it
    // runs chooses folders by the location rules and settings and logs its
    // errors, so every list and the error log may be taken inside it.
    kLockRankHeaderAssemble = 92,
    // The error log: an entry is added to the Errors box (its header list,
    // its counts in the set list) under this lock, so no list lock may be
    // held when an error is logged; the stores' errors wait for that.
    kLockRankErrorLog = 95,
    // A newsgroup's purge of expired headers: held while the purge opens
    // the subscription, walks its headers and writes the group's numbers
    // into the set list.
    kLockRankNewsgroupPurge = 98,
    // Object lists (rules, accounts, settings, the set list): the read/write
    // lock a master list shares with its views and embedded lists, then the
    // list's own mutexes.
    kLockRankObjectList = 100,
    kLockRankObjectListOpenCount = 110,
    kLockRankObjectListCommit = 120,
    kLockRankObjectListCompaction = 130,
    kLockRankObjectListSort = 140,
    // Message sets: a set's own state (open count, in-use count, loading).
    kLockRankMessageSet = 200,
    // Header lists, in the order their mutexes nest.  A child list's lock
    // of a rank comes before its parent's of the same rank.
    kLockRankHeaderListOpenCount = 300,
    kLockRankHeaderListCommit = 310,
    kLockRankHeaderListSort = 315,
    kLockRankHeaderListCompaction = 320,
    kLockRankHeaderListTimer = 350,
    // A primary list's trees, then the header list's array, then its file:
    // tree operations look headers up in the lists while they hold the
    // tree, so list walks that ask the trees take the tree first.
    kLockRankTree = 400,
    kLockRankHeaderListArray = 402,
    kLockRankHeaderFile = 404,
    // After the trees: a list's children (the trees find a header's shown
    // entries through them) and the file-set list the file tree feeds
    // (sorted under its sort mutex).
    kLockRankHeaderListChildren = 405,
    kLockRankFileSetListSort = 415,
    kLockRankFileSetList = 420,
    kLockRankHeaderAnalyzer = 450,
    // Stored-article lists, in the order their mutexes nest.  Header lists
    // delete stored articles while they hold their commit lock, so these
    // come after every header-list lock.
    kLockRankArticleListOpenCount = 460,
    kLockRankArticleListCommit = 470,
    kLockRankArticleListCompaction = 480,
    kLockRankArticleListArray = 490,
    // The striped header locks, then the innermost locks of a list: its
    // pool and its file.
    kLockRankHeaderStripe = 520,
    kLockRankPoolRecycler = 590,
    kLockRankPool = 600,
    // The thread registry's slot tables: a thread may be made and started
    // while they are held.
    kLockRankNetworkSlots = 650,
    // Jobs and worker threads.
    kLockRankJobThreadControl = 700,
    kLockRankJobQueue = 710,
    kLockRankJobThread = 720,
    kLockRankJobThreadPause = 730,
    // Locks that take no other lock while held.
    kLockRankLeaf = 1000,
};

// The text used for a rank in fault reports ("header list array").
const char* LockRankName(std::int32_t rank);

// The count of locks the calling thread holds, kept by every build, and
// whether work waits for it to come down to 0 (CallWhenThreadHoldsNoLock).
// Every lock taken and released passes here, so the count is kept inline:
// the call out of line is made only when work is waiting.
struct ThreadLockCount {
    int held;
    bool workWaiting;
};
inline thread_local constinit ThreadLockCount tThreadLockCount{0, false};

// Runs the work put off until the thread holds no lock (out of line).
void RunWorkWaitingForNoLock();

inline void CountLockTaken()
{
    ++tThreadLockCount.held;
}

inline void CountLockReleased()
{
    ThreadLockCount& count = tThreadLockCount;
    if (count.held > 0 && --count.held == 0 && count.workWaiting)
        RunWorkWaitingForNoLock();
}

// Called by the lock classes around every acquisition and release.  Before
// taking a lock, NoteLockWanted checks the order (debug builds); after
// taking it, NoteLockTaken records it; NoteLockReleased forgets it and, when
// it was the thread's last lock, runs the work put off until then.  Release
// builds keep no stack: the calls are only the inline count.
#ifndef NDEBUG
void NoteLockWanted(std::int32_t rank, const void* lock);
void NoteLockTaken(std::int32_t rank, const void* lock);
void NoteLockReleased(const void* lock);
#else
inline void NoteLockWanted(std::int32_t, const void*) {}
inline void NoteLockTaken(std::int32_t, const void*)
{
    CountLockTaken();
}
inline void NoteLockReleased(const void*)
{
    CountLockReleased();
}
#endif

// How many locks the calling thread holds (every build).
inline int LocksHeldByThisThread()
{
    return tThreadLockCount.held;
}

// Runs work on the calling thread as soon as it holds no lock: at once when
// it holds none, otherwise when it releases its last one.  Work put off
// this way runs in the order it was given; work that takes and releases
// locks of its own does not re-enter the queue.
using DeferredLockWork = void (*)();
void CallWhenThreadHoldsNoLock(DeferredLockWork work);

// Fault reports.  The default handler writes both locks' ranks to stderr
// and aborts; tests install their own.  Returns the previous handler.
struct LockOrderFault {
    std::int32_t wantedRank;
    std::int32_t heldRank;
};
using LockOrderFaultHandler = void (*)(const LockOrderFault& fault);
LockOrderFaultHandler SetLockOrderFaultHandler(LockOrderFaultHandler handler);

// Whether this build checks the order (debug builds do).
bool LockOrderCheckingEnabled();

}  // namespace varn
