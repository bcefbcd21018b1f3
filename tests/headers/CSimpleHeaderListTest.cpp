/*
 * Checks how a list of article headers queues, sizes, scores, numbers, appends and recycles, by
 * filling small lists from a scratch main list and reading the results back. SimpleFixture
 * supplies the main list, a list under test and a pretend collection. The first three tests assert
 * fixed results; the later ones feed the same steps to the list and to an oracle and compare the
 * two. A header goes into the main list before it goes into a simple list. Positions count from 1,
 * and 0 means not listed.
 */
#include "headers/CSimpleHeaderList.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "foundation/LArrayIterator.h"
#include "headers/PoolRecycler.h"

#include "headers/HeaderPartsDoubles.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Member order matters: f must exist before open and simple, which are both built from its list.
// The destructor disposes of simple first, while the main list it was made from is still there.
struct SimpleFixture {
    explicit SimpleFixture(const ScratchFolder& folder)
        : f(folder, kSetTypeInbox), open(f.list.get()), simple(CSimpleHeaderList::Make(f.list.get()))
    {
    }
    ~SimpleFixture() { CSimpleHeaderList::Dispose(simple); }

    // The counter gives each header its own message ID, <s1@x>, <s2@x> and so on. The header gets
    // its filename attributes and its collection before it joins the simple list, so it is
    // complete by the time the list sees it.
    CArticleHeader* File(const std::string& name)
    {
        ++next;
        CArticleHeader* header = f.NewHeader(name, "<s" + std::to_string(next) + "@x>", 1000, next);
        f.list->AddHeader(header, "");
        header->UpdateFileAttributesForFilename(name.c_str(), true);
        header->SetFileSet(Collection());
        simple->AddArticle(header);
        return header;
    }
    // The address of a one-byte member serves as the collection's identity. No CFileSet lies
    // behind it, so the pointer can be compared but must not be followed.
    CFileSet* Collection() { return reinterpret_cast<CFileSet*>(&marker); }

    ListFixture f;
    SHeadersListOpen open;
    CSimpleHeaderList* simple;
    int next = 0;
    char marker = 0;
};

}  // namespace

TEST(SimpleHeaderList, QueueingSkipsPar2FilesByTheFlagsAndUnqueueingSparesBusyHeaders)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    CArticleHeader* data = s.File("show.part01.rar");
    CArticleHeader* index = s.File("show.par2");
    CArticleHeader* volume = s.File("show.vol00+01.par2");
    ASSERT_TRUE(index->IsParIndexFile());
    ASSERT_TRUE(volume->IsParBlockFile());

    struct Case {
        bool skipRecovery;
        bool skipIndex;
        std::int32_t changed;
        bool indexQueued;
        bool volumeQueued;
    };
    // The data file is queued in each case, so the changed count is 1 plus one for each PAR2 kind
    // not skipped: skipping recovery volumes only gives 1 + 1 (the index) = 2.
    const Case cases[] = {{true, true, 1, false, false},
                          {true, false, 2, true, false},
                          {false, true, 2, false, true},
                          {false, false, 3, true, true}};
    for (const Case& c : cases) {
        // Back to unread before each case; otherwise headers marked by the case before would blur
        // the changed count.
        for (CArticleHeader* h : {data, index, volume})
            h->SetState(kStateUnread);
        EXPECT_EQ(s.simple->SetQueued(true, c.skipRecovery, c.skipIndex, false), c.changed);
        EXPECT_EQ(data->GetState(), kStateMarked);
        EXPECT_EQ(index->GetState() == kStateMarked, c.indexQueued);
        EXPECT_EQ(volume->GetState() == kStateMarked, c.volumeQueued);
    }

    // Unqueueing: a downloaded header, a deleted one and one downloading
    // stay as they are.
    CArticleHeader* downloaded = s.File("done.rar");
    downloaded->SetState(kStateMarked);
    downloaded->SetContent(kContentDecodedFile);
    CArticleHeader* deleted = s.File("gone.rar");
    deleted->SetState(kStateDeleted);
    // One running task is what makes a header count as downloading. The maker hands out this same
    // tracker, and only index asks for it below.
    auto* tracker = new TestTracker;
    tracker->running = 1;
    s.f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
    index->GetProgressTracker(true);
    volume->SetState(kStateExpiredMarked);
    // The last case left data, index and volume marked. Index is busy, downloaded has its file and
    // deleted is gone, so only data and volume change, which gives 2. The expired volume goes back
    // to expired unread, not to plain unread.
    EXPECT_EQ(s.simple->SetQueued(false, false, false, true), 2);
    EXPECT_EQ(data->GetState(), kStateUnread);
    EXPECT_EQ(volume->GetState(), kStateExpiredUnread);
    EXPECT_EQ(index->GetState(), kStateMarked);
    EXPECT_EQ(downloaded->GetState(), kStateMarked);
    EXPECT_EQ(deleted->GetState(), kStateDeleted);
}

