// The collection list: sorting tables, sort IDs, resetting for download and
// child collections made from extracted files.
#include "foundation/TextUtilities.h"
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/TFileList.h"

#include "headers/CollectionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Derives the file set ID from the sort ID, so a result can be traced to its collection: sort ID 2
// becomes 102. Both are set before the collection is added, because a list kept sorted reads the
// sort ID to choose the place.
CFileSet* Named(Collection& c, const char* series, std::int32_t sortID = 0)
{
    CFileSet* set = CFileSet::Make(0, series, c.list.get());
    set->SetSortID(sortID);
    set->SetFileSetID(sortID + 100);
    c.Sets().AddFileSet(set);
    return set;
}

// List positions run from 1 to GetCount(), not from 0.
std::vector<std::int32_t> Order(CFileSetList& list)
{
    std::vector<std::int32_t> ids;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        ids.push_back(list.GetFileSet(i)->GetFileSetID());
    return ids;
}

std::vector<std::int32_t> SortIDs(CFileSetList& list)
{
    std::vector<std::int32_t> ids;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        ids.push_back(list.GetFileSet(i)->GetSortID());
    return ids;
}

// Negative, 0 or positive as a orders before, with or after b by a sort
// field of the collection list.
int CompareCollectionsBy(std::int16_t field, const CFileSet* a, const CFileSet* b)
{
    switch (field) {
    case 0: return stricmp(a->GetSeries(), b->GetSeries());
    case 5: return int(a->GetStatus()) - int(b->GetStatus());
    case 6: return int(a->GetContent()) - int(b->GetContent());
    // Compared instead of subtracted, since the difference of two 32-bit IDs could overflow and
    // turn the sign around. Status and content are small enough to subtract as int.
    case 12: return a->GetSortID() < b->GetSortID() ? -1 : (a->GetSortID() > b->GetSortID() ? 1 : 0);
    // Fields without an order make all collections equal, so a stable sort leaves them where they
    // are.
    default: return 0;
    }
}

// A copy of the current order as pointers, so that the list can be compared with a model and not
// only by IDs.
std::vector<CFileSet*> Members(CFileSetList& list)
{
    std::vector<CFileSet*> sets;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        sets.push_back(list.GetFileSet(i));
    return sets;
}

}  // namespace

// Runs the list against a plain vector. Both start from the same 40 collections, are sorted the
// same way and then take 200 more, and they must agree after each step.
TEST(FileSetListOrder, ASortedListTakesANewCollectionAfterItsEquals)
{
    // A fixed seed, so that a failing sequence comes back in the next run of the same build.
    std::mt19937 random(4711);
    // Gives a number from 0 to n - 1.
    auto pick = [&random](int n) { return int(random() % std::uint32_t(n)); };
    // The first four fields really sort. Field 3 is accepted but keeps the order, and -1 stands
    // for a list on which SortBy is not called.
    const std::int16_t fields[] = {0, 5, 6, 12, 3, -1};
    for (std::int16_t field : fields) {
        for (bool descending : {false, true}) {
            Collection c;
            // Values come from small ranges on purpose, to produce many equals: four letters and
            // 20 numbers make 80 names, which are only 40 keys when case is ignored. Half of the
            // collections get a header, so that status and content vary as well.
            auto make = [&] {
                const std::string name = std::string(1, "abAB"[pick(4)]) + std::to_string(pick(20));
                CFileSet* set = CFileSet::Make(0, name.c_str(), c.list.get());
                set->SetSortID(pick(50));
                if (pick(2))
                    set->AddHeader(c.File(name + ".nfo", HeaderContentState(pick(2) ? kContentDecodedFile : 0),
                                          HeaderReadState(pick(3) ? kStateUnread : 1)));
                return set;
            };
            for (int i = 0; i < 40; ++i)
                c.Sets().AddFileSet(make());
            // Taken before sorting, when the list is still in order of arrival; the stable sort
            // further down starts from it.
            std::vector<CFileSet*> expected = Members(c.Sets());
            const bool sorting = field == 0 || field == 5 || field == 6 || field == 12;
            // Negative when a orders before b in the list's direction.
            auto order = [&](const CFileSet* a, const CFileSet* b) {
                const int result = CompareCollectionsBy(field, a, b);
                // Turns the comparison around instead of the finished list, so equals stay in
                // order of arrival when descending too.
                return descending ? -result : result;
            };
            if (field != -1)
                c.Sets().SortBy(field, descending);
            if (sorting)
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const CFileSet* a, const CFileSet* b) { return order(a, b) < 0; });
            ASSERT_EQ(Members(c.Sets()), expected) << "field " << field;
            for (int i = 0; i < 200; ++i) {
                CFileSet* set = make();
                // Without a sort field a new collection belongs at the end. With one, upper_bound
                // gives the place after the last equal: adding a 5 to 3, 5, 5, 9 puts it right
                // before the 9.
                auto place = expected.end();
                if (sorting)
                    place = std::upper_bound(expected.begin(), expected.end(), set,
                                             [&](const CFileSet* a, const CFileSet* b) { return order(a, b) < 0; });
                expected.insert(place, set);
                c.Sets().AddFileSet(set);
                // Checked after each addition, so the message names the first one that went wrong.
                ASSERT_EQ(Members(c.Sets()), expected) << "field " << field << ", addition " << i;
            }
            EXPECT_EQ(c.Sets().IsKeptSorted(), sorting) << "field " << field;
        }
    }
}

