/*
 * Files headers with scripted subjects into a tree and checks which of them end up under the same
 * root, in which order, and with which series ID, status and collection. A header goes in through
 * AddHeader, which links it to an entry under a root. Consolidate later merges series that were
 * kept apart, and HeaderGoing takes a file out again. Expected results come from small case
 * tables, from a stable sort by date, or from a second tree that searches exhaustively and is
 * given the same posts. Anything set on a header or in the script has to be in place before the
 * header is added, since placement is decided there.
 */
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"
#include "headers/HeaderWrapper.h"

#include "headers/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

constexpr std::int16_t kJPEG = 17;
constexpr std::int16_t kRAR = 64;
// Dates are counted in seconds, so a day is 24 * 60 * 60 = 86400.
constexpr ProgramDate kDay = 86400;

// The analyzer is not handed to the tree: having one alive while headers are added is what makes
// the tree see scripted texts. As a member it is constructed after the TreeList base and destroyed
// before it. A test that wants the real subject analysis uses a plain TreeList instead.
struct FileFixture : TreeList {
    ScriptedAnalyzer analyzer;
    // Incremented before use, so the first header is <1@x>. It keeps message IDs distinct when one
    // subject is posted many times.
    int next = 0;

    // A header of a subject the analyzer knows, filed by the tree.
    CArticleHeader* Add(const std::string& subject, ProgramDate date = 100000,
                        const std::string& from = "Poster <poster@example.com>")
    {
        CArticleHeader* header = Header("<" + std::to_string(++next) + "@x>", date, subject, from);
        Files().AddHeader(header);
        return header;
    }
    // Gives null for a header the tree did not file. Two unfiled headers would therefore compare
    // equal, which is why several tests assert that a root is not null before comparing roots.
    CFileTreeEntry* RootOf(CArticleHeader* header)
    {
        return header->GetFileTreeEntry() ? header->GetFileTreeEntry()->GetRoot() : nullptr;
    }
};

}  // namespace

// The subject was never scripted, so the analysis yields no file post and the header must leave no
// trace: no entry, no series and no collection.
TEST(FileTree, OnlyFilePostsAreGrouped)
{
    FileFixture f;
    CArticleHeader* chatter = f.Add("just talking");
    EXPECT_EQ(chatter->GetFileTreeEntry(), nullptr);
    EXPECT_EQ(f.Files().GetRootCount(), 0);
    EXPECT_EQ(f.Sets().GetCount(), 0);
}

TEST(FileTree, EqualSeriesOfOnePosterShareOneAnotherPosterIsMergedAfterTheBatch)
{
    FileFixture f;
    f.analyzer.File("Holiday part1", "Holiday", "holiday", "holiday.part1.rar", kRAR);
    f.analyzer.File("Holiday part2", "Holiday", "holiday", "holiday.part2.rar", kRAR);
    CArticleHeader* one = f.Add("Holiday part1");
    CArticleHeader* two = f.Add("Holiday part2");
    // Same subject and date as the second file; only the sender differs, so the sender alone keeps
    // it in a series of its own until the consolidation.
    CArticleHeader* other = f.Add("Holiday part2", 100000, "Someone <else@example.com>");
    ASSERT_NE(f.RootOf(one), nullptr);
    EXPECT_EQ(f.RootOf(one), f.RootOf(two));
    EXPECT_NE(f.RootOf(other), f.RootOf(one));
    EXPECT_EQ(f.Files().GetRootCount(), 2);

    // The other poster's series holds a single file, which is what lets it be merged. Series of
    // two files each stay apart, as a later test shows.
    f.Files().Consolidate();
    EXPECT_EQ(f.Files().GetRootCount(), 1);
    EXPECT_EQ(f.RootOf(other), f.RootOf(one));
    // The merge has to carry everything the header refers to: its root, its collection and its
    // stored entry ID must all be those of the series that took it.
    EXPECT_EQ(other->GetFileSet(), one->GetFileSet());
    EXPECT_EQ(other->GetFileTreeEntryID(), one->GetFileTreeEntryID());
    EXPECT_EQ(one->GetFileSet()->NumHeadersInSet(), 3);
    EXPECT_EQ(f.Sets().GetCount(), 1);
}

TEST(FileTree, NearNamesJoinOnlyWithinADayOfTheSeries)
{
    struct Case {
        ProgramDate laterFile;  // a second file that widens the series' dates (0: none)
        ProgramDate candidate;
        bool joins;
    };
    // The limit is inclusive on both sides. With one file at 100000, a candidate at 186400 joins,
    // one at 186401 does not, and one at 13600 does. With a second file at 300000 the range ends
    // there, so 386400 still joins and 386401 does not.
    const Case cases[] = {
        {0, 100000 + kDay, true},      {0, 100000 + kDay + 1, false}, {0, 100000 - kDay, true},
        {300000, 300000 + kDay, true}, {300000, 300000 + kDay + 1, false},
    };
    for (const Case& c : cases) {
        FileFixture f;
        // The candidate's name differs from the series' by its last letter and its file series
        // differs too, so neither equality nor a shared beginning of the whole name can join them;
        // only nearness is left to decide.
        f.analyzer.File("Holiday in Rome 1", "Holiday in Rome", "rome", "rome1.jpg", 40);
        f.analyzer.File("Holiday in Rome 2", "Holiday in Rome", "rome", "rome2.jpg", 40);
        f.analyzer.File("Holiday in Romx", "Holiday in Romx", "romx", "romx.jpg", 40);
        CArticleHeader* first = f.Add("Holiday in Rome 1", 100000);
        // This file comes 200000 seconds after the first, more than a day, so it gets into the
        // series by its equal name and not by nearness.
        if (c.laterFile)
            f.Add("Holiday in Rome 2", c.laterFile);
        CArticleHeader* candidate = f.Add("Holiday in Romx", c.candidate);
        // Compares whether the roots are equal with whether they should be, so one line covers
        // both the joining and the refusing cases.
        EXPECT_EQ(f.RootOf(candidate) == f.RootOf(first), c.joins) << c.laterFile << " " << c.candidate;
    }
}

TEST(FileTree, ALongerNameJoinsByPrefixUnlessQuotedEqualFileSeriesOrKept)
{
    struct Case {
        const char* what;
        bool quoted;
        const char* fileSeries;
        const char* series;
        bool joins;
    };
    // The first row is the one that joins; each later row changes one thing about it, so a failing
    // row names the rule that broke.
    const Case cases[] = {
        {"a plain extension", false, "extra", "Holiday Pics Extra", true},
        {"a quoted file name", true, "extra", "Holiday Pics Extra", false},
        {"equal file series", false, "pics", "Holiday Pics Extra", false},
        {"a numeric keeper", false, "extra", "Holiday Pics Vol 2", false},
    };
    for (const Case& c : cases) {
        FileFixture f;
        f.analyzer.File("Holiday Pics", "Holiday Pics", "pics", "pics.zip", 51);
        // File returns a reference to the scripted texts, so the quoted flag can still be changed
        // here, as long as that happens before the header is added.
        FileTreeTexts& texts = f.analyzer.File("Later", c.series, c.fileSeries, "later.zip", 51);
        texts.quotedName = c.quoted;
        CArticleHeader* first = f.Add("Holiday Pics", 100000);
        // Far from the series' dates, so that near names cannot decide.
        CArticleHeader* later = f.Add("Later", 100000 + 10 * kDay);
        EXPECT_EQ(f.RootOf(later) == f.RootOf(first), c.joins) << c.what;
        // The status tells how a file joined, so it is checked only for the row that does join.
        if (c.joins) {
            EXPECT_EQ(later->GetFileTreeStatus(), kSeriesBySubject) << c.what;
        }
    }
}