TEST(SimpleHeaderList, SizesCountTheCollectionsHeaders)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    CArticleHeader* data = s.File("show.part01.rar");
    CArticleHeader* index = s.File("show.par2");
    CArticleHeader* volume = s.File("show.vol00+01.par2");
    // Listed in the same simple list but then moved to another collection, so the sums below must
    // pick headers by their collection and not just add up the list.
    CArticleHeader* foreign = s.File("other.rar");
    char otherMarker = 0;
    foreign->SetFileSet(reinterpret_cast<CFileSet*>(&otherMarker));
    // The headers are built with the same size arguments, so one size serves for all. The check
    // for more than zero matters because the multiples below would match trivially if it were 0.
    const std::int64_t each = data->GetNZBFileSize();
    ASSERT_GT(each, 0);
    ASSERT_EQ(index->GetNZBFileSize(), each);

    // With both switches on, the false form leaves out unread PAR2 files: only data counts at
    // first, marking the volume brings it in, and turning the second switch off brings in the
    // unread index as well. The true form counts all three from the start.
    s.f.services.switches[3212] = true;
    s.f.services.switches[3215] = true;
    EXPECT_EQ(s.simple->GetFileSetTotalSize(s.Collection(), true), 3 * each);
    EXPECT_EQ(s.simple->GetFileSetTotalSize(s.Collection(), false), each);
    volume->SetState(kStateMarked);
    EXPECT_EQ(s.simple->GetFileSetTotalSize(s.Collection(), false), 2 * each);
    s.f.services.switches[3215] = false;
    EXPECT_EQ(s.simple->GetFileSetTotalSize(s.Collection(), false), 3 * each);

    // 5 from data, -2 from index and nothing from volume make 3. The 100 belongs to the other
    // collection and would show at once if it leaked in.
    data->SetScore(5);
    index->SetScore(-2);
    foreign->SetScore(100);
    EXPECT_EQ(s.simple->GetFileSetTotalScore(s.Collection()), 3);

    // Starting at -1 exposes an output that the call leaves unwritten, since no expected result is
    // negative.
    std::int64_t lines = -1, linesDone = -1, bytesDone = -1;
    data->SetContent(kContentDecodedFile);
    s.simple->GetLinesCounts(true, lines, linesDone, bytesDone);
    EXPECT_EQ(lines, 20);  // the downloaded file and the queued volume
    // Only data is downloaded, so it alone supplies the 10 lines and the bytes done; the marked
    // volume adds its 10 to the total only.
    EXPECT_EQ(linesDone, 10);
    EXPECT_EQ(bytesDone, each);
}

TEST(SimpleHeaderList, RemovingAndNumberingKeepTheListOrder)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    CArticleHeader* a = s.File("a.rar");
    CArticleHeader* b = s.File("b.rar");
    CArticleHeader* c = s.File("c.rar");
    // Known to the main list but not put into the simple one, so the removal below meets a valid
    // header it does not hold.
    CArticleHeader* stranger = s.f.NewHeader("x", "<stranger@x>");
    s.f.list->AddHeader(stranger, "");

    s.simple->PeerDeletedArticle(stranger);
    s.simple->PeerDeletedArticle(nullptr);
    EXPECT_EQ(s.simple->GetCount(), 3);
    // Numbers a, b and c as 7, 8 and 9 and returns the next free ID, 10, so that numbering can
    // carry on from there.
    EXPECT_EQ(s.simple->ResetSortIDs(7), 10);
    EXPECT_EQ(a->GetSortID(), 7);
    EXPECT_EQ(c->GetSortID(), 9);
    s.simple->PeerDeletedArticle(b);
    EXPECT_EQ(s.simple->GetCount(), 2);
    // Removing b closes the gap: c moves from position 3 to 2, while b now reports 0.
    EXPECT_EQ(s.simple->GetIndexOf(c), 2);
    EXPECT_EQ(s.simple->GetIndexOf(b), 0);
}

