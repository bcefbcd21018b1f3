// Collections: the RAR signature of downloaded pieces, completeness, split
// sets, the PAR2 index, renamed files and the collection tracker.
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"

#include "headers/CollectionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

// A name such as movie.rar.001 fits both a RAR volume and a piece of a split file. The bytes on
// disk settle it: with the signature the file counts as a volume, without it as a split piece.
TEST(Collection, DownloadedRARPiecesAreVolumesOnlyWithTheSignature)
{
    Collection c;
    // The length 7 is needed because the signature ends in a zero byte, at which a string built
    // from the bare literal would stop.
    CArticleHeader* real = c.OnDisk("movie.rar.001", std::string("Rar!\x1A\x07\x00", 7) + "data");
    CArticleHeader* fake = c.OnDisk("other.rar.002", "not a rar");
    CFileSet* set = c.Set({real, fake});
    EXPECT_EQ(set->GetRARCount(), 1);
    EXPECT_EQ(set->GetSplitCount(), 1);
    EXPECT_EQ(set->GetFirstVolume(), real);
    EXPECT_FALSE(real->GetFileAttributes().splitPart) << "stored in the header";
    EXPECT_TRUE(fake->GetFileAttributes().splitPart);
    EXPECT_FALSE(fake->GetFileAttributes().firstVolume);

    // Counted out as they were counted in.
    set->HeaderDeleted(fake);
    set->HeaderDeleted(real);
    EXPECT_EQ(set->GetRARCount() + set->GetSplitCount(), 0);
}

// Each row joins one downloaded volume with one file that is not downloaded, so the expected
// answer shows whether that single file holds the collection up.
TEST(Collection, CompletenessJudgesEachMissingFile)
{
    struct Case {
        const char* what;
        const char* missing;
        HeaderReadState state;
        bool par2Off, exclude;
        bool complete;
    };
    const Case cases[] = {
        {"unqueued PAR2 recovery file", "show.vol03+04.par2", kStateUnread, false, false, true},
        {"unqueued PAR2 index, PAR2 on", "show.par2", kStateUnread, false, false, false},
        {"unqueued PAR2 index, PAR2 off", "show.par2", kStateUnread, true, false, true},
        {"unqueued text file, name not excluded", "show.txt", kStateUnread, false, true, false},
        {"unqueued text file, excluding off", "show.nfo", kStateUnread, false, false, false},
        {"unqueued text file, excluded", "show.nfo", kStateUnread, false, true, true},
        {"unqueued RAR volume", "show.part02.rar", kStateUnread, false, true, false},
        {"unqueued split piece", "show.avi.002", kStateUnread, false, true, false},
        {"expired file, PAR2 on", "show.part02.rar", kStateExpiredUnread, false, false, true},
        {"expired file, PAR2 off", "show.part02.rar", kStateExpiredUnread, true, false, false},
        {"queued file", "show.part02.rar", kStateMarked, false, false, false},
    };
    for (const Case& k : cases) {
        // Built anew for each row, so switches set for one case do not reach the next.
        Collection c;
        c.services.switches[3400] = k.par2Off;
        c.services.switches[3117] = k.exclude;
        // A comma-separated list of name parts. show.nfo matches it and show.txt does not, which
        // separates the excluded row from the one that still blocks.
        c.services.texts[3252] = "sample,nfo";
        // The first volume is downloaded in each row; otherwise a false answer could just mean
        // that nothing has arrived yet.
        CFileSet* set = c.Set({c.File("show.part01.rar", kContentDecodedFile), c.File(k.missing, 0, k.state)});
        EXPECT_EQ(set->IsComplete(), k.complete) << k.what;
    }
    // Nothing downloaded: never complete, even when nothing blocks.
    Collection c;
    // Both are recovery files, which do not block according to the first row, so the false answer
    // can only come from the lack of a downloaded file.
    CFileSet* set = c.Set({c.File("show.vol00+01.par2"), c.File("show.vol01+02.par2")});
    EXPECT_FALSE(set->IsComplete());
}

