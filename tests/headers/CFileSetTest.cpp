/*
 * Checks how a collection of article headers counts its files, names itself and keeps its list,
 * and how the list of collections finds, sorts, adds and drops them. SetFixture supplies headers
 * with file names and collections already on the list, and the tests then drive both through their
 * public calls. Small cases pin exact values, while the longer ones run seeded random operations
 * beside a plain vector or a second, simply built collection and compare after every step or
 * round. Collections that were never added to the list have to be given back by the test itself,
 * before the fixture that holds the list goes.
 */
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/CSimpleHeaderList.h"
#include "headers/FileNameAttributes.h"
#include "headers/PoolRecycler.h"

#include "headers/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Set leaves its collection on the list, so a later RemoveAll or RemoveFileSets reaches it; a test
// that calls CFileSet::Make directly has to hand the collection back itself.
struct SetFixture : TreeList {
    int next = 0;
    CArticleHeader* File(const std::string& name, const std::string& subject = "")
    {
        // The counter gives each header a message ID of its own, <f1@x>, <f2@x> and so on. Without
        // a subject the file name serves as the subject too.
        CArticleHeader* header = Header("<f" + std::to_string(++next) + "@x>", 1000, subject.empty() ? name : subject);
        header->SetFilename(name.c_str());
        return header;
    }
    CFileSet* Set(const char* series)
    {
        CFileSet* set = CFileSet::Make(0, series, list.get());
        Sets().AddFileSet(set);
        return set;
    }
};

}  // namespace

TEST(FileNameAttributes, NamesTellKindVolumePartAndBlocks)
{
    // The numbers of a row follow the order of these members, so a member added in the middle
    // shifts the meaning of every row below.
    struct Case {
        const char* name;
        std::int16_t kind;
        std::int16_t volume;
        std::int16_t part;
        std::int16_t blocks;
        int split;
        int first;
        int oldStyle;
    };
    // The number after "vol" is not reported as a volume: "show.vol03+04.par2" gives volume 0 and
    // 4 blocks, and "+00" still counts as 1 block. Among RAR names, "show.part01.rar" and
    // "show.rar" are first volumes, while "show.r00" is not, although its volume number is 0 as
    // well. Split parts take their number from the last extension, whether it has three digits or
    // four, so "movie.avi.0004" is part 4.
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0, 0, 0},
        {"show.part01.rar", 64, 1, 0, 0, 0, 1, 0},
        {"show.part02.rar", 64, 2, 0, 0, 0, 0, 0},
        {"My.Party.part01.rar", 64, 1, 0, 0, 0, 1, 0},
        {"my.party.rar", 64, 0, 0, 0, 0, 1, 1},
        {"show.rar", 64, 0, 0, 0, 0, 1, 1},
        {"show.r00", 64, 0, 0, 0, 0, 0, 1},
        {"show.r07", 64, 7, 0, 0, 0, 0, 1},
        {"show.vol03+04.par2", 68, 0, 0, 4, 0, 0, 0},
        {"show.vol00+00.PAR2", 68, 0, 0, 1, 0, 0, 0},
        {"show.par2", 68, 0, 0, 0, 0, 1, 0},
        {"movie.avi.001", 32, 0, 1, 0, 1, 0, 0},
        {"movie.r15", 64, 15, 0, 0, 0, 0, 1},
        {"Movie.part01.rar", 64, 1, 0, 0, 0, 1, 0},
        {"movie.avi.002", 32, 0, 2, 0, 1, 0, 0},
        {"movie.avi.0004", 32, 0, 4, 0, 1, 0, 0},
        {"Fähre über München.part02.rar", 64, 2, 0, 0, 0, 0, 0},
        {"日本語.rar", 64, 0, 0, 0, 0, 1, 1},
        {"archive.zip", 51, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FileAttributes a;
        // A value no row expects, so a call that leaves the volume number untouched fails instead
        // of passing on a zero that was there before.
        a.volumeNumber = 99;
        GetFileAttributesByFileName(c.name, 0, a);
        EXPECT_EQ(a.fileKind, c.kind) << c.name;
        EXPECT_EQ(a.volumeNumber, c.volume) << c.name;
        EXPECT_EQ(a.splitPartNumber, c.part) << c.name;
        EXPECT_EQ(a.par2BlockCount, c.blocks) << c.name;
        EXPECT_EQ(a.splitPart, c.split) << c.name;
        EXPECT_EQ(a.firstVolume, c.first) << c.name;
        EXPECT_EQ(a.oldStyleRARVolume, c.oldStyle) << c.name;
    }
}