// The series test reads a series' names whole, at the lengths the tree
// keeps with them: names one byte apart, names that begin each other and
// equal names, in series founded in the blocks that series of other
// lengths gave back, and searched for both by a search and by the test
// alone.
TEST(FileTree, SeriesNamesAreComparedWholeInBlocksGivenBack)
{
    struct Case {
        const char* series;
        const char* later;
        bool joins;
    };
    const Case cases[] = {
        {"Holiday Pics", "Holiday Pics", true},
        {"Holiday Pics", "Holiday Pict", false},
        {"Holiday Pics", "Holiday Pics Extra", true},
        {"Holiday Pics Extra", "Holiday Pics", true},
        {"Holiday Pics Extra", "Holiday Pics Extrb", false},
        {"Holidax", "Holiday", false},
        {"Ho", "Ho", true},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that the series given back are those made from this case's
        // names.
        FileFixture f;
        // Series of other names (longer, shorter, one byte apart) come and
        // go first, leaving their texts' blocks to the series below.
        const std::string others[] = {std::string(c.series) + " and more", std::string(c.series).substr(1),
                                      std::string(c.later) + "x"};
        // For the case "Ho" the names that come and go are "Ho and more", "o" and "Hox". Each
        // leaves before the next is added, so none can join another.
        for (const std::string& other : others) {
            f.analyzer.File(other, other, "gone " + other, "gone.zip", 51);
            f.Files().HeaderGoing(f.Add(other));
        }
        // With no root left, the searches below can meet only the series founded by the header
        // named First.
        ASSERT_EQ(f.Files().GetRootCount(), 0) << c.series;
        f.analyzer.File("First", c.series, "first", "first.zip", 51);
        // Far from the series' dates, so that near names cannot decide,
        // and of another file series.
        FileTreeTexts& texts = f.analyzer.File("Later", c.later, "later", "later.zip", 51);
        CArticleHeader* first = f.Add("First", 100000);
        // Made but not added, so the series test can be asked about it without the tree placing it
        // or changing the series.
        CArticleHeader* probe = f.Header("<probe@x>", 100000 + 10 * kDay, "Later", "Poster <poster@example.com>");
        // Works on a copy, because preparing fills in the canonical names and the scripted texts
        // must stay as they are for the search further down. The preparing is done by hand here
        // since HeaderMatchesSeries is called directly with the prepared parts.
        FileTreeTexts prepared = texts;
        PrepareFileTreeTexts(prepared);
        // The call needs these two variables to write to or read from, but the test looks only at
        // its yes or no.
        std::int16_t kind = 0, flag = 0;
        EXPECT_EQ(f.Files().HeaderMatchesSeries(f.RootOf(first), probe, prepared, prepared.canonSeries,
                                                prepared.canonFileSeries, prepared.firstWord, kind, flag),
                  c.joins)
            << c.series << " / " << c.later;
        // The same texts again, now through AddHeader: the full search must come to the same
        // answer as the direct test above.
        CArticleHeader* later = f.Add("Later", 100000 + 10 * kDay);
        EXPECT_EQ(f.RootOf(later) == f.RootOf(first), c.joins) << c.series << " / " << c.later;
    }
}

TEST(FileTree, ImagesSharingTheirFirstWordFormAGallery)
{
    FileFixture f;
    // The three have different series names and no file series, so the word Beach that begins
    // their subjects is what brings them together.
    f.analyzer.File("Beach one", "Beach one", "", "one.jpg", kJPEG);
    f.analyzer.File("Beach sunset", "Sunset over sea", "", "sunset.jpg", kJPEG);
    f.analyzer.File("Beach quite different", "Quite different", "", "q.jpg", kJPEG);
    CArticleHeader* one = f.Add("Beach one");
    CArticleHeader* two = f.Add("Beach sunset");
    CFileTreeEntry* root = f.RootOf(one);
    ASSERT_EQ(f.RootOf(two), root);
    // Becoming a gallery is recorded on the root and on both files, including the one that was
    // filed before the second arrived.
    EXPECT_EQ(root->GetSeriesNameDerivation(), kSeriesGallery);
    EXPECT_EQ(one->GetFileTreeStatus(), kSeriesGallery);
    EXPECT_EQ(two->GetFileTreeStatus(), kSeriesGallery);
    EXPECT_EQ(f.RootOf(f.Add("Beach quite different")), root);
}

TEST(FileTree, AnIMGImageAcceptedByItsFileSeriesJoinsByItsSubject)
{
    struct Case {
        const char* name;
        std::int16_t kind;
        std::int8_t status;
    };
    // The first row has both the IMG_ name and the JPEG kind. The other two rows each change one
    // of these, and either change turns the status back to joining by file name.
    const Case cases[] = {{"IMG_0002.jpg", kJPEG, kSeriesBySubject},
                          {"DSC_0002.jpg", kJPEG, kSeriesByFileName},
                          {"IMG_0002.rar", kRAR, kSeriesByFileName}};
    for (const Case& c : cases) {
        FileFixture f;
        // Both series names are empty, so the shared file series "camera" is the only ground on
        // which the second file can be accepted.
        f.analyzer.File("first", "", "camera", "first.jpg", c.kind);
        f.analyzer.File("second", "", "camera", c.name, c.kind);
        CArticleHeader* first = f.Add("first");
        CArticleHeader* second = f.Add("second");
        ASSERT_EQ(f.RootOf(second), f.RootOf(first)) << c.name;
        EXPECT_EQ(second->GetFileTreeStatus(), c.status) << c.name;
        // The collection has to agree with the status: it goes by the file name series exactly
        // when the second file joined by file name.
        EXPECT_EQ(first->GetFileSet()->UsesFileNameSeries(), c.status == kSeriesByFileName) << c.name;
    }
}

TEST(FileTree, ASeriesListsAtMostFiveThousandFiles)
{
    FileFixture f;
    // Created before the first file, so that an error reported at any point while the series fills
    // up would be caught.
    CapturedErrors errors;
    f.analyzer.File("Big", "Big", "big", "big.rar", kRAR);
    CArticleHeader* first = f.Add("Big");
    CFileTreeEntry* root = f.RootOf(first);
    // Runs from 2 to 4999, which adds 4998 files to the first one. The series then holds 4999, one
    // short of full.
    for (int i = 2; i < 5000; ++i)
        f.Add("Big");
    EXPECT_FALSE(root->IsFull());
    CArticleHeader* last = f.Add("Big");
    EXPECT_EQ(f.RootOf(last), root);
    EXPECT_TRUE(root->IsFull());
    EXPECT_EQ(root->GetChildCount(), 5000);

    // Name, poster and date equal those of the full series, so nothing but its size can send this
    // file to a new one.
    CArticleHeader* overflow = f.Add("Big");
    EXPECT_NE(f.RootOf(overflow), root);
    EXPECT_EQ(f.Files().GetRootCount(), 2);
    // The overflow series has a single file and would otherwise be merged by its equal name, so
    // the limit must hold during consolidation as well as when filing.
    f.Files().Consolidate();
    EXPECT_EQ(f.Files().GetRootCount(), 2) << "a full series takes no merged file";
    EXPECT_TRUE(errors.entries.empty());
}

TEST(FileTree, LoadedHeadersRejoinOrFoundTheirStoredSeries)
{
    FileFixture f;
    f.analyzer.File("Show a", "Show", "show", "a.rar", kRAR);
    f.analyzer.File("Show b", "Show", "show", "b.rar", kRAR);
    CArticleHeader* stored = f.Header("<s@x>", 100000, "Show a");
    // A series ID set before adding is what marks a header as loaded with a stored place. No
    // series has ID 42 yet, so this header founds it and keeps that number.
    stored->SetFileTreeEntryID(42);
    f.Files().AddHeader(stored);
    CFileTreeEntry* root = f.RootOf(stored);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetSeriesID(), 42);
    // A stored ID also raises the last ID given out, so that new series are numbered beyond it and
    // cannot collide with loaded ones.
    EXPECT_EQ(f.Files().GetLastSeriesID(), 42);
    EXPECT_EQ(stored->GetFileSet()->GetFileSetID(), 42);

    // Another stored header of the series rejoins it without a search.
    CArticleHeader* again = f.Header("<t@x>", 100000, "unknown subject");
    again->SetFileTreeEntryID(42);
    f.Files().AddHeader(again);
    EXPECT_EQ(f.RootOf(again), root);
    // One parse belongs to the first stored header. The second was filed by its ID without its
    // subject being analyzed, which is why an unscripted subject did not keep it out.
    EXPECT_EQ(f.analyzer.parses, 1);

    CArticleHeader* fresh = f.Add("Show b");
    EXPECT_EQ(f.RootOf(fresh), root) << "new headers find the series by its name";
    f.analyzer.File("Other", "Other", "other", "o.zip", 51);
    // The last ID was 42, so the next series founded gets 43.
    EXPECT_EQ(f.RootOf(f.Add("Other"))->GetSeriesID(), 43);
}