TEST(Collection, SplitSetsShouldOpenNZBAndThePar2Index)
{
    Collection c;
    std::vector<CArticleHeader*> pieces;
    // Makes pieces .000 to .004 and leaves only .000 without downloaded content. The set still
    // passes as complete with a count of 5, whereas clearing .003 further down breaks it.
    for (int i = 0; i <= 4; ++i)
        pieces.push_back(c.File("movie.avi.00" + std::to_string(i), i == 0 ? 0 : kContentDecodedFile));
    CFileSet* split = c.Set({pieces[0], pieces[1], pieces[2], pieces[3], pieces[4]});
    EXPECT_TRUE(split->HasPartZero());
    std::int16_t count = 0;
    EXPECT_TRUE(split->SplitSetComplete(count));
    EXPECT_EQ(count, 5);
    pieces[3]->SetContent(0);
    EXPECT_FALSE(split->SplitSetComplete(count));
    EXPECT_EQ(split->GetSplitFileByPartNum(2, true), pieces[2]);
    // With true as second argument a piece must be downloaded to be found: .003 is in the set, but
    // its content was just cleared.
    EXPECT_EQ(split->GetSplitFileByPartNum(3, true), nullptr);

    CArticleHeader* lone = c.File("only.nzb", 0, kStateMarked);
    // A lone NZB that is itself still queued does not have to wait for itself.
    EXPECT_TRUE(c.Set({lone})->ShouldOpenNZB());
    // The second NZB is still queued and holds the opening back. In the next check the same name
    // is not queued, and the downloaded one may open.
    EXPECT_FALSE(c.Set({c.File("a.nzb", kContentDecodedFile), c.File("b.nzb", 0, kStateMarked)})->ShouldOpenNZB());
    EXPECT_TRUE(c.Set({c.File("a.nzb", kContentDecodedFile), c.File("b.nzb")})->ShouldOpenNZB());

    // No index named: the first downloaded PAR2 file ...
    CArticleHeader* v1 = c.File("x.vol00+04.par2");
    CArticleHeader* v2 = c.File("x.vol04+08.par2", kContentDecodedFile);
    CFileSet* withDownloaded = c.Set({c.File("x.part01.rar"), v1, v2});
    // v1 comes first in the set but is not downloaded, so v2 wins although it holds more blocks.
    withDownloaded->Par2UseRecoveryFileAsIndex();
    EXPECT_EQ(withDownloaded->GetPar2Index(), v2);
    // ... else the fewest blocks, a 0-block candidate always replaced.
    CArticleHeader* zero = c.File("y.vol00+01.par2");
    CArticleHeader* eight = c.File("y.vol01+08.par2");
    CArticleHeader* two = c.File("y.vol09+02.par2");
    CArticleHeader* alsoTwo = c.File("y.vol11+02.par2");
    CFileSet* fewest = c.Set({c.File("y.part01.rar"), zero, eight, two, alsoTwo});
    // A count of 0 (an attribute record from elsewhere) never wins.
    FileAttributes none = zero->GetFileAttributes();
    // By its name this file has 1 block and would beat the 2-block files; clearing the stored
    // count takes that advantage away.
    none.par2BlockCount = 0;
    zero->SetFileAttributes(none);
    // The counts in set order are now 0, 8, 2 and 2. The 8 replaces the 0, the first 2 replaces
    // the 8, and the second 2 is only equal, so the earlier file stays.
    fewest->Par2UseRecoveryFileAsIndex();
    EXPECT_EQ(fewest->GetPar2Index(), two);
    // Only PAR2 files: no index is chosen.
    CFileSet* onlyPar2 = c.Set({c.File("z.vol00+01.par2", kContentDecodedFile)});
    onlyPar2->Par2UseRecoveryFileAsIndex();
    EXPECT_EQ(onlyPar2->GetPar2Index(), nullptr);
}

TEST(Collection, RenamedFilesAreCountedAgain)
{
    Collection c;
    // The bytes look like RAR but the name ends in .txt, and the name decides here: the file
    // counts as other until it is renamed.
    CArticleHeader* misnamed = c.OnDisk("stillrarbutnotagoodname.txt", "Rar!");
    // Tells the stored article which old name it recognises. File adds no article for the index,
    // so back() still means this one after the rename.
    c.articles.back()->knows = "stillrarbutnotagoodname.txt";
    CArticleHeader* index = c.File("par2test.par2", kContentDecodedFile);
    CFileSet* set = c.Set({misnamed, index});
    EXPECT_EQ(set->GetOtherCount(), 1);
    EXPECT_EQ(set->GetRARCount(), 0);

    // No article knows this name. The failed call must change nothing, and the single notification
    // expected at the end belongs to the second rename.
    EXPECT_EQ(set->RenameMisnamedFile("unknown.bin", "par2test.part9.rar"), kFileNotFoundErr);
    EXPECT_EQ(set->RenameMisnamedFile("stillrarbutnotagoodname.txt", "par2test.part1.rar"), kNoErr);
    EXPECT_EQ(c.articles.back()->renamedTo, "par2test.part1.rar");
    EXPECT_EQ(set->GetOtherCount(), 0);
    EXPECT_EQ(set->GetRARCount(), 1);
    // Counting again also chooses the first volume again, so the renamed header takes that role
    // without the collection being rebuilt.
    EXPECT_EQ(set->GetFirstVolume(), misnamed);
    EXPECT_STREQ(misnamed->GetFilename(), "par2test.part1.rar");
    EXPECT_EQ(c.collectionServices.log.notifications, std::vector<std::string>{"GeometryChanged"});
}