TEST(FileSet, CountsItsFilesByKindAndChoosesItsIndex)
{
    SetFixture f;
    CFileSet* set = f.Set("Show");
    EXPECT_EQ(set->GetFileSetID(), 0);
    EXPECT_STREQ(set->GetSeries(), "Show");
    EXPECT_TRUE(set->UsesFileNameSeries());
    EXPECT_EQ(set->NumHeadersInSet(), 0);

    CArticleHeader* index = f.File("show.par2");
    CArticleHeader* sample = f.File("show.sample.par2", "Show SAMPLE show.sample.par2");
    CArticleHeader* better = f.File("show.repack.par2");
    CArticleHeader* volume = f.File("show.vol00+01.par2");
    CArticleHeader* first = f.File("show.part01.rar");
    CArticleHeader* image = f.File("cover.jpg");
    CArticleHeader* piece = f.File("movie.avi.000");
    // The order matters for the index: "show.repack.par2" comes after both the first index and the
    // sample, and the choice checked below depends on what was added before it.
    for (CArticleHeader* header : {index, sample, better, volume, first, image, piece})
        set->AddHeader(header);
    EXPECT_EQ(set->GetPar2Index(), better) << "a later index replaces the first unless it is a sample";
    EXPECT_TRUE(set->HasSeveralPar2Indexes());
    // The kinds overlap. Four PAR2 files, one RAR, one other, one image and one split part make 8
    // for seven headers, so one header is counted under two of them, and a removal has to lower
    // both counts.
    EXPECT_EQ(set->GetPar2Count(), 4);
    EXPECT_EQ(set->GetRARCount(), 1);
    EXPECT_EQ(set->GetFirstVolume(), first);
    EXPECT_EQ(set->GetOtherCount(), 1);
    EXPECT_EQ(set->GetImageCount(), 1);
    EXPECT_EQ(set->GetSplitCount(), 1);
    // Part zero comes from "movie.avi.000", the only split file here.
    EXPECT_TRUE(set->HasPartZero());
    EXPECT_EQ(set->NumHeadersInSet(), 7);
    EXPECT_EQ(image->GetFileAttributes().fileKind, 17);

    set->HeaderDeleted(better);
    set->HeaderDeleted(image);
    // Deleting a header that is no longer listed must change nothing: the image count stays 0
    // rather than falling to -1, and four of the seven headers are left, not three.
    set->HeaderDeleted(image);
    set->HeaderDeleted(piece);
    // Losing the chosen index leaves none. The collection does not fall back to "show.par2",
    // although that header is still listed and still counted among the three PAR2 files.
    EXPECT_EQ(set->GetPar2Index(), nullptr);
    EXPECT_EQ(set->GetPar2Count(), 3);
    EXPECT_EQ(set->GetImageCount(), 0);
    EXPECT_EQ(set->GetOtherCount(), 0);
    EXPECT_EQ(set->GetSplitCount(), 0);
    EXPECT_EQ(set->NumHeadersInSet(), 4);

    // The headers are pointed at the collection by hand, so the null GetFileSet at the end shows
    // that RemoveAllHeaders(true) cleared that pointer and not merely that it was never set.
    for (CArticleHeader* header : {index, sample, volume, first})
        header->SetFileSet(set);
    set->RemoveAllHeaders(true);
    EXPECT_EQ(set->NumHeadersInSet(), 0);
    EXPECT_EQ(set->GetHeaderList(), nullptr);
    EXPECT_EQ(set->GetFirstVolume(), nullptr);
    EXPECT_EQ(set->GetRARCount() + set->GetPar2Count(), 0);
    EXPECT_EQ(first->GetFileSet(), nullptr);
}