// Appending to a collection's list keeps what the general insertion keeps:
// the same pointers in the same order, the same count and bytes stored, and
// a list an iterator walks (or one locked) is served by the general
// insertion itself.  A general array fed the same steps is the oracle.
TEST(SimpleHeaderList, AppendingKeepsWhatTheGeneralInsertionKeeps)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    // Forty headers cover the longest case, 33 appends, so no header appears twice within a case.
    // Removal by pointer relies on that to hit the same position in both arrays.
    std::vector<CArticleHeader*> pool;
    for (int i = 0; i < 40; ++i) {
        pool.push_back(s.f.NewHeader("h" + std::to_string(i), "<p" + std::to_string(i) + "@x>"));
        s.f.list->AddHeader(pool.back(), "");
    }
    enum Step { kAdd, kRemoveFirst, kRemoveLast, kRemoveMiddle, kIterate, kLock };
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"appends past several growths", std::vector<Step>(33, kAdd)},
        {"appends after removals from both ends",
         {kAdd, kAdd, kAdd, kAdd, kRemoveFirst, kAdd, kRemoveLast, kRemoveMiddle, kAdd, kAdd, kAdd, kAdd, kAdd}},
        {"emptied and filled again", {kAdd, kRemoveFirst, kAdd, kAdd, kRemoveLast, kRemoveLast, kAdd, kAdd, kAdd}},
        {"appends while an iterator walks", {kAdd, kAdd, kIterate, kAdd, kAdd, kRemoveMiddle, kAdd}},
        {"appends while locked are refused", {kAdd, kAdd, kLock, kAdd, kAdd}},
    };
    for (const Case& c : cases) {
        CSimpleHeaderList* list = CSimpleHeaderList::Make(s.f.list.get());
        TArray<CArticleHeader*> oracle;
        std::size_t next = 0;
        for (Step step : c.steps) {
            switch (step) {
            case kAdd: {
                CArticleHeader* header = pool[next++ % pool.size()];
                list->AddArticle(header);
                oracle.AddItem(header);
                break;
            }
            case kRemoveFirst:
            case kRemoveLast:
            case kRemoveMiddle: {
                // Nothing to remove from an empty array; without this check position 1 or 0 would
                // be read from it.
                if (oracle.GetCount() == 0)
                    break;
                // The middle rounds up: of 3 items it is (3 + 1) / 2 = 2, of 5 it is 3.
                const ArrayIndexT at = step == kRemoveFirst  ? 1
                                       : step == kRemoveLast ? oracle.GetCount()
                                                             : (oracle.GetCount() + 1) / 2;
                // The list is asked by pointer and the oracle by position, so the list must go
                // first, while oracle[at] still names the header.
                EXPECT_TRUE(list->RemoveIfListed(oracle[at])) << c.label;
                oracle.RemoveItemsAt(1, at);
                break;
            }
            case kIterate: {
                // The walk sees the items appended while it is under way.
                LArrayIterator walk(*list);
                LArrayIterator oracleWalk(oracle);
                CArticleHeader* item = nullptr;
                ASSERT_TRUE(walk.Next(&item)) << c.label;
                CArticleHeader* header = pool[next++ % pool.size()];
                list->AddArticle(header);
                oracle.AddItem(header);
                // The list's walk has already handed out its first item, so seen starts with it.
                // The oracle's walk has not moved yet and collects its first item in its own loop,
                // after the append.
                std::vector<CArticleHeader*> seen{item}, oracleSeen;
                while (walk.Next(&item))
                    seen.push_back(item);
                while (oracleWalk.Next(&item))
                    oracleSeen.push_back(item);
                EXPECT_EQ(seen, oracleSeen) << c.label;
                break;
            }
            case kLock: {
                // Both arrays are locked for just this one append and unlocked before the
                // comparison, so the appends in later steps are judged as ordinary ones.
                list->Lock();
                oracle.Lock();
                CArticleHeader* header = pool[next++ % pool.size()];
                list->AddArticle(header);
                oracle.AddItem(header);
                list->Unlock();
                oracle.Unlock();
                break;
            }
            }
            // Compared after each step, so a difference is caught at the step that caused it. The
            // counts must agree before the loop reads both arrays by position.
            ASSERT_EQ(list->GetCount(), oracle.GetCount()) << c.label;
            EXPECT_EQ(list->GetBytesStored(), oracle.GetBytesStored()) << c.label;
            EXPECT_EQ(list->IsSorted(), oracle.IsSorted()) << c.label;
            for (ArrayIndexT i = 1; i <= oracle.GetCount(); ++i)
                EXPECT_EQ(list->GetArticle(i), oracle[i]) << c.label << " at " << i;
        }
        CSimpleHeaderList::Dispose(list);
    }
}