TEST(Collection, TheTrackerHearsOfPartsAndGoesAwayWithTheLastHeader)
{
    Collection c;
    CArticleHeader* only = c.File("show.part01.rar", 0, kStateMarked);
    CFileSet* set = c.Set({only});
    GetHeaderCollectionCalls().PartRetrieved(set);
    EXPECT_TRUE(c.collectionServices.log.messages.empty()) << "no tracker, nothing to tell";

    // Passing true creates the tracker on demand, while false only looks for one. The next check
    // shows that a second true returns the same tracker.
    ASSERT_NE(set->GetProgressTracker(true), nullptr);
    EXPECT_EQ(set->GetProgressTracker(true), set->GetProgressTracker(false));
    GetHeaderCollectionCalls().PartRetrieved(set);
    // One message for two calls: the call made before the tracker existed was not kept for later.
    EXPECT_EQ(c.collectionServices.log.messages, std::vector<std::int32_t>{1008});

    only->CleanUpRuleKill();
    EXPECT_EQ(c.collectionServices.log.goingAway, 1);
    EXPECT_EQ(c.collectionServices.log.indicatorsKilled, 1);
    EXPECT_EQ(c.collectionServices.log.deleted, 1);
    // The collection can still be asked after its last header has gone; only its tracker is gone.
    EXPECT_EQ(set->GetProgressTracker(false), nullptr);

    // Clean-up of a collection still downloading stops its downloads first.
    CFileSet* busy = c.Set({c.File("a.rar"), c.File("b.rar")});
    // Pretends that one download is running, which is enough for the collection to count as
    // downloading.
    static_cast<FakeTracker*>(busy->GetProgressTracker(true))->running = 1;
    EXPECT_TRUE(busy->IsDownloadingNow());
    busy->CleanUp(true);
    EXPECT_EQ(c.collectionServices.log.stopped, 1);
    // The log adds up over the whole test, so 2 is one from the first collection and one from this
    // one. Stopping and disposing happen only here and stay at 1.
    EXPECT_EQ(c.collectionServices.log.goingAway, 2);
    EXPECT_EQ(c.collectionServices.log.disposed, 1);
    EXPECT_EQ(c.collectionServices.log.deleted, 2);
}

TEST(Collection, BulkOperationsReachEveryHeader)
{
    Collection c;
    CArticleHeader* a = c.File("a.rar", 0, kStateUnread);
    CArticleHeader* b = c.File("b.rar", 0, kStateExpiredUnread);
    CArticleHeader* r = c.File("c.rar", 0, kStateReplied);
    CFileSet* set = c.Set({a, b, r});
    // The two directions differ: marking as read leaves a replied header alone, while marking as
    // unread resets it too.
    set->MarkReadState(true);
    EXPECT_EQ(a->GetState(), kStateRead);
    EXPECT_EQ(b->GetState(), kStateRead);
    EXPECT_EQ(r->GetState(), kStateReplied);
    set->MarkReadState(false);
    EXPECT_EQ(a->GetState(), kStateUnread);
    EXPECT_EQ(r->GetState(), kStateUnread);
    set->SetLabel(3);
    EXPECT_EQ(b->GetLabel(), 3);
    // Marking replaced the expired state of b, so no trace of the expiry is left in the
    // collection.
    EXPECT_FALSE(set->HasExpired());
    EXPECT_EQ(set->SaveCachedFiles(), 2) << "no file-tree entry";

    // Without headers every size is 0.
    CFileSet* empty = c.Set({});
    // Starts at -1 so that outputs left unwritten show up: with none of the four filled in, the
    // sum would be -4.
    std::int32_t queued = -1, completed = -1;
    std::int64_t toGo = -1, done = -1;
    empty->GetQueuedSizes(queued, completed, toGo, done);
    EXPECT_EQ(queued + completed + toGo + done, 0);
    EXPECT_EQ(empty->GetTotalSize(), 0);
}