TEST(FileSet, EmptiedHeaderListsGoBackToThePool)
{
    SetFixture f;
    CFileSet* set = f.Set("Pair");
    CArticleHeader* a = f.File("a.rar");
    set->AddHeader(a);
    ASSERT_NE(set->GetHeaderList(), nullptr);
    set->HeaderDeleted(a);
    // When the last header leaves, GetHeaderList gives null and not an empty list, so callers have
    // to check it before asking for a count.
    EXPECT_EQ(set->GetHeaderList(), nullptr);
    EXPECT_EQ(set->GetRARCount(), 0);
}

TEST(FileSet, HeaderCountFollowsTheListThroughAddsAndRemovals)
{
    // The count the collection keeps against its list's own count, after
    // every step of random rounds of adding, deleting (listed or not, down
    // to the last header), clearing and detaching.
    for (const bool recycled : {false, true}) {
        SetFixture f;
        PoolRecycler recycler(f.list.get());
        // Fixed seeds, one for each mode, make a failing round and step come up again on the next
        // run.
        std::mt19937 random(recycled ? 11 : 7);
        std::vector<CArticleHeader*> pool;
        // Every third header is a PAR2 file, which makes 8 of them and 16 RAR files, so the random
        // steps mix the two kinds.
        for (int i = 0; i < 24; ++i)
            pool.push_back(f.File("part" + std::to_string(i) + (i % 3 ? ".rar" : ".par2")));
        for (int round = 0; round < 6; ++round) {
            CFileSet* set = CFileSet::Make(0, "Counted", f.list.get(), recycled ? &recycler : nullptr);
            std::vector<CArticleHeader*> listed;
            for (int step = 0; step < 200; ++step) {
                CArticleHeader* header = pool[random() % pool.size()];
                // Of the sixteen values, 0 to 8 add the header if it is not listed. If it is
                // listed they fall through to the delete branch, which 9 to 14 take in either
                // case, so both listed and unlisted headers get deleted. Only 15 empties the
                // collection, in one of two ways depending on whether the step is odd or even.
                const unsigned action = random() % 16;
                const bool isListed = std::find(listed.begin(), listed.end(), header) != listed.end();
                if (action < 9 && !isListed) {
                    // A header is listed once (a header has one file entry).
                    set->AddHeader(header);
                    listed.push_back(header);
                } else if (action < 15) {
                    set->HeaderDeleted(header);
                    if (auto at = std::find(listed.begin(), listed.end(), header); at != listed.end())
                        listed.erase(at);
                } else if (step % 2) {
                    set->RemoveAllHeaders(false);
                    listed.clear();
                } else {
                    // The collection stays in use after GoingAway: later steps add headers to it
                    // again, so it has to be left empty and with its counts at zero.
                    set->GoingAway();
                    listed.clear();
                }
                const CSimpleHeaderList* headers = set->GetHeaderList();
                // An emptied collection has no list at all, so a null list stands for a count of
                // zero here.
                ASSERT_EQ(set->NumHeadersInSet(), headers ? headers->GetCount() : 0) << round << " " << step;
                ASSERT_EQ(set->NumHeadersInSet(), std::int32_t(listed.size())) << round << " " << step;
                // GetHeader counts from 1 and the vector from 0. The comparison also fixes the
                // order: headers stay in the order they were added, with the gaps of deleted ones
                // closed.
                for (std::size_t i = 0; i < listed.size(); ++i)
                    ASSERT_EQ(set->GetHeader(std::int32_t(i + 1)), listed[i]) << round << " " << step;
            }
            // This collection was never put on the list, so nothing but this call gives it back.
            // Headers may still be listed in it at that point.
            CFileSet::DeallocateFileSet(set);
        }
        recycler.Forget();
    }
}