// A list no other thread can reach yet takes its first headers without its
// mutex and keeps what the locked append keeps: the same items in the same
// order, the same record IDs, the same storage; the list then goes on as
// any list (appends, removals, lookups).
TEST(SimpleHeaderList, AppendingToAListNoOneElseReachesKeepsWhatTheLockedAppendKeeps)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    PoolRecycler recycler(s.f.list.get());
    int next = 0;
    // Every third header carries a preset ID, such as 43 for the third, and the others carry 0, so
    // the appends meet both numbered and unnumbered headers.
    auto header = [&s, &next] {
        ++next;
        CArticleHeader* h = s.f.NewHeader("u" + std::to_string(next), "<u" + std::to_string(next) + "@x>");
        s.f.list->AddHeader(h, "");
        h->SetID(next % 3 == 0 ? 40 + next : 0);
        return h;
    };
    struct Case {
        const char* label;
        int unshared;  // headers appended before the list is shared
        int shared;    // headers appended after
        bool recycled; // made from a list given back to the recycler
    };
    const Case cases[] = {
        {"one header", 1, 0, false},
        {"a first block", 3, 2, false},
        {"past a growth", 7, 9, false},
        {"a kept list", 2, 5, true},
    };
    for (const Case& c : cases) {
        // Gives the recycler an emptied list that has already held a header, so the Make below has
        // a used list to draw on.
        if (c.recycled) {
            CSimpleHeaderList* kept = CSimpleHeaderList::Make(s.f.list.get(), &recycler);
            kept->AddArticle(header());
            ASSERT_TRUE(kept->RemoveIfListed(kept->GetArticle(1)));
            CSimpleHeaderList::Dispose(kept);
        }
        CSimpleHeaderList* list = CSimpleHeaderList::Make(s.f.list.get(), &recycler);
        CSimpleHeaderList* oracle = CSimpleHeaderList::Make(s.f.list.get());
        std::vector<CArticleHeader*> added;
        for (int i = 0; i < c.unshared + c.shared; ++i) {
            CArticleHeader* h = header();
            // An append can write an ID into its header, so one header cannot serve both lists.
            // The twin copies the starting ID, and the two must still agree after both appends.
            CArticleHeader* twin = header();
            twin->SetID(h->GetID());
            if (i < c.unshared)
                list->AddArticleUnshared(h);
            else
                list->AddArticle(h);
            oracle->AddArticle(twin);
            added.push_back(h);
            EXPECT_EQ(h->GetID(), twin->GetID()) << c.label << " at " << i;
        }
        // A null header must add nothing, which the count comparison right after it confirms.
        list->AddArticleUnshared(nullptr);
        ASSERT_EQ(list->GetCount(), oracle->GetCount()) << c.label;
        EXPECT_EQ(list->GetBytesStored(), oracle->GetBytesStored()) << c.label;
        EXPECT_EQ(list->IsSorted(), oracle->IsSorted()) << c.label;
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            EXPECT_EQ(list->GetArticle(i), added[std::size_t(i - 1)]) << c.label << " at " << i;
        EXPECT_EQ(list->GetIndexOf(added.back()), list->GetCount()) << c.label;
        EXPECT_TRUE(list->RemoveIfListed(added.front())) << c.label;
        EXPECT_EQ(list->GetCount(), oracle->GetCount() - 1) << c.label;
        CSimpleHeaderList::Dispose(oracle);
        CSimpleHeaderList::Dispose(list);
    }
    // Lists disposed of above may still be held by the recycler; this lets them go before the test
    // ends.
    recycler.Forget();
}