TEST(FileSetListOrder, SortsByFieldKeepingEqualsInOrder)
{
    {
        Collection c;
        Named(c, "beta", 1);
        Named(c, "Alpha", 2);
        Named(c, "alpha", 3);
        // Alpha and alpha are equal without case, so 102 stays before 103, and beta, added first
        // as 101, moves to the end.
        c.Sets().SortBy(0, false);
        EXPECT_EQ(Order(c.Sets()), (std::vector<std::int32_t>{102, 103, 101})) << "case ignored, equals kept";
        EXPECT_TRUE(c.Sets().IsAscending());
    }
    {
        Collection c;
        CFileSet* one = c.Set({c.File("a.nfo", kContentDecodedFile)});
        // Sits between the two equal collections, so the sort has to move it forward without
        // swapping its neighbours.
        CFileSet* two = c.Set({c.File("b.nfo", 0)});
        CFileSet* three = c.Set({c.File("c.nfo", kContentDecodedFile)});
        one->SetFileSetID(1);
        two->SetFileSetID(2);
        three->SetFileSetID(3);
        c.Sets().SortBy(6, false);
        EXPECT_EQ(Order(c.Sets()), (std::vector<std::int32_t>{2, 1, 3})) << "content 2 before 3, equals kept";
    }
    {
        Collection c;
        // The IDs lie on both sides of a byte boundary: 256 and 512 share a low byte of 0, and 511
        // has 255. A comparison by the low byte alone would not give the expected order.
        Named(c, "a", 512);
        Named(c, "b", 257);
        Named(c, "c", 511);
        Named(c, "d", 256);
        c.Sets().SortBy(12, false);
        EXPECT_EQ(SortIDs(c.Sets()), (std::vector<std::int32_t>{256, 257, 511, 512}));
        // Leaves the sequence alone but ends the sorted state, which decides where the next
        // collection goes.
        c.Sets().SortBy(3, false);
        EXPECT_EQ(SortIDs(c.Sets()), (std::vector<std::int32_t>{256, 257, 511, 512})) << "date: order kept";
        EXPECT_FALSE(c.Sets().IsKeptSorted());
        // Sort ID 1 would come first in a list still kept by sort ID; here it lands in position 5,
        // at the end.
        Named(c, "e", 1);
        EXPECT_EQ(c.Sets().GetFileSet(5)->GetSortID(), 1) << "no longer kept sorted: appended";
    }
}