TEST(FileTree, SeriesAreFoundByTheirStoredIDsNearAndFar)
{
    // Stored IDs far beyond the series made, then a long run from 1 that
    // reaches past the first far one: every series is found by its ID
    // throughout, and a removed one is no longer.
    FileFixture f;
    f.analyzer.File("Show a", "Show", "show", "a.rar", kRAR);
    std::vector<std::pair<std::int32_t, CFileTreeEntry*>> made;
    // Every header has the same subject, so only the stored ID keeps the series apart. The
    // assertions leave just this lambda when they fail, which is why the test asks HasFatalFailure
    // after the loops.
    auto found = [&](std::int32_t id) {
        CArticleHeader* header = f.Header("<" + std::to_string(id) + "@ids>", 100000, "Show a");
        header->SetFileTreeEntryID(id);
        f.Files().AddHeader(header);
        made.emplace_back(id, f.RootOf(header));
        ASSERT_NE(made.back().second, nullptr);
        ASSERT_EQ(made.back().second->GetSeriesID(), id);
    };
    // These three take the positions 0 to 2 of made. The run below follows, so ID n of the run
    // stands at made[3 + n - 1].
    for (std::int32_t id : {5000, 0x7FFFFFF0, 2000000})
        found(id);
    for (std::int32_t id = 1; id <= 3500; ++id)
        found(id);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (const auto& [id, root] : made)
        ASSERT_EQ(f.Files().GetFileTreeEntryByID(id), root) << id;
    // The first ID after the run was never listed, so the lookup must answer null and not a
    // neighbor.
    EXPECT_EQ(f.Files().GetFileTreeEntryByID(3501), nullptr);

    // The subject is unscripted, so only a lookup by ID 5000 can bring this header to the series
    // made first.
    CArticleHeader* again = f.Header("<again@ids>", 100000, "unknown subject");
    again->SetFileTreeEntryID(5000);
    f.Files().AddHeader(again);
    EXPECT_EQ(f.RootOf(again), made[0].second);

    // Removes two of the far series and one from inside the run. The checks after the loop make
    // sure that a far one and the direct neighbor of 17 are still found.
    for (std::int32_t id : {5000, 2000000, 17}) {
        f.Files().RemoveRoot(f.Files().GetFileTreeEntryByID(id));
        EXPECT_EQ(f.Files().GetFileTreeEntryByID(id), nullptr) << id;
    }
    EXPECT_EQ(f.Files().GetFileTreeEntryByID(0x7FFFFFF0), made[1].second);
    // ID 18 is the eighteenth of the run, at position 3 + 17 = 20 of made.
    EXPECT_EQ(f.Files().GetFileTreeEntryByID(18), made[3 + 17].second);
}

TEST(FileTree, NewCollectionsAreNumberedAndCountTheirFiles)
{
    FileFixture f;
    // Has to be set before the first file, because the collection takes its sort ID when that file
    // founds it.
    f.Sets().SetNextSortID(9);
    f.analyzer.File("Pack", "Pack", "pack", "pack.part1.rar", kRAR);
    f.analyzer.File("Pack par", "Pack", "pack", "pack.par2", 68);
    CArticleHeader* header = f.Add("Pack");
    f.Add("Pack par");
    CFileSet* set = header->GetFileSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetFileSetID(), f.RootOf(header)->GetSeriesID());
    EXPECT_EQ(set->GetSortID(), 9);
    // The 9 is used up by this one collection: after it was taken, the list no longer reads 9.
    EXPECT_EQ(f.Sets().GetNextSortID(), 0) << "the last collection ID as it was";
    EXPECT_EQ(f.Sets().GetLastFileSetID(), set->GetFileSetID());
    EXPECT_EQ(set->GetRARCount(), 1);
    EXPECT_EQ(set->GetPar2Count(), 1);
    // The recovery file is counted on its own and does not become the first volume.
    EXPECT_EQ(set->GetFirstVolume(), header);
    EXPECT_STREQ(set->GetSeriesFromFileName(), "pack");
    // Collections are looked up by position counting from 1, so the only one is number 1.
    EXPECT_EQ(f.Sets().GetFileSet(1), set);
}

TEST(FileTree, DeletingTheLastFileRemovesTheSeriesAndItsCollection)
{
    FileFixture f;
    f.analyzer.File("Pair 1", "Pair", "pair", "pair1.rar", kRAR);
    f.analyzer.File("Pair 2", "Pair", "pair", "pair2.rar", kRAR);
    CArticleHeader* one = f.Add("Pair 1");
    CArticleHeader* two = f.Add("Pair 2");
    // Kept to read the counts after the first file left. It is not read again once the second file
    // leaves, since the collection goes with the series.
    CFileSet* set = one->GetFileSet();
    f.Files().HeaderGoing(one);
    EXPECT_EQ(f.Files().GetRootCount(), 1);
    EXPECT_EQ(set->NumHeadersInSet(), 1);
    EXPECT_EQ(set->GetRARCount(), 1);
    f.Files().HeaderGoing(two);
    EXPECT_EQ(f.Files().GetRootCount(), 0);
    EXPECT_EQ(f.Sets().GetCount(), 0);
    // The header itself outlives its place in the tree, and its link to the collection must be
    // cleared so that it does not point at one that is gone.
    EXPECT_EQ(two->GetFileSet(), nullptr);
}

TEST(FileTree, SingleFilesOfOneSenderAreGatheredUnderOneSeries)
{
    FileFixture f;
    f.analyzer.File("Vol 3 stuff", "Vol 3 stuff", "vol", "vol.zip", 51);
    f.analyzer.File("Alpha thing", "Alpha thing", "alpha", "alpha.zip", 51);
    f.analyzer.File("Zebra stuff", "Zebra stuff", "zebra", "zebra.zip", 51);
    // Filed first, so it is the oldest series of the sender. That it is still the one gathered
    // below shows that its name decides this and not its age.
    CArticleHeader* kept = f.Add("Vol 3 stuff");
    CArticleHeader* alpha = f.Add("Alpha thing");
    CArticleHeader* zebra = f.Add("Zebra stuff");
    f.analyzer.File("Mango pie", "Mango pie", "mango", "mango.zip", 51);
    // Another sender with a single file at the same date: gathering must not reach across senders.
    CArticleHeader* stranger = f.Add("Mango pie", 100000, "Stranger <s@example.com>");
    EXPECT_EQ(f.Files().GetRootCount(), 4);

    f.Files().Consolidate();
    CFileTreeEntry* root = f.RootOf(alpha);
    EXPECT_EQ(f.RootOf(kept), root) << "a name with a keeper is gathered, not gathering";
    EXPECT_EQ(f.RootOf(zebra), root);
    // The root that gathers changes its derivation, and each file under it gets the same status,
    // also the file whose root took the others.
    EXPECT_EQ(root->GetSeriesNameDerivation(), kSeriesOfSender);
    for (CArticleHeader* header : {kept, alpha, zebra})
        EXPECT_EQ(header->GetFileTreeStatus(), kSeriesOfSender);
    EXPECT_NE(f.RootOf(stranger), root);
    EXPECT_EQ(root->GetFileSetFromRoot()->NumHeadersInSet(), 3);

    // A header that comes with the gathered status joins such a series of
    // its sender whatever its name.
    f.analyzer.File("Quite unrelated", "Quite unrelated", "q", "q.zip", 51);
    CArticleHeader* header = f.Header("<late@x>", 100000, "Quite unrelated");
    // The status is set before adding because the tree reads it while looking for a series; set
    // afterwards, it would not affect the placement.
    header->SetFileTreeStatus(kSeriesOfSender);
    f.Files().AddHeader(header);
    EXPECT_EQ(f.RootOf(header), root);
}