// A list given back to its recycler serves the next collection as a new
// list would (no headers, sorted as an empty array is, IDs from 1), with its
// small storage kept; a list with a large block, or one an iterator still
// walks, is destroyed instead.  Forgetting the recycler destroys the kept
// lists (the leak check sees any left).
TEST(SimpleHeaderList, AListGivenBackToItsRecyclerServesAsANewList)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    PoolRecycler recycler(s.f.list.get());
    auto header = [&s](int i) {
        CArticleHeader* h = s.f.NewHeader("r" + std::to_string(i), "<r" + std::to_string(i) + "@x>");
        s.f.list->AddHeader(h, "");
        h->SetID(0);
        return h;
    };
    struct Case {
        const char* label;
        int headers;   // added before the list is given back
        bool walked;   // an iterator is attached while it is given back
        bool kept;
    };
    // Dividing by the pointer size turns the kept limit from bytes into a number of headers. One
    // header more pushes the storage over it.
    const Case cases[] = {
        {"never used", 0, false, true},
        {"a few headers", 3, false, true},
        {"as many as the kept block holds", int(CSimpleHeaderList::kMostKeptBytes / sizeof(void*)), false, true},
        {"more than a kept block holds", int(CSimpleHeaderList::kMostKeptBytes / sizeof(void*)) + 1, false, false},
        {"walked", 2, true, false},
    };
    int next = 0;
    for (const Case& c : cases) {
        CSimpleHeaderList* list = CSimpleHeaderList::Make(s.f.list.get(), &recycler);
        ASSERT_EQ(list->GetCount(), 0) << c.label;
        for (int i = 0; i < c.headers; ++i)
            list->AddArticle(header(next++));
        // Read before Dispose, since the list may be destroyed there.
        const std::uint32_t storage = list->GetBytesAllocated();
        {
            // A walk still attached when the list goes learns that it went.
            std::optional<LArrayIterator> walk;
            // The iterator lives to the end of the inner block, so it is still attached when
            // Dispose runs and detaches only afterwards.
            if (c.walked)
                walk.emplace(*list);
            CSimpleHeaderList::Dispose(list);
        }
        CSimpleHeaderList* again = CSimpleHeaderList::Make(s.f.list.get(), &recycler);
        // The storage tells the two outcomes apart: a kept list comes back with the bytes it had,
        // a destroyed one is replaced by a list with none.
        EXPECT_EQ(again->GetBytesAllocated(), c.kept ? storage : 0u) << c.label;
        // A new list in every other respect, fed as the general array is.
        EXPECT_EQ(again->GetCount(), 0) << c.label;
        EXPECT_EQ(again->GetArticle(1), nullptr) << c.label;
        EXPECT_TRUE(again->IsSorted()) << c.label;
        EXPECT_EQ(again->GetMessageSet(), s.f.list->GetMessageSet()) << c.label;
        TArray<CArticleHeader*> oracle;
        for (int i = 0; i < 5; ++i) {
            CArticleHeader* h = header(next++);
            again->AddArticle(h);
            oracle.AddItem(h);
            // The headers arrive with ID 0, so IDs 1 to 5 show that a reused list does not go on
            // counting from its earlier use.
            EXPECT_EQ(h->GetID(), i + 1) << c.label;
        }
        ASSERT_EQ(again->GetCount(), oracle.GetCount()) << c.label;
        for (ArrayIndexT i = 1; i <= oracle.GetCount(); ++i)
            EXPECT_EQ(again->GetArticle(i), oracle[i]) << c.label;
        EXPECT_EQ(again->GetIndexOf(oracle[3]), 3) << c.label;
        EXPECT_TRUE(again->RemoveIfListed(oracle[1])) << c.label;
        EXPECT_EQ(again->GetArticle(1), oracle[2]) << c.label;
        CSimpleHeaderList::Dispose(again);
    }
    recycler.Forget();
    // A list made after the recycler forgot its kept lists is a new one.
    CSimpleHeaderList* fresh = CSimpleHeaderList::Make(s.f.list.get(), &recycler);
    // No storage means that none of the lists given back earlier was handed out again.
    EXPECT_EQ(fresh->GetBytesAllocated(), 0u);
    CSimpleHeaderList::Dispose(fresh);
    // Disposing of fresh gave it to the recycler in turn, so a second Forget is needed to let it
    // go.
    recycler.Forget();
}
