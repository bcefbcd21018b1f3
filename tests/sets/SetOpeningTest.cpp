/*
 * Drives a message set's open and in-use counts, by direct calls, through the scoped holders and
 * through background loads, and checks when its headers are dropped. The fixture makes the sets;
 * StoreOf gives the double behind a set, which counts opens and closes and can hold up or fail a
 * read. Where a load or purge runs on another thread, the test runs the main queue with
 * RunMainUntil until the awaited state shows.
 */
#include "sets/SetDoubles.h"

#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

class SetOpening : public SetFilesTest {
protected:
    // Makes an archive set that claims a size without having headers behind it, so that size
    // limits can be tested cheaply. The byte totals go in through a derived constructor, the
    // header count through its property.
    CMessageSet* MakeSized(const char* name, std::int32_t headers, std::int64_t complete = 0,
                           std::int64_t queued = 0)
    {
        struct Sized : CMessageSet {
            Sized(CVarnObjectList* list, std::int64_t complete, std::int64_t queued) : CMessageSet(list)
            {
                fCompleteBytes = complete;
                fQueuedBytes = queued;
            }
        };
        auto* set = new (gMessageSets) Sized(gMessageSets, complete, queued);
        set->SetType(kSetTypeArchive);
        set->setValue(kPropSetName, 'cstr', name);
        gMessageSets->AddObject(set);
        // The counts of a new header file start at 0: the stored count is
        // given once the files exist.
        set->InitDataFiles();
        set->setValue(kPropHeaderCount, 'long', &headers);
        return set;
    }
    // Keeps the order of arrival and drops other sets' updates, so front and back are this set's
    // first and last load reports: a large load gives 23 and then 25.
    std::vector<UIUpdate> UpdatesOf(CMessageSet* set) const
    {
        std::vector<UIUpdate> found;
        for (const UIUpdate& update : updates)
            if (update.setID == set->GetID() && (update.codes[0] == 23 || update.codes[0] == 25))
                found.push_back(update);
        return found;
    }
};

TEST_F(SetOpening, OpeningIsCountedAndTheLastCloseDropsTheHeaders)
{
    CMessageSet* set = MakeSet("Counted");
    AddHeaders(set, 3);
    StoreDouble* store = StoreOf(set);
    ASSERT_NE(store, nullptr);
    const int closedBefore = store->headersClosed;
    set->IncrementOpenCount();
    set->IncrementOpenCount();
    EXPECT_EQ(store->openCount, 2);
    set->DecrementOpenCount();
    EXPECT_TRUE(set->IsOpen());
    EXPECT_EQ(set->GetHeaderList()->GetCount(), 3);
    EXPECT_EQ(store->headersClosed, closedBefore);
    set->DecrementOpenCount();
    EXPECT_FALSE(set->IsOpen());
    EXPECT_EQ(set->GetHeaderList()->GetCount(), 0);
    EXPECT_EQ(store->headersClosed, closedBefore + 1);
    EXPECT_EQ(store->openCount, 0);
    // A closed set answers its stored count without opening.
    EXPECT_EQ(set->GetMessageCount(false), 3);
    EXPECT_FALSE(set->IsOpen());
    // The last close emptied the list, yet this form must also answer 3 and leave no open count
    // behind.
    EXPECT_EQ(set->GetMessageCount(true), 3);
    EXPECT_FALSE(set->IsOpen());
}

TEST_F(SetOpening, InUseMarksCountWithoutGoingBelowZero)
{
    CMessageSet* set = MakeSet("Marked");
    {
        SMessageSetInUseOnly mark(set);
        EXPECT_TRUE(set->IsInUse());
        EXPECT_FALSE(set->IsOpen());
    }
    EXPECT_FALSE(set->IsInUse());
    // One decrement too many must stop at 0. At -1 the next mark would only bring the count back
    // to 0, and a set in use would look free.
    set->DecrementInUseCount();
    EXPECT_EQ(set->GetInUseCount(), 0);
    {
        SMessageSetInUse use(set);
        EXPECT_TRUE(set->IsOpen());
        EXPECT_EQ(set->GetInUseCount(), 1);
        CMessageSet* other = MakeSet("Other");
        use.SetMessageSet(other);
        EXPECT_EQ(set->GetInUseCount(), 0);
        EXPECT_FALSE(set->IsOpen());
        EXPECT_EQ(other->GetInUseCount(), 1);
        EXPECT_TRUE(other->IsOpen());
    }
}