TEST(FileTree, FilesAreListedByDateAndMergedFilesAppended)
{
    FileFixture f;
    f.analyzer.File("Set a", "Set", "set", "a.rar", kRAR);
    // Arrival order is 300, 100, 300 and the listing must be 100, 300, 300. The earlier file moves
    // to the front, and of the two equal dates the one that came first stays first.
    CArticleHeader* late = f.Add("Set a", 300);
    CArticleHeader* early = f.Add("Set a", 100);
    CArticleHeader* same = f.Add("Set a", 300);
    CFileTreeEntry* root = f.RootOf(late);
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(root->GetChild(0)->GetHeader(), early);
    EXPECT_EQ(root->GetChild(1)->GetHeader(), late);
    EXPECT_EQ(root->GetChild(2)->GetHeader(), same);
    EXPECT_EQ(root->GetEarliestDate(), 100u);
    EXPECT_EQ(root->GetLatestDate(), 300u);
}

// The files of a series stay in date order, a file coming after every
// file of its date: the order a stable sort by date gives the files in the
// order they came.  Runs mostly in order, with earlier files and equal
// dates among them.
TEST(FileTree, FilesKeepTheOrderOfAStableSortByDate)
{
    const std::vector<std::vector<ProgramDate>> runs = {
        {100, 200, 300, 400},
        {400, 300, 200, 100},
        {100, 100, 100, 50, 100, 150, 150, 50},
        {500, 600, 550, 700, 700, 100, 800, 800, 650},
    };
    // The seed is fixed, so the dates are the same on each run and a failure can be repeated.
    std::mt19937 random(17);
    std::vector<std::vector<ProgramDate>> all = runs;
    std::vector<ProgramDate> mostly;
    // Dates climb by 10, and about one in seven is moved back by up to 199, which puts that file
    // before as many as 19 or 20 others.
    for (int i = 0; i < 300; ++i)
        mostly.push_back(ProgramDate(1000 + i * 10 - (random() % 7 == 0 ? (random() % 200) : 0)));
    all.push_back(mostly);
    // Files that land before the others, or anywhere among them, also when
    // the series' list has to grow to take them.
    std::vector<ProgramDate> falling, scattered;
    // Each falling date is earlier than all before it, so every file goes in at the front. The
    // scattered ones step by 37 modulo the prime 101: the first 101 dates are all different and
    // the remaining 59 repeat earlier ones, which adds equal dates out of order.
    for (int i = 0; i < 160; ++i) {
        falling.push_back(ProgramDate(5000 - i * 10));
        scattered.push_back(ProgramDate(1000 + (i * 37) % 101));
    }
    all.push_back(falling);
    all.push_back(scattered);
    for (const std::vector<ProgramDate>& dates : all) {
        FileFixture f;
        f.analyzer.File("Set a", "Set", "set", "a.rar", kRAR);
        std::vector<CArticleHeader*> headers;
        for (ProgramDate date : dates)
            headers.push_back(f.Add("Set a", date));
        std::vector<CArticleHeader*> expected = headers;
        // A stable sort keeps equal dates in arrival order, which is the rule the tree must
        // follow. The headers vector is in arrival order because each file is pushed as it is
        // added.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const CArticleHeader* a, const CArticleHeader* b) { return a->GetDate() < b->GetDate(); });
        CFileTreeEntry* root = f.RootOf(headers[0]);
        // Asserted, so that the loop below does not ask the root for children it lacks.
        ASSERT_EQ(root->GetChildCount(), std::int32_t(headers.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(root->GetChild(std::int32_t(i))->GetHeader(), expected[i]) << dates.size() << " files, " << i;
    }
}

// A series' files stay in date order while files come and go: from its
// first file on, through files dated before and after the others, down to
// one file and up again; the last file's leaving removes the series.
TEST(FileTree, FilesStayInDateOrderWhileTheyComeAndGo)
{
    // Files are added one by one, then some leave, then more come, and the order is checked after
    // each single step.
    struct Case {
        std::vector<ProgramDate> dates;
        // Indexes into dates of the files that leave, in turn; then the
        // dates of files that come after those left.
        std::vector<std::size_t> leaving;
        std::vector<ProgramDate> coming;
    };
    // In the first row 300 and 100 are added, index 1 (the 100) leaves, then 50 and 400 come, for
    // a final 50, 300, 400. The fourth row goes from six files down to the one dated 100 before
    // three more arrive.
    const std::vector<Case> cases = {
        {{300, 100}, {1}, {50, 400}},
        {{100}, {}, {50}},
        {{100, 200, 300}, {0, 2}, {150, 50, 250}},
        {{500, 400, 300, 200, 100, 600}, {5, 0, 1, 2, 3}, {100, 700, 100}},
        {{100, 100, 100}, {1, 0}, {100, 50}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& test = cases[c];
        FileFixture f;
        f.analyzer.File("Set a", "Set", "set", "a.rar", kRAR);
        std::vector<CArticleHeader*> present;
        // Takes the files still present in arrival order and sorts them stably for the expected
        // listing. It finds the root through the first of them, so at least one file must be
        // present when it is called.
        auto expectOrder = [&](const char* when) {
            std::vector<CArticleHeader*> expected = present;
            std::stable_sort(expected.begin(), expected.end(), [](const CArticleHeader* a, const CArticleHeader* b) {
                return a->GetDate() < b->GetDate();
            });
            CFileTreeEntry* root = f.RootOf(present.front());
            ASSERT_NE(root, nullptr) << c << " " << when;
            ASSERT_EQ(root->GetChildCount(), std::int32_t(expected.size())) << c << " " << when;
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(root->GetChild(std::int32_t(i))->GetHeader(), expected[i]) << c << " " << when << " " << i;
            EXPECT_EQ(root->GetFileSet()->NumHeadersInSet(), std::int32_t(expected.size())) << c << " " << when;
        };
        std::vector<CArticleHeader*> made;
        for (ProgramDate date : test.dates) {
            made.push_back(f.Add("Set a", date));
            present.push_back(made.back());
            expectOrder("adding");
        }
        // The indexes refer to made, which does not shrink, so they keep meaning the same file
        // after others have left; present has to be searched for the header instead.
        for (std::size_t index : test.leaving) {
            f.Files().HeaderGoing(made[index]);
            present.erase(std::find(present.begin(), present.end(), made[index]));
            expectOrder("leaving");
        }
        for (ProgramDate date : test.coming) {
            present.push_back(f.Add("Set a", date));
            expectOrder("coming");
        }
        // A failed assertion inside expectOrder returns only from the lambda, so the test stops
        // here before it goes on to empty the series.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(f.Files().GetRootCount(), 1) << c;
        const std::vector<CArticleHeader*> last = present;
        // Empties the series completely. expectOrder is not used from here on, since it needs a
        // file to find the root by.
        for (CArticleHeader* header : last)
            f.Files().HeaderGoing(header);
        EXPECT_EQ(f.Files().GetRootCount(), 0) << c;
        EXPECT_EQ(f.Sets().GetCount(), 0) << c;
    }
}

// Series that grow in turns, past several sizes of their files' arrays,
// keep their files in date order while a series between them goes whole
// (its arrays serve the others) and comes back.
TEST(FileTree, SeriesGrowingInTurnsKeepTheirFilesWhileAnotherGoesAndComesBack)
{
    FileFixture f;
    const char* subjects[] = {"Set a", "Other b", "Third c"};
    f.analyzer.File("Set a", "Set", "set", "a.rar", kRAR);
    f.analyzer.File("Other b", "Other", "other", "b.rar", kRAR);
    f.analyzer.File("Third c", "Third", "third", "c.rar", kRAR);
    std::vector<CArticleHeader*> present[3];
    auto expectOrder = [&](int turn) {
        for (int s = 0; s < 3; ++s) {
            // A series whose files have all left has no root to look at until its next file
            // arrives.
            if (present[s].empty())
                continue;
            std::vector<CArticleHeader*> expected = present[s];
            std::stable_sort(expected.begin(), expected.end(), [](const CArticleHeader* a, const CArticleHeader* b) {
                return a->GetDate() < b->GetDate();
            });
            CFileTreeEntry* root = f.RootOf(present[s].front());
            ASSERT_NE(root, nullptr) << turn << " " << s;
            ASSERT_EQ(root->GetChildCount(), std::int32_t(expected.size())) << turn << " " << s;
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(root->GetChild(std::int32_t(i))->GetHeader(), expected[i]) << turn << " " << s << " " << i;
        }
    };
    for (int turn = 0; turn < 150; ++turn) {
        // In turn 10 the date is 1000 + 100 - 35 = 1065, so the file goes before those of turns 7,
        // 8 and 9, dated 1070 to 1090. In turn 3 it is 995, before everything filed so far.
        for (int s = 0; s < 3; ++s) {
            // Mostly later files, every seventh before a few others.
            const ProgramDate date = ProgramDate(1000 + turn * 10 - (turn % 7 == 3 ? 35 : 0));
            present[s].push_back(f.Add(subjects[s], date));
        }
        // The middle series goes twice: after turn 60 with 61 files and after turn 110 with the 50
        // filed since. It comes back on the next turn each time and ends with 39, while the two
        // others grow on to 150.
        if (turn == 60 || turn == 110) {
            for (CArticleHeader* header : present[1])
                f.Files().HeaderGoing(header);
            present[1].clear();
        }
        // Checking every tenth turn keeps the test short. The turns in which a series goes are
        // checked at once, because that is when its arrays become free for the others.
        if (turn % 10 == 9 || turn == 60 || turn == 110)
            expectOrder(turn);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    expectOrder(150);
    EXPECT_EQ(f.Files().GetRootCount(), 3);
}

// Files moved into a series go at its end when appended, else before its
// first file dated later (at the end when none is): an appended file dated
// earlier than the last leaves the series out of date order, and the
// files that come by date after it still stand where that rule puts them.
// Files moved out again leave the others in their order.
TEST(FileTree, FilesMovedInAtTheEndOrByDateStandWhereTheRulePutsThem)
{
    // One step of a case: a file moved into the target series, appended or by date, or a file
    // moved from it back to the source.
    struct Move {
        std::size_t file;  // into the series: an index into movers; out of it: into present
        bool append;
        bool out;
    };
    struct Case {
        std::vector<ProgramDate> dates;
        std::vector<ProgramDate> movers;
        std::vector<Move> moves;
    };
    // In the first row 50 is appended to 100, 200, 300 and stands last. Then 250 goes before 300,
    // the first later date, and 400 finds no later one and goes to the end: 100, 200, 250, 300,
    // 50, 400.
    const std::vector<Case> cases = {
        {{100, 200, 300}, {50, 250, 400}, {{0, true, false}, {1, false, false}, {2, false, false}}},
        {{100, 200, 300}, {150, 50, 350, 200},
         {{0, true, false}, {1, false, false}, {2, true, false}, {3, false, false}, {0, false, true}}},
        {{300}, {100, 200, 100, 400, 50},
         {{0, true, false}, {1, true, false}, {2, false, false}, {3, false, false}, {4, false, false},
          {2, false, true}, {0, false, true}}},
        {{100, 100}, {100, 50, 100}, {{1, true, false}, {0, false, false}, {2, true, false}, {1, false, true}}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& test = cases[c];
        FileFixture f;
        f.analyzer.File("Set a", "Set", "set", "a.rar", kRAR);
        // The movers need entries of their own before they can be moved, so they are first filed
        // under a second series.
        f.analyzer.File("Other b", "Other", "other", "b.rar", kRAR);
        std::vector<CArticleHeader*> present;
        for (ProgramDate date : test.dates)
            present.push_back(f.Add("Set a", date));
        std::vector<CArticleHeader*> movers;
        for (ProgramDate date : test.movers)
            movers.push_back(f.Add("Other b", date));
        CFileTreeEntry* target = f.RootOf(present.front());
        CFileTreeEntry* source = f.RootOf(movers.front());
        ASSERT_NE(target, source) << c;
        for (std::size_t m = 0; m < test.moves.size(); ++m) {
            const Move& move = test.moves[m];
            if (move.out) {
                // Here the index counts positions in the target as it stands now, so the header is
                // read before it is erased from present.
                CArticleHeader* leaving = present[move.file];
                // The entry is moved directly, without HeaderGoing. Some rows have moved every
                // file out of the source by this point, so the source root must still be usable as
                // a parent when it is empty.
                leaving->GetFileTreeEntry()->SetParent(source, true);
                present.erase(present.begin() + std::ptrdiff_t(move.file));
            } else {
                CArticleHeader* coming = movers[move.file];
                coming->GetFileTreeEntry()->SetParent(target, move.append);
                // An appended file keeps this end position. Otherwise the search looks for a
                // strictly later date, so a file goes after those of its own date, and at the end
                // when no date is later.
                auto at = present.end();
                if (!move.append)
                    at = std::find_if(present.begin(), present.end(),
                                      [&](const CArticleHeader* h) { return h->GetDate() > coming->GetDate(); });
                present.insert(at, coming);
            }
            ASSERT_EQ(target->GetChildCount(), std::int32_t(present.size())) << c << " move " << m;
            for (std::size_t i = 0; i < present.size(); ++i)
                EXPECT_EQ(target->GetChild(std::int32_t(i))->GetHeader(), present[i]) << c << " move " << m << " " << i;
        }
    }
}

// A wrapper made for a file's entry stands for it until the file leaves;
// then it no longer points at the entry given back.  A series row's
// wrapper is kept apart from its files' ones.
TEST(FileTree, AWrapperOfAFileLetsGoOfTheEntryWhenTheFileLeaves)
{
    FileFixture f;
    f.analyzer.File("Set a", "Set", "set", "a.rar", kRAR);
    CArticleHeader* first = f.Add("Set a", 100);
    CArticleHeader* second = f.Add("Set a", 200);
    CFileTreeEntry* entry = first->GetFileTreeEntry();
    CFileTreeEntry* root = f.RootOf(first);
    // Peeking does not make a wrapper: it answers null until GetWrapper has been called for this
    // entry.
    EXPECT_EQ(entry->PeekWrapper(), nullptr);
    HeaderWrapper* wrapper = entry->GetWrapper();
    ASSERT_NE(wrapper, nullptr);
    // The wrapper is made once and then returned again, so there is one for each entry.
    EXPECT_EQ(entry->GetWrapper(), wrapper);
    EXPECT_EQ(wrapper->getEntry(), entry);
    HeaderWrapper* row = root->GetWrapper();
    EXPECT_NE(row, wrapper);
    EXPECT_EQ(root->PeekWrapper(), row);
    EXPECT_EQ(second->GetFileTreeEntry()->PeekWrapper(), nullptr);
    // Keeps the wrapper alive past the file's leaving, so that it can still be asked for its entry
    // below.
    wrapper->Retain();
    f.Files().HeaderGoing(first);
    EXPECT_EQ(wrapper->getEntry(), nullptr);
    // The one reference left is the one taken by this test, so the entry's own was given back when
    // the file left.
    EXPECT_EQ(wrapper->RetainCount(), 1);
    wrapper->Release();
    // Only the wrapper of the file that left is affected; the series row keeps its own.
    EXPECT_EQ(root->PeekWrapper(), row);
    EXPECT_EQ(root->GetChildCount(), 1);
}

// Series of stored IDs are found by them whatever the order the IDs come
// in: ascending and descending runs over many thousands, and a far ID that
// a later run reaches; a removed series is no longer found, the others are.
TEST(FileTree, SeriesAreFoundByTheirStoredIDsInAnyOrder)
{
    std::mt19937 random(23);
    // Every third ID from 1 to 8998, 3000 in all, so the shuffled order also leaves gaps between
    // the IDs.
    std::vector<std::int32_t> shuffled;
    for (std::int32_t id = 1; id <= 9000; id += 3)
        shuffled.push_back(id);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // The first order climbs through all IDs from 1 to 9000 and the second falls through the even
    // ones from 12000 to 3000, so its largest ID comes first.
    std::vector<std::vector<std::int32_t>> orders(4);
    for (std::int32_t id = 1; id <= 9000; ++id)
        orders[0].push_back(id);
    for (std::int32_t id = 12000; id >= 3000; id -= 2)
        orders[1].push_back(id);
    // The IDs listed first are all even and the run after them is odd, so none comes twice. A
    // repeated ID would rejoin its series, and the removal by position below would then contradict
    // the lookups. The run passes 4096, 4098 and 8192 but not 30000.
    orders[2] = {30000, 4098, 4096, 8192};
    for (std::int32_t id = 1; id <= 14000; id += 2)
        orders[2].push_back(id);
    orders[3] = shuffled;
    for (std::size_t o = 0; o < orders.size(); ++o) {
        FileFixture f;
        f.analyzer.File("Show a", "Show", "show", "a.rar", kRAR);
        std::vector<std::pair<std::int32_t, CFileTreeEntry*>> made;
        for (std::int32_t id : orders[o]) {
            // The message ID comes from the position in the order and not from the series ID, so
            // it differs for each header.
            CArticleHeader* header = f.Header("<" + std::to_string(made.size()) + "@ids>", 100000, "Show a");
            header->SetFileTreeEntryID(id);
            f.Files().AddHeader(header);
            CFileTreeEntry* root = f.RootOf(header);
            ASSERT_NE(root, nullptr) << o << " " << id;
            ASSERT_EQ(root->GetSeriesID(), id) << o;
            made.emplace_back(id, root);
        }
        for (const auto& [id, root] : made)
            ASSERT_EQ(f.Files().GetFileTreeEntryByID(id), root) << o << " " << id;
        // Removes the series at positions 0, 3, 6 and so on, which spreads the gaps over the whole
        // order. The loop below expects null for just these.
        for (std::size_t i = 0; i < made.size(); i += 3)
            f.Files().RemoveRoot(made[i].second);
        for (std::size_t i = 0; i < made.size(); ++i)
            ASSERT_EQ(f.Files().GetFileTreeEntryByID(made[i].first), i % 3 == 0 ? nullptr : made[i].second)
                << o << " " << made[i].first;
    }
}

// A series that changed the indexes it is listed in (it became a gallery)
// and then went leaves every index: the same files found a new series,
// which a later file then joins.
TEST(FileTree, ASeriesThatWentLeavesEveryIndexItWasListedIn)
{
    FileFixture f;
    // This subject has a file series, so its series is founded by file name and changes its
    // derivation only when the second image turns it into a gallery.
    f.analyzer.File("Beach one", "Beach one", "beach", "one.jpg", kJPEG);
    f.analyzer.File("Beach sunset", "Sunset over sea", "", "sunset.jpg", kJPEG);
    CArticleHeader* one = f.Add("Beach one");
    CArticleHeader* two = f.Add("Beach sunset");
    CFileTreeEntry* root = f.RootOf(one);
    ASSERT_EQ(f.RootOf(two), root);
    ASSERT_EQ(root->GetSeriesNameDerivation(), kSeriesGallery);
    // Read now, because the root is not to be used once its last file has left.
    const std::int32_t oldID = root->GetSeriesID();
    f.Files().HeaderGoing(two);
    f.Files().HeaderGoing(one);
    ASSERT_EQ(f.Files().GetRootCount(), 0);
    EXPECT_EQ(f.Files().GetFileTreeEntryByID(oldID), nullptr);
    CArticleHeader* again = f.Add("Beach one");
    CFileTreeEntry* fresh = f.RootOf(again);
    ASSERT_NE(fresh, nullptr);
    // The ID of a series that went is not handed out again, so a stale ID cannot lead to the new
    // series.
    EXPECT_NE(fresh->GetSeriesID(), oldID);
    // The new series starts over with the derivation of its first file and keeps nothing of the
    // gallery the old one had become.
    EXPECT_EQ(fresh->GetSeriesNameDerivation(), kSeriesByFileName);
    EXPECT_EQ(f.RootOf(f.Add("Beach sunset")), fresh);
    EXPECT_EQ(f.RootOf(f.Add("Beach one")), fresh);
    f.Files().Consolidate();
    EXPECT_EQ(f.Files().GetRootCount(), 1);
}

TEST(FileTree, IndexedSearchAgreesWithAWalkOverEverySeries)
{
    // Many posts of a few posters whose names share prefixes, numbers,
    // keepers and first words, placed by both searches.
    const char* names[] = {"Holiday",        "Holiday Pics",   "Holiday Pics Extra", "Holidays",  "Hol",
                           "Show S01E01",    "Show S01E02",    "Show S01E0",         "[abc] thing", "Vol 1 Story",
                           "Story of 3",     "Story",          "Beach",              "Beach one",   "Concert 2019",
                           "Concert 2019 b", "Mix - 01 - tune", "Mix - 02 - tune",   "",            "Holiday in Rome",
                           "Alphabet soup",  "Alphabet zoo",   "Alphabetic",         "Alphabet"};
    const char* fileSeries[] = {"", "holiday", "show", "story", "  holiday", "holiday info", "beach", "mix"};
    const char* posters[] = {"Ann <a@x>", "Bob <b@x>", "Cy <c@x>", "Di <d@x>", "Ed <e@x>"};
    const std::int16_t kinds[] = {40, kJPEG, kRAR, 68, 51, 36};

    // One script serves both trees, so a subject has the same texts in each.
    ScriptedAnalyzer analyzer;
    std::mt19937 random(20240611);
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    struct Post {
        std::string subject;
        std::string from;
        ProgramDate date;
        std::int8_t status;
    };
    std::vector<Post> posts;
    for (int i = 0; i < 1500; ++i) {
        const std::string subject = "s" + std::to_string(i);
        // The series name, file series, file kind and name are all drawn independently, so the
        // posts include mixtures in which several rules compete for the same file.
        FileTreeTexts& texts =
            analyzer.File(subject, names[pick(std::size(names))], fileSeries[pick(std::size(fileSeries))],
                          pick(4) ? "IMG_" + std::to_string(i) + ".jpg" : "part" + std::to_string(i) + ".rar",
                          kinds[pick(std::size(kinds))]);
        const char* words[] = {"Beach", "Other", "New", "Old", "Misc", "Big", "Re:", "[x]"};
        texts.firstWord = words[pick(std::size(words))];
        texts.quotedName = pick(5) == 0;
        texts.releaseNumbering = pick(3) == 0;
        // Dates lie on six steps of 70000 seconds. Neighboring steps are within a day of each
        // other (86400) and steps two apart, at 140000, are not, so near names both join and fail
        // to join. One post in five comes with a status already set.
        posts.push_back({subject, posters[pick(std::size(posters))], ProgramDate(100000 + pick(6) * 70000),
                         std::int8_t(pick(5) == 0 ? 3 : 0)});
    }

    TreeList indexed;
    TreeList walked;
    // Switched before any file is added, so this tree places all its files by walking over every
    // series and serves as the reference.
    walked.Files().SetExhaustiveSearch(true);
    std::vector<CArticleHeader*> a, b;
    // Each tree gets a header of its own, since a header is linked to the entry and collection of
    // the tree that files it.
    auto place = [](TreeList& list, const Post& post, std::vector<CArticleHeader*>& headers) {
        CArticleHeader* header = list.Header("<" + post.subject + "@x>", post.date, post.subject, post.from);
        header->SetFileTreeStatus(post.status);
        list.Files().AddHeader(header);
        headers.push_back(header);
    };
    // Entries of two trees cannot be compared by address, so their IDs are. Both trees number
    // their series themselves, so equal IDs also mean that they founded the same series in the
    // same order.
    auto compare = [&](const char* when) {
        ASSERT_EQ(indexed.Files().GetRootCount(), walked.Files().GetRootCount()) << when;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i]->GetFileTreeEntryID(), b[i]->GetFileTreeEntryID()) << when << " post " << i;
            ASSERT_EQ(a[i]->GetFileTreeStatus(), b[i]->GetFileTreeStatus()) << when << " post " << i;
        }
    };
    for (std::size_t i = 0; i < posts.size(); ++i) {
        place(indexed, posts[i], a);
        place(walked, posts[i], b);
        // Compares before and after consolidating, so that a difference can be put down to the
        // placing or to the merging.
        if (i % 100 == 99) {
            compare("placing");
            indexed.Files().Consolidate();
            walked.Files().Consolidate();
            compare("consolidating");
        }
    }
    // Guards against a vacuous agreement: had nearly everything fallen into a few series, the
    // searches would have had little to tell apart.
    EXPECT_GT(indexed.Files().GetRootCount(), 20);
}

// A poster of many series posts a long name whose search the tree
// remembers (its series the newest of its hash chain, found by a search
// that leaves its derivation as it was), then a series of a
// short name that begins the long one (at most half of it, in the same
// hash chain) is founded: the next file of the long name is the short
// series' (newer in the chain and taking any name it begins), not the
// remembered one's, as the walk over every series finds.
TEST(FileTree, ASeriesWhoseNameBeginsARememberedSearchsNameTakesItsNextFile)
{
    const std::string from = "Many <many@example.com>";
    // Runs the same preparation on a name without filing anything, so that the test can choose
    // names by their canonical form and key sum.
    auto canon = [](const std::string& name) {
        FileTreeTexts texts;
        texts.filePost = true;
        texts.seriesText = name;
        texts.fileName = "file.rar";
        texts.fileKind = kRAR;
        PrepareFileTreeTexts(texts);
        return texts;
    };
    // The mask keeps the low bits of the key sum, which is the remainder by the bucket count when
    // that count is a power of two.
    auto bucket = [](const FileTreeTexts& texts) { return texts.keySum & (CFileTree::kHeaderListBuckets - 1); };
    const std::string shortName = "Qrst";
    const FileTreeTexts shortTexts = canon(shortName);
    ASSERT_FALSE(shortTexts.canonSeries.empty());
    std::string longName;
    // Tries up to 26 * 26 * 26 = 17576 endings of three letters and stops at the first that fits.
    // For k = 27 the ending is "bba", the first letter changing fastest.
    for (std::size_t k = 0; k < 26 * 26 * 26 && longName.empty(); ++k) {
        const std::string name =
            shortName + "uv Lights " + std::string{char('a' + k % 26), char('a' + k / 26 % 26), char('a' + k / 676 % 26)};
        const FileTreeTexts texts = canon(name);
        // A fitting name is at least twice as long as the short one in canonical form, begins with
        // it, and falls into the same bucket.
        if (texts.canonSeries.size() >= 2 * shortTexts.canonSeries.size() &&
            texts.canonSeries.compare(0, shortTexts.canonSeries.size(), shortTexts.canonSeries) == 0 &&
            bucket(texts) == bucket(shortTexts))
            longName = name;
    }
    ASSERT_FALSE(longName.empty());

    ScriptedAnalyzer analyzer;
    std::vector<std::string> subjects;
    // Enough series of the poster that its searches ask the indexes.
    const char* const others[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo",
                                  "Foxtrot", "Golf", "Hotel", "India", "Juliet"};
    // Each gets its own first word and no file series, so the ten stay separate series of the one
    // poster.
    for (const char* other : others) {
        analyzer.File(other, std::string(other) + " Release", "", std::string(other) + ".rar", kRAR).firstWord = other;
        subjects.push_back(other);
    }
    analyzer.File("long", longName, "", "long.rar", kRAR).firstWord = "Long";
    analyzer.File("short", shortName, "", "short.rar", kRAR).firstWord = "Short";
    // Alternating with Alpha makes the tree search for the long name again and again, with another
    // search in between, before the short series is founded.
    for (const char* subject : {"long", "Alpha", "long", "Alpha", "long", "short", "long", "long"})
        subjects.push_back(subject);

    TreeList indexed;
    TreeList walked;
    walked.Files().SetExhaustiveSearch(true);
    std::vector<CArticleHeader*> a, b;
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        for (auto [list, headers] : {std::pair{&indexed, &a}, std::pair{&walked, &b}}) {
            CArticleHeader* header = list->Header("<" + std::to_string(i) + "@x>", 100000, subjects[i], from);
            list->Files().AddHeader(header);
            headers->push_back(header);
        }
        // Checked after every post, so that a failure names the first file that was placed
        // differently.
        ASSERT_EQ(a[i]->GetFileTreeEntryID(), b[i]->GetFileTreeEntryID()) << "post " << i;
        ASSERT_EQ(a[i]->GetFileTreeStatus(), b[i]->GetFileTreeStatus()) << "post " << i;
    }
    // The long name's last files joined the short series.
    const std::size_t last = subjects.size() - 1;
    // There are 18 posts, so last is 17. Post 15 is the short one, whose series must have taken
    // the file, and post 14 is a long one from before it, whose series must not.
    ASSERT_NE(a[last]->GetFileTreeEntry(), nullptr);
    EXPECT_EQ(a[last]->GetFileTreeEntryID(), a[last - 2]->GetFileTreeEntryID());
    EXPECT_NE(a[last]->GetFileTreeEntryID(), a[last - 3]->GetFileTreeEntryID());
}

namespace {

// Files the same 900 posts into an indexed and a walking tree and compares them after each post
// and each consolidation. It asserts fatally, so a caller has to check HasFatalFailure afterwards.
void ExpectObfuscatedSeriesPlacedAsInAWalk(std::size_t posterCount)
{
    const char* names[] = {"Show", "Show S01E01", "Holiday", "Holiday Pics", "Beach"};
    const char* fileSeries[] = {"", "show", "holiday", "beach"};
    const std::int16_t kinds[] = {40, kJPEG, kRAR};
    std::vector<std::string> posters;
    for (std::size_t k = 0; k < posterCount; ++k)
        posters.push_back("Poster" + std::to_string(k) + " <p" + std::to_string(k) + "@x>");
    ScriptedAnalyzer analyzer;
    // The seed depends on the number of posters, so each size gets its own sequence and still
    // repeats from run to run.
    std::mt19937 random(77 + std::uint32_t(posterCount));
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    struct Post {
        std::string subject;
        std::string from;
        ProgramDate date;
        bool obfuscated;
    };
    std::vector<Post> posts;
    for (int i = 0; i < 900; ++i) {
        // True for two posts in three, so plain files regularly come upon series that such posts
        // founded.
        const bool obfuscated = pick(3) != 0;
        const std::string subject = (obfuscated ? "[PRiVATE] s" : "s") + std::to_string(i);
        FileTreeTexts& texts = analyzer.File(subject, names[pick(std::size(names))],
                                             fileSeries[pick(std::size(fileSeries))],
                                             "f" + std::to_string(i) + (pick(2) ? ".jpg" : ".rar"),
                                             kinds[pick(std::size(kinds))]);
        texts.firstWord = pick(2) ? "Beach" : "Other";
        posts.push_back({subject, posters[pick(posters.size())], ProgramDate(100000 + pick(4) * 50000),
                         obfuscated});
    }
    TreeList indexed;
    TreeList walked;
    walked.Files().SetExhaustiveSearch(true);
    std::vector<CArticleHeader*> a, b;
    auto place = [](TreeList& list, const Post& post, std::vector<CArticleHeader*>& headers) {
        const std::string id = "<" + post.subject + "@x>";
        // Obfuscated posts are long ones.
        CArticleHeader* header = new (list.list.get())
            CArticleHeader(list.list.get(), post.from.c_str(), post.subject.c_str(), id.c_str(), 3, list.set.id, 1,
                           post.obfuscated ? 4000 : 100, 500000, post.date, "");
        // Makes sure that the subject's prefix and the size together produce the kind of post
        // wanted, and that plain posts are not taken for one; otherwise the comparison would miss
        // its purpose.
        ASSERT_EQ(header->IsObfuscatedPost(), post.obfuscated);
        list.Files().AddHeader(header);
        headers.push_back(header);
    };
    std::size_t joinedBeforeTheBatchEnded = 0;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        // Read before placing: if the count is the same afterwards and the header has an entry,
        // the file joined a series that was already there.
        const std::int32_t roots = indexed.Files().GetRootCount();
        place(indexed, posts[i], a);
        place(walked, posts[i], b);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(a[i]->GetFileTreeEntryID(), b[i]->GetFileTreeEntryID()) << "post " << i;
        ASSERT_EQ(a[i]->GetFileTreeStatus(), b[i]->GetFileTreeStatus()) << "post " << i;
        if (!posts[i].obfuscated && indexed.Files().GetRootCount() == roots && a[i]->GetFileTreeEntry())
            ++joinedBeforeTheBatchEnded;
        if (i % 60 == 59) {
            indexed.Files().Consolidate();
            walked.Files().Consolidate();
            ASSERT_EQ(indexed.Files().GetRootCount(), walked.Files().GetRootCount()) << "post " << i;
            // A consolidation can move files that were placed long before, so all headers up to
            // now are compared and not just the latest batch.
            for (std::size_t k = 0; k <= i; ++k)
                ASSERT_EQ(a[k]->GetFileTreeEntryID(), b[k]->GetFileTreeEntryID()) << "post " << k;
        }
    }
    // Makes sure that the situation under test really occurred: plain files joining existing
    // series between consolidations.
    EXPECT_GT(joinedBeforeTheBatchEnded, 50u);
}

}  // namespace