TEST(FileSet, HeaderCountsBeyondWhatTheCollectionKeepsComeFromTheList)
{
    // Counts around the largest one the collection keeps itself, going up
    // and down again.
    SetFixture f;
    CFileSet* set = f.Set("Many");
    const char* const kinds[] = {".rar", ".par2", ".jpg", ".zip", ".avi.001", ".nfo"};
    std::vector<CArticleHeader*> headers;
    // The count passes 65535, the largest value sixteen bits hold, by five. The checks run from
    // 65530 upwards on the way in and down to 65525 on the way out, so the crossing is watched in
    // both directions.
    const std::int32_t most = 65540;
    for (std::int32_t i = 0; i < most; ++i) {
        CArticleHeader* header = f.Header("<m" + std::to_string(i) + "@x>", 1000, "many");
        // The six extensions take turns, so the counts for single kinds grow together with the
        // total.
        header->SetFilename(("file" + std::to_string(i) + kinds[i % 6]).c_str());
        headers.push_back(header);
        set->AddHeader(header);
        if (i + 1 >= 65530) {
            ASSERT_EQ(set->NumHeadersInSet(), i + 1);
        }
    }
    // The last header goes first each time, so the count after deleting number i is i - 1. The
    // loop stops with 65525 headers left, which is why the list can be used below without a null
    // check.
    for (std::int32_t i = most; i > 65525; --i) {
        set->HeaderDeleted(headers[std::size_t(i - 1)]);
        ASSERT_EQ(set->NumHeadersInSet(), i - 1);
        ASSERT_EQ(set->NumHeadersInSet(), set->GetHeaderList()->GetCount());
    }
}

TEST(FileSet, StateContentAndSeriesNameFollowTheHeaders)
{
    SetFixture f;
    CFileSet* set = f.Set("Own name");
    // With no headers to ask, the collection answers 2.
    EXPECT_EQ(set->GetContent(), 2);
    CArticleHeader* a = f.File("a.rar");
    CArticleHeader* b = f.File("b.rar");
    set->AddHeader(a);
    set->AddHeader(b);
    EXPECT_EQ(set->GetState(), 0);
    EXPECT_EQ(set->GetStatus(), kStatusNotQueued);
    // The header changes after it was added, and the collection's state and status follow without
    // any call on the collection in between.
    b->SetState(kStateMarked);
    EXPECT_EQ(set->GetState(), 1);
    EXPECT_EQ(set->GetStatus(), kStatusQueued);
    a->SetContent(1);
    EXPECT_EQ(set->GetContent(), 1);
    a->SetContent(kContentDecodedFile);
    EXPECT_EQ(set->GetContent(), 3);

    // A new collection is set to use the file-name series, but as long as that is empty its name
    // falls back to the series it was made with. Once a file-name series is set it wins, until
    // SetUsesFileNameSeries(false) brings the first one back without erasing anything by hand.
    EXPECT_EQ(set->GetSeriesName(), "Own name");
    set->SetSeriesFromFileName("file name series");
    EXPECT_EQ(set->GetSeriesName(), "file name series");
    set->SetUsesFileNameSeries(false);
    EXPECT_EQ(set->GetSeriesName(), "Own name");
}