TEST_F(SetOpening, OpeningWaitsForAStoredArticleReadWithoutPolling)
{
    CMessageSet* set = MakeSet("Waiting");
    set->InitDataFiles();
    StoreDouble* store = StoreOf(set);
    store->reading = true;  // another caller is reading the list
    std::atomic<bool> opened{false};
    // The store was marked as reading before this thread starts, so the opener is sure to find the
    // list busy.
    std::thread opener([&]() {
        set->IncrementOpenCount();
        opened = true;
    });
    for (int i = 0; i < 1000 && store->waits == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(store->waits, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(opened);
    store->Release();
    opener.join();
    EXPECT_TRUE(opened);
    // One ask before the wait and one after waking are allowed; a polling opener would have asked
    // many more times during the 20 ms.
    EXPECT_LE(store->readingAsked, 2);
    set->DecrementOpenCount();
}

TEST_F(SetOpening, LargeSetsLoadInTheBackground)
{
    // The first pair brackets the header limit: 2000 is not over it, 2001 is. The second pair
    // brackets the limit on complete plus queued bytes: 2,100,000,000 is over it, 2,000,000,000 is
    // not.
    const struct {
        std::int32_t headers;
        std::int64_t complete;
        std::int64_t queued;
        bool background;
    } cases[] = {
        {2000, 0, 0, false},
        {2001, 0, 0, true},
        {10, 1500000000, 600000000, true},
        {10, 1500000000, 500000000, false},
    };
    for (const auto& c : cases) {
        CMessageSet* set = MakeSized("Sized", c.headers, c.complete, c.queued);
        EXPECT_EQ(set->ShouldLoadSetInBackground(), c.background) << c.headers << " " << c.queued;
        SMessageSetOpen open(set);
        // Once the set is open there is nothing left to load, whatever its size.
        EXPECT_FALSE(set->ShouldLoadSetInBackground());
    }
}

TEST_F(SetOpening, AViewLeavingAVeryLargeSetHandsTheCloseToAPurgeTask)
{
    CMessageSet* big = MakeSet("Big");
    AddHeaders(big, 10000);
    CMessageSet* next = MakeSet("Next");
    {
        SMessageSetOpen view(big);
        {
            SMessageSetOpen second(big);
            view.SetMessageSetWithBackgroundPurge(next);
            // Another holder: only the count went down, here.
            EXPECT_EQ(BackgroundThreadCount(), 0);
            EXPECT_TRUE(big->IsOpen());
        }
        EXPECT_FALSE(big->IsOpen());
        // Now view is the only holder of big, so leaving it again is the last close.
        view.SetMessageSet(big);
        view.SetMessageSetWithBackgroundPurge(next);
        EXPECT_EQ(BackgroundThreadCount(), 1);
        EXPECT_TRUE(RunMainUntil([&]() { return !big->IsOpen(); }));
    }

    CMessageSet* smaller = MakeSet("Smaller");
    AddHeaders(smaller, 9999);
    // Ends the purge thread of the first part, so that the count of 0 below speaks for this set
    // alone. Its 9999 headers are one short of the 10000 that were handed over.
    StopBackgroundThreads();
    SMessageSetOpen view(smaller);
    view.SetMessageSetWithBackgroundPurge(next);
    EXPECT_FALSE(smaller->IsOpen());
    EXPECT_EQ(BackgroundThreadCount(), 0);
}

TEST_F(SetOpening, ABackgroundLoadReportsItsStartAndEnd)
{
    // 900 headers load with an end report alone, 1001 with a start report as well.
    CMessageSet* small = MakeSized("Small", 900);
    CMessageSet* large = MakeSized("Large", 1001);
    for (CMessageSet* set : {small, large}) {
        set->LoadInBackground();
        EXPECT_TRUE(RunMainUntil([&]() { return !UpdatesOf(set).empty() && UpdatesOf(set).back().codes[0] == 25; }));
    }
    ASSERT_EQ(UpdatesOf(small).size(), 1u);
    const std::vector<UIUpdate> largeUpdates = UpdatesOf(large);
    ASSERT_EQ(largeUpdates.size(), 2u);
    EXPECT_EQ(largeUpdates[0].codes[0], 23);
    EXPECT_EQ(largeUpdates[1].codes[0], 25);
    EXPECT_EQ(largeUpdates[1].packed.Value(), 0u);
    EXPECT_EQ(largeUpdates[1].keepClosed, 1);
    EXPECT_EQ(largeUpdates[1].afterKeepClosed, 1);
    EXPECT_EQ(UpdatesOf(small)[0].afterKeepClosed, 0);

    // The first view takes over the load's count.
    EXPECT_TRUE(large->GetLoadHandOver());
    {
        SMessageSetOpen view(large);
        // The finished load still holds one open count. The view made it two, the hand-over drops
        // the load's, and the view's is left: 1.
        large->TakeLoadHandOver();
        EXPECT_EQ(large->GetHeaderList()->GetOpenCount(), 1);
    }
    EXPECT_FALSE(large->IsOpen());
    small->TakeLoadHandOver();
}

TEST_F(SetOpening, AFailedLoadLeavesTheSetClosed)
{
    CMessageSet* set = MakeSized("Failing", 1001);
    set->InitDataFiles();
    StoreOf(set)->failOpen = true;
    set->LoadInBackground();
    EXPECT_TRUE(RunMainUntil([&]() { return UpdatesOf(set).size() == 2; }));
    // The error travels as unsigned bits: -36 arrives as 4294967260.
    EXPECT_EQ(UpdatesOf(set)[1].packed.Value(), std::uint32_t(std::int32_t(-36)));
    EXPECT_EQ(UpdatesOf(set)[1].keepClosed, 0);
    EXPECT_FALSE(set->IsOpen());
    EXPECT_FALSE(set->IsLoading());
    // Nothing was opened, so there is no count for a view to take over.
    EXPECT_FALSE(set->GetLoadHandOver());
}

TEST_F(SetOpening, ThreeLargeSetsUseThreeThreadsAndAFourthQueuesOnTheFirst)
{
    std::vector<CMessageSet*> sets;
    for (int i = 0; i < 4; ++i) {
        sets.push_back(MakeSized(("Large" + std::to_string(i)).c_str(), 5000));
        sets.back()->InitDataFiles();
        // Held reads keep each load running until its Release, so the thread counts below do not
        // depend on speed.
        StoreOf(sets.back())->holdReads = true;
    }
    for (int i = 0; i < 3; ++i) {
        sets[std::size_t(i)]->LoadInBackground();
        StoreOf(sets[std::size_t(i)])->WaitForReaders(1);
    }
    EXPECT_EQ(BackgroundThreadCount(), 3);
    // A second request while loading starts nothing.
    sets[0]->LoadInBackground();
    sets[3]->LoadInBackground();
    EXPECT_EQ(BackgroundThreadCount(), 3);
    EXPECT_TRUE(sets[3]->IsLoading());
    EXPECT_EQ(StoreOf(sets[3])->readsWaiting, 0);
    // Two threads come free, but a queued load stays with the thread it was given.
    StoreOf(sets[1])->Release();
    StoreOf(sets[2])->Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The fourth waits behind the first set's load on the first thread.
    EXPECT_EQ(StoreOf(sets[3])->readsWaiting, 0);
    StoreOf(sets[3])->Release();
    StoreOf(sets[0])->Release();
    EXPECT_TRUE(RunMainUntil([&]() {
        for (CMessageSet* set : sets)
            if (set->IsLoading())
                return false;
        return true;
    }));
    for (CMessageSet* set : sets) {
        EXPECT_TRUE(set->IsOpen());
        set->TakeLoadHandOver();
        EXPECT_FALSE(set->IsOpen());
    }
}

}  // namespace