// Sort IDs have to stay unique. Fixing raises an ID that is not above the one before it: 5, 5, 2
// becomes 5, 6, 7. Moving gives the wanted ID to one collection and pushes up those in its way:
// moving the 7 to 1 turns 1 and 2 into 2 and 3, while moving the 1 to 3 only pushes the old 3 to
// 4.
TEST(FileSetListOrder, SortIDsMakeRoom)
{
    const struct {
        std::vector<std::int32_t> before;
        int move;  // -1: FixSortIDs; else the index of the collection moved
        std::int32_t to;
        std::vector<std::int32_t> after;
    } cases[] = {
        {{5, 5, 2}, -1, 0, {5, 6, 7}},
        {{1, 2, 7}, 2, 1, {2, 3, 1}},
        {{1, 2, 3}, 0, 3, {3, 2, 4}},
    };
    for (const auto& test : cases) {
        Collection c;
        std::vector<CFileSet*> sets;
        for (std::int32_t id : test.before)
            sets.push_back(Named(c, "s", id));
        if (test.move < 0)
            c.Sets().FixSortIDs();
        else
            EXPECT_EQ(c.Sets().MoveFileSet(sets[std::size_t(test.move)], test.to), sets[std::size_t(test.move)]);
        // The list has not been sorted, so the IDs are read in the order of adding; only the
        // numbers change, not the positions.
        EXPECT_EQ(SortIDs(c.Sets()), test.after);
    }
    Collection c;
    CFileSet* zero = Named(c, "z", 0);
    // Undoes the 100 that Named gave it. An ID of 0 counts as none, so the lookup finds nothing
    // although a collection with that value is in the list.
    zero->SetFileSetID(0);
    EXPECT_EQ(c.Sets().GetFileSetByID(0), nullptr);
}

TEST(FileSetListOrder, HeaderListResetRemarksEveryCollection)
{
    Collection c;
    // The four files start out alike, downloaded and read, so after the reset only their kind can
    // explain a difference.
    CArticleHeader* index = c.File("x.par2", kContentDecodedFile, kStateRead);
    CArticleHeader* volume = c.File("x.vol00+01.par2", kContentDecodedFile, kStateRead);
    CArticleHeader* rar = c.File("x.rar", kContentDecodedFile, kStateRead);
    CArticleHeader* other = c.File("y.nfo", kContentDecodedFile, kStateRead);
    // Both collections get a tracker before the reset; the 2 expected in the log is one for each.
    c.Set({index, volume, rar})->GetProgressTracker(true);
    c.Set({other})->GetProgressTracker(true);
    c.services.switches[3212] = true;  // recovery files are not fetched again
    c.list->ResetList();
    EXPECT_EQ(c.collectionServices.log.resets, 2) << "every collection reset";
    EXPECT_EQ(index->GetState(), kStateMarked);
    EXPECT_EQ(rar->GetState(), kStateMarked);
    EXPECT_EQ(other->GetState(), kStateMarked);
    // The recovery file is the only one of the four left unmarked; the index is a PAR2 file too,
    // but it is fetched again.
    EXPECT_NE(volume->GetState(), kStateMarked);
}