TEST(FileTree, SeriesOfObfuscatedFilesTakeLaterFilesOfTheirPosterAsInAWalkOverEverySeries)
{
    // Each obfuscated file founds a series of its own; a later plain file
    // of the same poster may join one of them before the batch ends, or
    // after its first file or its derivation changed.  Few posters have
    // many series each; many posters have a few, and more in time.
    for (std::size_t posterCount : {3u, 40u}) {
        SCOPED_TRACE(posterCount);
        ExpectObfuscatedSeriesPlacedAsInAWalk(posterCount);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}

TEST(FileTree, TheSubjectAnalysisGroupsTheVolumesOfOnePost)
{
    // No scripted analyzer here, so the subjects go through the real analysis, including the file
    // name in quotes and the part counts.
    TreeList t;
    auto add = [&](const std::string& subject, int n) {
        CArticleHeader* header = t.Header("<v" + std::to_string(n) + "@x>", 100000, subject);
        t.Files().AddHeader(header);
        return header;
    };
    CArticleHeader* one = add("My.Holiday.2019 [01/12] - \"my.holiday.2019.part01.rar\" yEnc (1/50)", 1);
    CArticleHeader* two = add("My.Holiday.2019 [02/12] - \"my.holiday.2019.part02.rar\" yEnc (1/50)", 2);
    CArticleHeader* par = add("My.Holiday.2019 [12/12] - \"my.holiday.2019.vol00+01.par2\" yEnc (1/2)", 3);
    // Same poster and date as the others, so only its name and file name can keep it apart.
    CArticleHeader* other = add("Another post [1/2] - \"unrelated.zip\" yEnc (1/10)", 4);
    ASSERT_NE(one->GetFileTreeEntry(), nullptr);
    CFileTreeEntry* root = one->GetFileTreeEntry()->GetRoot();
    EXPECT_EQ(two->GetFileTreeEntry()->GetRoot(), root);
    EXPECT_EQ(par->GetFileTreeEntry()->GetRoot(), root);
    EXPECT_NE(other->GetFileTreeEntry()->GetRoot(), root);
    CFileSet* set = one->GetFileSet();
    EXPECT_EQ(set->GetRARCount(), 2);
    EXPECT_EQ(set->GetPar2Count(), 1);
    EXPECT_EQ(set->GetFirstVolume(), one);
    EXPECT_EQ(set->GetPar2Index(), nullptr) << "a recovery volume is no index";
    EXPECT_STREQ(one->GetFilename(), "my.holiday.2019.part01.rar");
}

TEST(FileTree, OpenedWhileReadingIsKeptApartFromTheCollapseFlag)
{
    FileFixture f;
    f.analyzer.File("Holiday part1", "Holiday", "holiday", "holiday.part1.rar", kRAR);
    CFileTreeEntry* root = f.RootOf(f.Add("Holiday part1"));
    ASSERT_NE(root, nullptr);
    // Remembered instead of assumed, so the test does not depend on how a new series starts out.
    const bool collapsed = root->GetCollapseState();
    EXPECT_FALSE(root->GetOpenedWhileReading());
    root->SetOpenedWhileReading(true);
    EXPECT_TRUE(root->GetOpenedWhileReading());
    EXPECT_EQ(root->GetCollapseState(), collapsed);
    root->SetOpenedWhileReading(false);
    EXPECT_FALSE(root->GetOpenedWhileReading());
}

// The consolidation visits the series that may hold a single file: those
// founded since it last ran, and those it left so.  A series it kept with
// several files that then loses all but one is such a series again.
TEST(FileTree, AKeptSeriesLeftWithOneFileIsMergedByTheNextConsolidation)
{
    FileFixture f;
    f.analyzer.File("Holiday part1", "Holiday", "holiday", "holiday.part1.rar", kRAR);
    f.analyzer.File("Holiday part2", "Holiday", "holiday", "holiday.part2.rar", kRAR);
    CArticleHeader* first = f.Add("Holiday part1");
    f.Add("Holiday part2");
    CArticleHeader* kept = f.Add("Holiday part1", 100000, "Someone <else@example.com>");
    CArticleHeader* going = f.Add("Holiday part2", 100000, "Someone <else@example.com>");
    // Two posters with the same names and dates, each with a series of two files.
    ASSERT_NE(f.RootOf(kept), f.RootOf(first));
    f.Files().Consolidate();
    ASSERT_EQ(f.Files().GetRootCount(), 2) << "series of two files each stay apart";

    // Leaves the second poster's series with one file after a consolidation has already passed
    // over it, so the tree has to note it again as one to visit.
    f.Files().HeaderGoing(going);
    EXPECT_EQ(kept->GetFileSet()->NumHeadersInSet(), 1);
    f.Files().Consolidate();
    EXPECT_EQ(f.Files().GetRootCount(), 1);
    EXPECT_EQ(f.RootOf(kept), f.RootOf(first));
    // The two files of the first poster and the one merged in.
    EXPECT_EQ(first->GetFileSet()->NumHeadersInSet(), 3);
}

// Files of a few names by a few posters come and go between
// consolidations: the consolidation that visits only the series that may
// hold a single file groups them as the one that visits every series.
TEST(FileTree, ConsolidationsBetweenFilesComingAndGoingAgreeWithAWalkOverEverySeries)
{
    const char* names[] = {"Holiday", "Holiday Pics", "Holidays in Rome", "Beach", "Beach one", "Concert 2019",
                           "Concert 2019 b", "Alphabet soup", "Alphabet zoo"};
    const char* posters[] = {"Ann <a@x>", "Bob <b@x>", "Cy <c@x>"};
    ScriptedAnalyzer analyzer;
    std::mt19937 random(20261217);
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    // Both trees live through all rounds, so a series missed by one consolidation would show up as
    // a difference in this round or a later one.
    TreeList indexed;
    TreeList walked;
    walked.Files().SetExhaustiveSearch(true);
    std::vector<CArticleHeader*> a, b;
    // Headers that left stay in a and b so that the indexes keep matching; this tells which of
    // them are still filed and may be compared.
    std::vector<bool> present;
    auto compare = [&](const char* when, int round) {
        ASSERT_EQ(indexed.Files().GetRootCount(), walked.Files().GetRootCount()) << when << " round " << round;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!present[i])
                continue;
            ASSERT_EQ(a[i]->GetFileTreeEntryID(), b[i]->GetFileTreeEntryID()) << when << " file " << i;
            ASSERT_EQ(a[i]->GetFileTreeStatus(), b[i]->GetFileTreeStatus()) << when << " file " << i;
        }
    };
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 40; ++i) {
            // Numbered by all files made so far, so no subject or message ID is used twice over
            // the 12 * 40 = 480 files.
            const std::string subject = "s" + std::to_string(a.size());
            analyzer.File(subject, names[pick(std::size(names))], "", subject + ".rar", kRAR);
            const std::string from = posters[pick(std::size(posters))];
            for (auto [list, headers] : {std::pair{&indexed, &a}, std::pair{&walked, &b}}) {
                CArticleHeader* header = list->Header("<" + subject + "@x>", 100000, subject, from);
                list->Files().AddHeader(header);
                headers->push_back(header);
            }
            present.push_back(true);
        }
        // Some files leave: series lose files, some down to one, and every
        // third round some series lose their last file and go.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (present[i] && pick(4) == 0 &&
                (round % 3 == 2 || (a[i]->GetFileTreeEntry() && a[i]->GetFileTreeEntry()->GetRoot()->GetChildCount() >= 2))) {
                // The choice is made by looking at the indexed tree alone and then applied to
                // both, so the two lose the same files. In rounds 2, 5, 8 and 11 any file may
                // leave; in the others only one whose series has at least two, so no series
                // disappears then.
                indexed.Files().HeaderGoing(a[i]);
                walked.Files().HeaderGoing(b[i]);
                present[i] = false;
            }
        // Both trees must already agree before the merge, so a difference seen after it comes from
        // the consolidation.
        compare("placing", round);
        indexed.Files().Consolidate();
        walked.Files().Consolidate();
        compare("consolidating", round);
    }
}