TEST(FileSetList, FindsCollectionsBySeries)
{
    SetFixture f;
    CFileSet* plain = f.Set("Holiday Pics 2019");
    CFileSet* numbered = f.Set("Show 12");
    // A collection with an empty series is on the list, so the search for "" below has a candidate
    // and must still find nothing.
    f.Set("");
    struct Case {
        const char* name;
        bool series;
        bool wildcard;
        CFileSet* found;
    };
    // With series true the name is compared with the collection's series, exactly unless wildcard
    // is set, which also makes upper and lower case equal. With series false it is compared with
    // the canonical series, so "Show *" finds "Show 12" while "Show 12" itself finds nothing.
    const Case cases[] = {
        {"Holiday Pics 2019", true, false, plain},
        {"holiday pics 2019", true, false, nullptr},
        {"holiday PICS 2019", true, true, plain},
        {"Show *", false, false, numbered},  // the canonical series of "Show 12"
        {"Show 12", false, false, nullptr},
        {"", true, true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.Sets().FindSetForFile(c.name, c.series, c.wildcard), c.found) << c.name;

    // A series taken as a pattern.
    CFileSet* pattern = f.Set("Holiday*");
    // Here the asterisk stands in the collection's series and the name asked for is plain.
    // "Holiday Pics 2019" comes earlier in the list but does not match.
    EXPECT_EQ(f.Sets().FindSetForFile("holiday in rome", true, true), pattern);
}

TEST(FileSetList, NumbersSortsAndRemovesCollections)
{
    SetFixture f;
    CFileSet* beta = f.Set("beta");
    CFileSet* alpha = f.Set("Alpha");
    CFileSet* gamma = f.Set("gamma");
    // Sort IDs are given from 1 in the present list order: beta 1, Alpha 2, gamma 3. The second
    // sort below is checked against them.
    f.Sets().ResetSortIDs();
    EXPECT_EQ(beta->GetSortID(), 1);
    EXPECT_EQ(gamma->GetSortID(), 3);

    f.Sets().SortBy(0, false);
    EXPECT_EQ(f.Sets().GetFileSet(1), alpha);
    EXPECT_EQ(f.Sets().GetFileSet(2), beta);
    f.Sets().SortBy(12, true);
    // The order is now gamma, Alpha, beta, which is sort IDs 3, 2, 1. Sorted by series downwards,
    // beta would stand second, so checking places 1 and 3 tells the two apart.
    EXPECT_EQ(f.Sets().GetFileSet(1), gamma);
    EXPECT_EQ(f.Sets().GetFileSet(3), beta);

    CArticleHeader* a = f.File("a.rar");
    CArticleHeader* b = f.File("b.rar");
    CArticleHeader* c = f.File("c.rar");
    gamma->AddHeader(a);
    beta->AddHeader(b);
    beta->AddHeader(c);
    // The numbering runs on from one collection to the next in the current list order. gamma
    // stands first after the sort, so its header gets 1, and beta's two get 2 and 3; Alpha has
    // none and uses up no number.
    f.Sets().ResetHeaderSortIDs();
    EXPECT_EQ(a->GetSortID(), 1);
    EXPECT_EQ(b->GetSortID(), 2);
    EXPECT_EQ(c->GetSortID(), 3);

    alpha->SetSelected(true);
    f.Sets().EliminateSelections();
    EXPECT_FALSE(alpha->IsSelected());

    f.Sets().RemoveFileSet(beta);
    // The second removal finds nothing to take, so two collections are left and not one.
    f.Sets().RemoveFileSet(beta);
    EXPECT_EQ(f.Sets().GetCount(), 2);
    EXPECT_EQ(f.Sets().FindSetForFile("beta", true, false), nullptr);
    f.Sets().RemoveAll();
    EXPECT_EQ(f.Sets().GetCount(), 0);
}

namespace {

// What a new collection shows before it takes any header.
std::string Fresh(const CFileSet* set)
{
    // Everything goes into one string, so a single comparison covers all of it and a failure
    // prints both states side by side. Pointers are only shown as set or null, because two
    // collections never share addresses.
    return std::string(set->GetSeries()) + "|" + set->GetSeriesFromFileName() + "|" + set->GetSeriesName() + "|" +
           std::to_string(set->GetFileSetID()) + "/" + std::to_string(set->GetSortID()) + "/" +
           std::to_string(set->GetSeriesDerivation()) + "/" + std::to_string(set->UsesFileNameSeries()) + "/" +
           std::to_string(set->IsSelected()) + "/" + std::to_string(set->IsTopLevel()) + "/" +
           std::to_string(set->NumHeadersInSet()) + "/" + std::to_string(set->GetRARCount()) +
           std::to_string(set->GetPar2Count()) + std::to_string(set->GetOtherCount()) + "/" +
           std::to_string(set->GetFileTreeEntry() != nullptr) + "/" + std::to_string(set->GetHeaderList() != nullptr) +
           "/" + std::to_string(set->GetChildren() != nullptr) + "/" + std::to_string(int(set->GetStatus()));
}

}  // namespace

// A collection made in the block of one the list dropped starts as a
// collection made anew does, and counts the headers it takes the same way.
TEST(FileSetList, CollectionsMadeWhereDroppedOnesLayStartAsNewOnes)
{
    struct Case {
        const char* droppedSeries;
        const char* droppedFileSeries;
        const char* series;
        const char* fileSeries;
    };
    // The pairs cover equal texts, a change in only one of the two, empty texts and null ones, so
    // a text left over from the dropped collection shows up whichever of them the new one lacks.
    const Case cases[] = {
        {"[PRiVATE]-[ABC]-[Show]", "Show.S01", "[PRiVATE]-[ABC]-[Show]", "Show.S01"},
        {"[PRiVATE]-[ABC]-[Show]", "Show.S01", "Other Post", "Show.S01"},
        {"Post", "post.part01", "Post", "another.file"},
        {"Post", "post.part01", "", ""},
        {"", "", "Post", nullptr},
        {"Same", "Same", "Same", "Same"},
        {"Same", "Same", nullptr, "Same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.droppedSeries) + " -> " + (c.series ? c.series : "(none)"));
        SetFixture f;
        CFileSet* dropped = f.Sets().MakeFileSet(3, c.droppedSeries, c.droppedFileSeries);
        f.Sets().AddFileSet(dropped);
        // The dropped collection is given values a new one does not have, 7, 9, selected and the
        // file-name series switched off. Any of them surviving in the reused block makes the
        // comparison below fail.
        dropped->SetFileSetID(7);
        dropped->SetSortID(9);
        dropped->SetSelected(true);
        dropped->SetUsesFileNameSeries(false);
        CArticleHeader* a = f.File("a.part01.rar");
        dropped->AddHeader(a);
        dropped->RemoveAllHeaders(true);
        f.Sets().RemoveFileSets({dropped});
        ASSERT_EQ(f.Sets().GetCount(), 0);

        // This one has to be made before the one it is compared with, while the dropped
        // collection's block is the one free to be taken. The second is made while the first is
        // alive and so cannot lie in the same place.
        CFileSet* made = f.Sets().MakeFileSet(0, c.series, c.fileSeries);
        CFileSet* anew = CFileSet::Make(0, c.series, f.list.get(), f.Sets().GetRecycler());
        anew->SetSeriesFromFileName(c.fileSeries);
        EXPECT_EQ(Fresh(made), Fresh(anew));

        CArticleHeader* b = f.File("b.vol01+02.par2");
        CArticleHeader* d = f.File("b.part02.rar");
        // Both collections take the same two headers, so a difference in the counts afterwards can
        // only come from the collections.
        for (CFileSet* set : {made, anew}) {
            set->AddHeader(b);
            set->AddHeader(d);
        }
        EXPECT_EQ(Fresh(made), Fresh(anew));
        // Both go onto the list, so that RemoveAll gives them back together.
        f.Sets().AddFileSet(made);
        f.Sets().AddFileSet(anew);
        f.Sets().RemoveAll();
    }
}

// Removing several collections at once leaves the others in their order,
// whether the going ones are named in list order (one walk along both),
// in another order, with some named twice or not listed at all.
TEST(FileSetList, RemovingSeveralCollectionsKeepsTheOthersInOrder)
{
    struct Case {
        const char* name;
        std::vector<int> going;  // places in the list of eight; -1 an unlisted collection
    };
    const Case cases[] = {
        {"none", {}},
        {"in list order", {0, 2, 3, 7}},
        {"all in list order", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"out of order", {5, 1, 6}},
        {"named twice", {2, 2, 4}},
        {"one unlisted", {1, -1, 3}},
        {"last only", {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFixture f;
        std::vector<CFileSet*> listed;
        for (int i = 0; i < 8; ++i) {
            CFileSet* set = f.Set(("Set" + std::to_string(i)).c_str());
            // Each ID is the place plus 1, so what is left can be compared as plain numbers after
            // the removed collections are gone.
            set->SetFileSetID(i + 1);
            listed.push_back(set);
        }
        CFileSet* unlisted = CFileSet::Make(0, "Unlisted", f.list.get());
        std::vector<CFileSet*> going;
        std::vector<bool> goes(8, false);
        for (int place : c.going) {
            // The unlisted collection is passed along with the listed ones. With {1, -1, 3} it
            // comes between two listed ones, and the removal must still reach place 3 after it.
            going.push_back(place < 0 ? unlisted : listed[std::size_t(place)]);
            if (place >= 0)
                goes[std::size_t(place)] = true;
        }
        // The survivors are worked out from the places alone. For {5, 1, 6}, places 0, 2, 3, 4 and
        // 7 stay, so the IDs expected are 1, 3, 4, 5 and 8.
        std::vector<std::int32_t> expected;
        for (int i = 0; i < 8; ++i)
            if (!goes[std::size_t(i)])
                expected.push_back(i + 1);
        f.Sets().RemoveFileSets(going);
        std::vector<std::int32_t> left;
        for (ArrayIndexT i = 1; i <= f.Sets().GetCount(); ++i)
            left.push_back(f.Sets().GetFileSet(i)->GetFileSetID());
        EXPECT_EQ(left, expected);
        // Not listed, so not removed either.
        CFileSet::DeallocateFileSet(unlisted);
        f.Sets().RemoveAll();
    }
}

// Rounds of collections made and dropped on one list, as the file tree's
// batches make and merge them (the drops of a round in list order, out of
// order, or all of them, the list growing and shrinking between rounds),
// leave the list as a plain vector of the same operations leaves it.
TEST(FileSetList, RoundsOfCollectionsMadeAndDroppedKeepTheListAsAVectorWould)
{
    SetFixture f;
    std::mt19937 random(17);
    std::vector<CFileSet*> model;
    std::int32_t nextID = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int made = int(random() % 300);
        for (int i = 0; i < made; ++i) {
            CFileSet* set = f.Sets().MakeFileSet(0, ("Round" + std::to_string(round)).c_str(), "");
            set->SetFileSetID(++nextID);
            f.Sets().AddFileSet(set);
            model.push_back(set);
        }
        std::vector<CFileSet*> going;
        // Shapes 0 and 1 drop each collection with a chance of two in three, the first in list
        // order and the second shuffled; shape 2 drops them all.
        const unsigned shape = unsigned(random() % 3);
        for (CFileSet* set : model)
            if (shape == 2 || random() % 3 != 0)
                going.push_back(set);
        if (shape == 1)
            std::shuffle(going.begin(), going.end(), random);
        std::vector<CFileSet*> kept;
        for (CFileSet* set : model)
            if (std::find(going.begin(), going.end(), set) == going.end())
                kept.push_back(set);
        f.Sets().RemoveFileSets(going);
        // The model lets go of the dropped pointers before the next round makes new collections,
        // since one of those may get the same address.
        model = kept;
        // The count is asserted first and ends the test if it is wrong, so the loop below does not
        // ask the list for places it lacks.
        ASSERT_EQ(f.Sets().GetCount(), ArrayIndexT(model.size()));
        for (std::size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(f.Sets().GetFileSet(ArrayIndexT(i + 1)), model[i]) << i;
    }
    f.Sets().RemoveAll();
}

namespace {

// The texts a collection shows, and whether the file-name series is none.
std::string Texts(const CFileSet* set)
{
    // The canonical series goes in by its length only; the other texts are written out in full.
    return std::string(set->GetSeries()) + "|" + set->GetSeriesFromFileName() + "|" + set->GetSeriesName() + "|" +
           std::to_string(set->GetCanonSeries().size());
}

// A text of the length given, made of one letter and the round.
std::string TextOf(std::size_t length, int round)
{
    // The letters run on through the alphabet from a start that depends on the round, so length 5
    // in round 3 gives "3:fgh". A shifted or stale piece of text therefore reads differently.
    std::string text = std::to_string(round) + ":";
    while (text.size() < length)
        text += char('a' + (round + text.size()) % 26);
    // Lengths shorter than the round and its colon cut into them: length 1 in round 12 gives "1",
    // and length 0 an empty text.
    text.resize(length);
    return text;
}

}  // namespace

// The texts of collections made on the list's recycler (kept in one block
// that the next collection made in a dropped one's place reuses while they
// fit) read as those of collections that copy each text into the pool:
// whatever the lengths, when the file-name series is set again to a
// longer or shorter text, to none, to its own text or to a piece of its
// own texts, and while neighbouring collections come, change and go.
TEST(FileSetList, TextsOfCollectionsMadeAndDroppedReadAsCopiedOnes)
{
    SetFixture f;
    std::mt19937 random(23);
    // The list gives back made when it is removed, while plain is created with new, never listed,
    // and deleted by the test.
    struct Pair {
        CFileSet* made;   // on the recycler, mostly in a dropped one's blocks
        CFileSet* plain;  // its texts copied one by one into the pool
    };
    std::vector<Pair> live;
    const std::size_t lengths[] = {0, 1, 7, 8, 14, 15, 16, 17, 31, 40, 100, 300, 1200};
    auto pick = [&] { return lengths[random() % std::size(lengths)]; };
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        // Each of making, changing and dropping takes two of the six values, so they come up about
        // equally often.
        switch (random() % 6) {
        case 0:
        case 1: {
            const std::string series = TextOf(pick(), round);
            const std::string fileSeries = TextOf(pick(), round + 1);
            const bool none = random() % 5 == 0;
            CFileSet* made = f.Sets().MakeFileSet(0, series.c_str(), none ? nullptr : fileSeries.c_str());
            f.Sets().AddFileSet(made);
            CFileSet* plain = new CFileSet(0, series.c_str(), f.list.get());
            plain->SetSeriesFromFileName(none ? nullptr : fileSeries.c_str());
            live.push_back({made, plain});
            break;
        }
        case 2:
        case 3: {
            if (live.empty())
                break;
            Pair& pair = live[random() % live.size()];
            // A new text, none, the collection's own texts or pieces of them.
            const std::string fresh = TextOf(pick(), round);
            // Shape 0 sets the fresh text, 1 none, 2 the whole file-name series, 3 its second half
            // and 4 the series from a third of its length on. With "3:fgh" as both texts, shape 3
            // passes "fgh" and shape 4 ":fgh".
            const unsigned shape = unsigned(random() % 5);
            for (CFileSet* set : {pair.made, pair.plain}) {
                // The copies serve only for their lengths. The pointer passed on leads into the
                // collection's own text, so SetSeriesFromFileName has to read it before it
                // overwrites or lets go of that storage.
                const std::string ownSeries = set->GetSeries();
                const std::string ownFile = set->GetSeriesFromFileName();
                const char* text = fresh.c_str();
                if (shape == 1)
                    text = nullptr;
                else if (shape == 2)
                    text = set->GetSeriesFromFileName();
                else if (shape == 3)
                    text = set->GetSeriesFromFileName() + ownFile.size() / 2;
                else if (shape == 4)
                    text = set->GetSeries() + ownSeries.size() / 3;
                set->SetSeriesFromFileName(text);
            }
            break;
        }
        default: {
            if (live.empty())
                break;
            // A few collections go at once, as a consolidation drops them.
            std::vector<CFileSet*> going;
            // Between one and four collections go, and no more than there are.
            const std::size_t count = 1 + random() % std::min<std::size_t>(live.size(), 4);
            for (std::size_t i = 0; i < count && !live.empty(); ++i) {
                const std::size_t at = random() % live.size();
                going.push_back(live[at].made);
                delete live[at].plain;
                // The last pair fills the gap, so live does not keep the list's order, and the
                // collections to drop may reach RemoveFileSets in any order.
                live[at] = live.back();
                live.pop_back();
            }
            f.Sets().RemoveFileSets(going);
            break;
        }
        }
        // Every live pair is compared in every round, not only the one just changed, so a write
        // that runs into a neighbour's texts is noticed at once.
        for (const Pair& pair : live)
            ASSERT_EQ(Texts(pair.made), Texts(pair.plain));
    }
    // RemoveAll does not reach these, as they were never on the list. They go while the list they
    // were made with still exists.
    for (const Pair& pair : live)
        delete pair.plain;
    f.Sets().RemoveAll();
}