TEST(FileSetListOrder, ExtractedFilesFormOneChildPerFolder)
{
    Collection c;
    CFileSet* parent = c.Set({c.File("post.rar")});
    CFileSetList* children = parent->EstablishChildren();
    // The first call creates the child list, and later calls return that same list, so children
    // already added are not lost.
    EXPECT_EQ(children, parent->EstablishChildren());
    const std::filesystem::path folder = c.folder.Path() / "Holiday Pictures";
    std::filesystem::create_directories(folder);
    // The files must really exist, because AddFile refuses a path with no entry on disk. The
    // signature bytes let the first two count as RAR volumes.
    WriteText(folder / "pics.part1.rar", "Rar!\x1A\x07");
    WriteText(folder / "pics.part2.rar", "Rar!\x1A\x07");
    WriteText(folder / "pics.avi.001", "x");

    CFileSet* first = children->AddFile(folder / "pics.part1.rar");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(children->AddFile(folder / "pics.part2.rar"), first);
    // Shares only the folder with the others and is a split piece, not a RAR volume. It joins the
    // same child, because grouping goes by folder and not by file kind.
    EXPECT_EQ(children->AddFile(folder / "pics.avi.001"), first);
    EXPECT_EQ(children->GetCount(), 1);
    EXPECT_STREQ(first->GetSeries(), "Holiday Pictures");
    EXPECT_EQ(first->GetSeriesDerivation(), 2);
    EXPECT_FALSE(first->IsTopLevel());
    EXPECT_EQ(first->GetStatus(), kStatusQueued) << "a child is always queued";
    EXPECT_EQ(first->GetRootParent(), parent);
    // A top-level collection has no root parent and does not name itself, so callers have to
    // expect null.
    EXPECT_EQ(parent->GetRootParent(), nullptr);
    EXPECT_EQ(first->GetRARCount(), 2);
    EXPECT_EQ(first->GetSplitCount(), 1);
    EXPECT_EQ(first->GetFirstVolumeFile(), folder / "pics.part1.rar");
    EXPECT_EQ(first->GetFileList()->GetFileCount(), 3);
    // The part number is the one in the name, so .001 is part 1. A part that is not there gives an
    // empty path and no error.
    EXPECT_EQ(first->GetSplitFileRefByPartNum(1), folder / "pics.avi.001");
    EXPECT_TRUE(first->GetSplitFileRefByPartNum(2).empty());

    parent->StartProgress();
    EXPECT_EQ(c.collectionServices.Updates().back(), 37);

    EXPECT_EQ(children->AddFile(folder), nullptr) << "a folder";
    EXPECT_EQ(children->AddFile(folder / "missing.rar"), nullptr) << "no entry";
    // The same file was taken by the child list above, so it is the kind of list that refuses it.
    EXPECT_EQ(c.Sets().AddFile(folder / "pics.part1.rar"), nullptr) << "a top-level list";
}

TEST(FileList, KeepsOnePathUnlessForcedAndCountsKinds)
{
    ScratchFolder folder;
    WriteText(folder.Path() / "x.zip", "PK");
    WriteText(folder.Path() / "y.zip.001", "PK");
    TFileList list;
    const std::string zip = (folder.Path() / "x.zip").string();
    // A path is listed once unless the second argument forces it; the repeated call without force
    // reports false and adds nothing.
    EXPECT_TRUE(list.AddURLToList(zip, false));
    EXPECT_FALSE(list.AddURLToList(zip, false));
    EXPECT_TRUE(list.AddFileToList(folder.Path() / "y.zip.001", false));
    EXPECT_EQ(list.GetFileCount(), 2);
    EXPECT_EQ(list.GetMIMECount(51, false), 1) << "the split piece left out";
    EXPECT_EQ(list.GetMIMECount(51, true), 2);

    // Forced, so the path is now listed twice and the count rises from 2 to 3.
    EXPECT_TRUE(list.AddURLToList(zip, true));
    EXPECT_EQ(list.GetFileCount(), 3);
    // One call removes one entry. The path is listed twice, so two calls succeed and the third
    // finds nothing.
    EXPECT_TRUE(list.RemovePathFromList(zip));
    EXPECT_TRUE(list.RemovePathFromList(zip));
    EXPECT_FALSE(list.RemovePathFromList(zip));
    EXPECT_TRUE(list.AddURLToList(zip, false)) << "gone, so added again";

    std::filesystem::path file;
    // Indexes start at 0 here, unlike the positions of the collection list. Two entries are left,
    // so 1 is the last index and 2 is out of range.
    EXPECT_TRUE(list.GetFileAtIndex(0, file));
    EXPECT_FALSE(list.GetFileAtIndex(2, file));
    // Index 2 now has an entry, as paths are listed without a look at the disk; the check for the
    // file comes when it is fetched.
    list.AddURLToList((folder.Path() / "gone.zip").string(), false);
    EXPECT_FALSE(list.GetFileAtIndex(2, file)) << "listed but not on disk";
}
