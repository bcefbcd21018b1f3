#include "foundation/LockRank.h"
#include "foundation/TCondition.h"
#include "foundation/TMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace varn;

namespace {

std::vector<LockOrderFault> gFaults;

void RecordFault(const LockOrderFault& fault)
{
    gFaults.push_back(fault);
}

// Records order faults instead of aborting, for the length of a test.
class LockOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LockOrderCheckingEnabled())
            GTEST_SKIP() << "lock order checking is off in release builds";
        gFaults.clear();
        fPrevious = SetLockOrderFaultHandler(&RecordFault);
    }
    void TearDown() override
    {
        if (LockOrderCheckingEnabled())
            SetLockOrderFaultHandler(fPrevious);
    }

private:
    LockOrderFaultHandler fPrevious = nullptr;
};

int gDeferredRuns = 0;
void CountDeferredRun()
{
    ++gDeferredRuns;
}

}  // namespace

TEST_F(LockOrder, TakingALowerRankWhileHoldingAHigherOneIsReported)
{
    TMutex array(kLockRankHeaderListArray);
    TRecursiveMutex tree(kLockRankTree);
    TMutex sort(kLockRankHeaderListSort);
    {
        std::lock_guard treeLock(tree);
        SMutexLock sortLock(sort);
    }
    ASSERT_EQ(gFaults.size(), 1u);
    EXPECT_EQ(gFaults[0].wantedRank, kLockRankHeaderListSort);
    EXPECT_EQ(gFaults[0].heldRank, kLockRankTree);

    // A try-lock nests the same way once it succeeds.
    TMutex commit(kLockRankHeaderListCommit);
    {
        SMutexLock arrayLock(array);
        SMutexTryLock commitLock(commit);
    }
    EXPECT_EQ(gFaults.size(), 2u);

    // Everything was released: the next lock of any rank is in order.
    SMutexLock commitLock(commit);
    EXPECT_EQ(gFaults.size(), 2u);
}

TEST_F(LockOrder, TheDocumentedOrderIsQuiet)
{
    TMutex openCount(kLockRankHeaderListOpenCount);
    TMutex commit(kLockRankHeaderListCommit);
    TMutex sort(kLockRankHeaderListCompaction);
    TRecursiveMutex tree(kLockRankTree);
    TMutex array(kLockRankHeaderListArray);
    TMutex pool(kLockRankPool);
    TMutex leaf;
    {
        SMutexLock a(openCount);
        SMutexLock b(commit);
        SMutexLock c(sort);
        std::lock_guard d(tree);
        std::lock_guard again(tree);   // re-entry is never a fault
        SMutexLock e(array);
        SMutexLock f(pool);
        SMutexLock g(leaf);
        EXPECT_EQ(LocksHeldByThisThread(), 8);
    }
    // Two locks of one rank (a child list's and its parent's) may nest.
    TMutex childCommit(kLockRankHeaderListCommit);
    {
        SMutexLock a(childCommit);
        SMutexLock b(commit);
    }
    // Locks may be released in any order.
    commit.Lock();
    array.Lock();
    commit.Unlock();
    SMutexLock h(pool);
    array.Unlock();
    EXPECT_TRUE(gFaults.empty());
}

TEST_F(LockOrder, EachThreadKeepsItsOwnStack)
{
    TRecursiveMutex tree(kLockRankTree);
    TMutex sort(kLockRankHeaderListSort);
    std::lock_guard treeLock(tree);
    std::thread other([&] { SMutexLock sortLock(sort); });
    other.join();
    EXPECT_TRUE(gFaults.empty());
}

TEST(LockRank, WorkPutOffUntilTheLastLockIsReleasedRunsOnce)
{
    gDeferredRuns = 0;
    CallWhenThreadHoldsNoLock(&CountDeferredRun);
    EXPECT_EQ(gDeferredRuns, 1);   // no lock held: at once

    TMutex outer(kLockRankHeaderListCommit);
    TCondition inner(kLockRankJobQueue);
    outer.Lock();
    inner.Lock();
    CallWhenThreadHoldsNoLock(&CountDeferredRun);
    CallWhenThreadHoldsNoLock(&CountDeferredRun);
    inner.Unlock();
    EXPECT_EQ(gDeferredRuns, 1);
    outer.Unlock();
    EXPECT_EQ(gDeferredRuns, 2);
    EXPECT_EQ(LocksHeldByThisThread(), 0);
}

// Release builds' lock classes keep only the inline count: work put off
// while it is above 0 still waits for the last release, and a release with
// nothing waiting changes only the count.
TEST(LockRank, TheCountAloneDefersWorkUntilItComesDownToZero)
{
    gDeferredRuns = 0;
    CountLockTaken();
    CountLockTaken();
    CallWhenThreadHoldsNoLock(&CountDeferredRun);
    EXPECT_EQ(LocksHeldByThisThread(), 2);
    CountLockReleased();
    EXPECT_EQ(gDeferredRuns, 0);
    CountLockReleased();
    EXPECT_EQ(gDeferredRuns, 1);
    EXPECT_EQ(LocksHeldByThisThread(), 0);

    // Nothing waits now: taking and releasing runs nothing again, and a
    // release past 0 leaves the count at 0.
    CountLockTaken();
    CountLockReleased();
    CountLockReleased();
    EXPECT_EQ(gDeferredRuns, 1);
    EXPECT_EQ(LocksHeldByThisThread(), 0);

    // Work that takes a lock of its own while it runs is not run again.
    CountLockTaken();
    CallWhenThreadHoldsNoLock(+[] {
        ++gDeferredRuns;
        TMutex own(kLockRankJobQueue);
        SMutexLock ownLock(own);
    });
    CountLockReleased();
    EXPECT_EQ(gDeferredRuns, 2);
    EXPECT_EQ(LocksHeldByThisThread(), 0);
}
