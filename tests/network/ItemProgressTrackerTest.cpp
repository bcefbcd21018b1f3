// The article and collection progress trackers: messages from workers
// become pending states that the update pass applies, the phases that offer
// neither stop nor cancel, and the status, speed and content texts.
#include "network/CArticleProgressTracker.h"
#include "network/CFileSetProgressTracker.h"
#include "network/DownloadTrackerServices.h"

#include "NetworkDoubles.h"
#include "foundation/HeldObjects.h"
#include "headers/CollectionTestSupport.h"
#include "headers/HeaderServices.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

// An article tracker whose network-manager speed the test sets.
class SpeedArticleTracker : public CArticleProgressTracker {
public:
    using CArticleProgressTracker::CArticleProgressTracker;
    // Tests change this between messages: whether GetLatestSpeed follows shows if a message made
    // the tracker ask for the speed again.
    std::int32_t speed = 0;

protected:
    std::int32_t ManagerSpeed() const override { return speed; }
};

// The tracker gets a pointer to this function's own parameter, which is gone once Send returns.
// Messages that need no argument carry a 0.
void Send(ItemProgressTracker& tracker, std::int32_t message, std::int32_t argument = 0)
{
    tracker.MessageFromThread(message, &argument);
}

}  // namespace

TEST(ItemProgressTracker, ConstructionWithoutOwnerThrows)
{
    EXPECT_THROW(CArticleProgressTracker(nullptr), OSErr);
    EXPECT_THROW(CFileSetProgressTracker(nullptr), OSErr);
}

TEST(ItemProgressTracker, ProgressWhileARecomputationIsPendingIsDropped)
{
    TreeList t;
    CArticleHeader* header = t.Header("<a@x>");
    SpeedArticleTracker tracker(header);
    // An amount is taken over at once, while its state stays at 1 until the next UpdateState.
    Send(tracker, kItemMsgProgress, 7);
    EXPECT_EQ(tracker.GetProgress(), 7);
    EXPECT_EQ(tracker.GetState().progress, 1);
    // The reset raises the pending state from 1 to 3. In that state the 50 sent next is ignored,
    // so the amount stays 7 until UpdateState recomputes it as 0 and clears the pending changes.
    Send(tracker, kItemMsgResetProgress);
    Send(tracker, kItemMsgProgress, 50);
    EXPECT_EQ(tracker.GetProgress(), 7) << "dropped: the recomputation takes the amount from the header";
    EXPECT_EQ(tracker.GetState().progress, 3);
    tracker.UpdateState();
    EXPECT_EQ(tracker.GetProgress(), 0) << "recomputed from a header without parts";
    EXPECT_EQ(tracker.GetState().changed, 0);
}

TEST(ItemProgressTracker, SpeedRefreshesAtMostEvery1300MsExceptForARetry)
{
    FakeClock clock;
    TreeList t;
    SpeedArticleTracker tracker(t.Header("<a@x>"));
    tracker.speed = 5000;
    Send(tracker, kItemMsgSpeed);
    EXPECT_EQ(tracker.GetLatestSpeed(), 5000);
    // The latest speed and the shown speed are two values: a message sets the first, and
    // UpdateState carries it over to the second and clears the pending state.
    tracker.UpdateState();
    EXPECT_EQ(tracker.GetShownSpeed(), 5000);

    tracker.speed = 9000;
    // One millisecond short of the limit, so the 9000 is not picked up and no update becomes
    // pending.
    clock.now += 1299;
    Send(tracker, kItemMsgSpeed);
    EXPECT_EQ(tracker.GetLatestSpeed(), 5000) << "within 1,300 ms nothing changes";
    EXPECT_EQ(tracker.GetState().speed, 0);
    Send(tracker, kItemMsgSpeedNow);
    EXPECT_EQ(tracker.GetLatestSpeed(), 9000) << "1009 always refreshes";
    tracker.speed = 12000;
    // The forced refresh just before took place at 1,299 ms, so this moves to exactly 1,300 ms
    // after it, and an ordinary message is enough again.
    clock.now += 1300;
    Send(tracker, kItemMsgSpeed);
    EXPECT_EQ(tracker.GetLatestSpeed(), 12000);
    Send(tracker, kItemMsgHideSpeed);
    // Hiding is a pending state of its own, 2, which the next update pass would apply.
    EXPECT_EQ(tracker.GetState().speed, 2);
}

TEST(ItemProgressTracker, Par2PhaseShowsCheckOrRepairAndOffersNoStopOrCancel)
{
    TreeList t;
    CArticleHeader* header = t.Header("<a@x>");
    CArticleProgressTracker tracker(header);
    tracker.BeginJob();
    EXPECT_TRUE(tracker.StopAllowed());
    {
        // The phase lasts as long as this object: attaching the tracker begins it and the end of
        // the block ends it.
        SProgressPar2Check scope;
        scope.SetArticleProgress(&tracker);
        tracker.UpdateState();
        EXPECT_TRUE(tracker.ShowsPar2Phase());
        EXPECT_EQ(tracker.GetStatusString(), "par2 check");
        // The text changes with no further message or UpdateState, so the header's content is
        // looked up when the status is asked for, not when the phase begins.
        header->SetContent(9);
        EXPECT_EQ(tracker.GetStatusString(), "par2 repair");
        EXPECT_FALSE(tracker.NeedsStop());
        EXPECT_FALSE(tracker.CanCancel());
        Send(tracker, kItemMsgCancel);
        EXPECT_NO_THROW(tracker.CheckForCancel()) << "a cancel while cancelling is not allowed has no effect";
        // Stop is refused in the same way as the cancel: the call returns normally and leaves the
        // tracker running.
        tracker.Stop();
        EXPECT_FALSE(tracker.IsStopped());
    }
    // The end of the scope is pending like any other change, so the phase leaves the display only
    // with this update.
    tracker.UpdateState();
    EXPECT_FALSE(tracker.ShowsPar2Phase());
    EXPECT_TRUE(tracker.CanCancel());
    Send(tracker, kItemMsgCancel);
    EXPECT_THROW(tracker.CheckForCancel(), OSErr);
}

TEST(ItemProgressTracker, UnarchiveKindsOutsideRarZipJoinAreIgnored)
{
    TreeList t;
    CArticleProgressTracker tracker(t.Header("<a@x>"));
    // The kind serves as an index into the state's unArchive entries, as the loop below shows, so
    // the values on either side of the known kinds must be turned away before they mark anything
    // as changed.
    Send(tracker, kItemMsgUnArchiveBegins, 3);
    Send(tracker, kItemMsgUnArchiveBegins, -1);
    EXPECT_EQ(tracker.GetState().changed, 0);
    tracker.UpdateState();
    EXPECT_FALSE(tracker.ShowsUnArchivePhase());

    const struct {
        std::int32_t kind;
        const char* text;
    } kinds[] = {{kUnArchiveRAR, "Extracting RAR archive"}, {kUnArchiveZIP, "Expanding ZIP archive"},
                 {kUnArchiveJoin, "Joining split files"}};
    for (const auto& k : kinds) {
        // Held by pointer so that the scope can be ended in the middle of the pass, with the
        // tracker still there to be examined.
        auto scope = std::make_unique<SProgressUnArchive>(k.kind);
        scope->SetArticleProgress(&tracker);
        // The beginning is counted under its own kind at once, and the phase shows after the
        // UpdateState that follows.
        EXPECT_EQ(tracker.GetState().unArchive[k.kind], 1);
        tracker.UpdateState();
        EXPECT_TRUE(tracker.ShowsUnArchivePhase());
        EXPECT_EQ(tracker.GetStatusString(), k.text);
        scope.reset();
        tracker.UpdateState();
        EXPECT_FALSE(tracker.ShowsUnArchivePhase()) << k.kind;
    }
}

TEST(ItemProgressTracker, AssemblyScopeShowsAssemblingUntilDone)
{
    TreeList t;
    CArticleProgressTracker tracker(t.Header("<a@x>"));
    SProgressAssembleParts scope;
    scope.SetArticleProgress(&tracker);
    tracker.UpdateState();
    EXPECT_EQ(tracker.GetStatusString(), "Assembling parts...");
    EXPECT_FALSE(tracker.StopAllowed());
    // Ends the phase while the scope object still exists. The destructor runs later, at the end of
    // the test.
    scope.Done();
    tracker.UpdateState();
    EXPECT_TRUE(tracker.StopAllowed());
    EXPECT_NE(tracker.GetStatusString(), "Assembling parts...");
}

TEST(ItemProgressTracker, SizeAndSpeedTextsSwitchUnitsAtTheirBoundaries)
{
    // Each limit belongs to the smaller unit: 1,048,576 bytes still read "1024 KB" and one byte
    // more reads "1.0 MB". In the same way the decimal goes one byte above 100 MB, and gigabytes
    // with two decimals begin one byte above 1024 MB.
    const struct {
        std::int64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 KB"},           {1048576, "1024 KB"},      {1048577, "1.0 MB"},      {104857600, "100.0 MB"},
        {104857601, "100 MB"}, {1073741824, "1024 MB"},   {1073741825, "1.00 GB"},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(ProgressSizeText(s.bytes), s.text) << s.bytes;
    // 524,288 bytes are 512 KB, but the total of 2,097,152 bytes is shown in MB, so the amount
    // becomes 524,288 / 1,048,576 = 0.5 MB.
    EXPECT_EQ(ProgressSizeText(524288, 2097152), "0.5 MB") << "a downloaded amount takes its total's unit";

    // The unit changes at 1,000 bytes but the division is by 1,024: 1,000 / 1,024 = 0.98 gives
    // "1.0 KB/s". From 99,000 the decimals are cut off, not rounded: 96.68 gives "96 KB/s", while
    // 98,999 still gives "96.7 KB/s". The connection count appears in front when there are several
    // jobs.
    const struct {
        std::int32_t speed, jobs;
        const char* text;
    } speeds[] = {{999, 1, "999 bytes/s"},    {1000, 1, "1.0 KB/s"},  {98999, 1, "96.7 KB/s"},
                  {99000, 1, "96 KB/s"},      {2048, 3, "3 connections, 2.0 KB/s"}};
    for (const auto& s : speeds)
        EXPECT_EQ(ProgressSpeedText(s.speed, s.jobs), s.text) << s.speed;
}

TEST(ItemProgressTracker, CollectionContentLinesCountArchiveAndOtherFiles)
{
    Collection c;
    // Names are the stem, a number from 0 and the suffix, so files("a", ".rar", 3) makes a0.rar,
    // a1.rar and a2.rar.
    auto files = [&](const std::string& stem, const std::string& suffix, int count) {
        std::vector<CArticleHeader*> made;
        for (int i = 0; i < count; ++i)
            made.push_back(c.File(stem + std::to_string(i) + suffix));
        return made;
    };
    // Header and set must know each other: SetFileSet gives the header its set, and AddHeader puts
    // the header into the set.
    auto setOf = [&](std::vector<std::vector<CArticleHeader*>> groups) {
        CFileSet* set = CFileSet::Make(0, "Series", c.list.get());
        c.Sets().AddFileSet(set);
        for (auto& group : groups)
            for (CArticleHeader* header : group) {
                header->SetFileSet(set);
                set->AddHeader(header);
            }
        return set;
    };

    CFileSet* one = setOf({files("one", ".par2", 1), files("doc", ".txt", 2)});
    CFileSetProgressTracker oneTracker(one);
    EXPECT_EQ(oneTracker.GetPar2String(), "- 1 par2 file") << "singular without the last character";
    EXPECT_EQ(oneTracker.GetOtherString(), "- 2 files") << "no archive files at all";

    CFileSet* mixed = setOf({files("a", ".rar", 3), files("doc", ".nfo", 4)});
    for (int i = 1; i <= 2; ++i) {
        CArticleHeader* split = c.File("movie.avi.00" + std::to_string(i));
        split->SetFileSet(mixed);
        mixed->AddHeader(split);
    }
    CFileSetProgressTracker mixedTracker(mixed);
    // The texts below rest on these two counts, so a change in how file names are classified stops
    // the test here and not in a puzzling text.
    ASSERT_EQ(mixed->GetRARCount(), 3);
    ASSERT_EQ(mixed->GetSplitCount(), 2);
    EXPECT_EQ(mixedTracker.GetArchiveString(), "- 3 rar files");
    // The 6 are the four .nfo files and the two split files, although GetSplitCount counts the
    // latter separately.
    EXPECT_EQ(mixedTracker.GetOtherString(), "- 6 other files") << "split files join the other line";
}

TEST(ItemProgressTracker, CollectionStatusShowsItsTotalSizeAndDownloadedAmount)
{
    Collection c;
    CFileSet* empty = c.Set({});
    CFileSetProgressTracker emptyTracker(empty);
    EXPECT_EQ(emptyTracker.GetTotalSize(), 0);
    EXPECT_NE(emptyTracker.GetStatusString().find("0 KB"), std::string::npos);

    CFileSet* set = c.Set({c.File("a.rar", 1, kStateMarked)});
    CFileSetProgressTracker tracker(set);
    const std::string text = tracker.GetStatusString();
    EXPECT_EQ(text.rfind("Queued, ", 0), 0u) << text;
    EXPECT_NE(text.find(" of "), std::string::npos) << "not complete: the downloaded amount shows";
    EXPECT_TRUE(tracker.GetSpeedString().empty()) << "no job works on it";
    // A working job alone makes the speed text appear, even at a speed of zero.
    tracker.BeginJob();
    EXPECT_EQ(tracker.GetSpeedString(), "0 bytes/s");
    tracker.EndJob();
}

TEST(ItemProgressTracker, HeaderCleanUpDisposesItsTrackerThroughTheNetworkSide)
{
    TreeList t;
    NetworkHeaderDownloads downloads;
    // Declared after downloads, so it is destroyed first and the context does not outlive the
    // object it points to.
    ScopedHeaderContext scope({.downloads = &downloads});
    CArticleHeader* header = t.Header("<a@x>");
    // With true a missing tracker is made. The false after the clean-up merely looks, so null
    // there means that the tracker is gone and was not replaced.
    HeaderProgressTracker* tracker = header->GetProgressTracker(true);
    ASSERT_NE(dynamic_cast<CArticleProgressTracker*>(tracker), nullptr);
    header->CleanUp(true);
    EXPECT_EQ(header->GetProgressTracker(false), nullptr);
}

// A job may hold a header past its deletion and ask it for a tracker then:
// the cleaned-up header makes none, since nobody would ever delete it.
TEST(ItemProgressTracker, AHeaderCleanedUpMakesNoTrackerAnyMore)
{
    TreeList t;
    NetworkHeaderDownloads downloads;
    ScopedHeaderContext scope({.downloads = &downloads});
    CArticleHeader* header = t.Header("<a@x>");
    // No tracker was made before the clean-up, so the null below is a refusal to make one and not
    // the loss of an old one.
    header->CleanUp(true);
    EXPECT_EQ(header->GetProgressTracker(true), nullptr);
}

// A thread that reports to a header's tracker may hold it past the header's
// deletion, and the tracker refreshes its row through its header: the
// header's memory goes back only after the tracker has gone.
TEST(ItemProgressTracker, AHeldTrackerKeepsItsDeletedHeaderInMemoryUntilItGoes)
{
    TreeList t;
    NetworkHeaderDownloads downloads;
    ScopedHeaderContext scope({.downloads = &downloads});
    CArticleHeader* header = t.Header("<a@x>");
    auto* tracker = dynamic_cast<CArticleProgressTracker*>(header->GetProgressTracker(true));
    ASSERT_NE(tracker, nullptr);
    // Plays the part of the reporting thread: as long as this hold exists, the clean-up below
    // cannot take the tracker away.
    HeldObjects::Hold reporting(tracker);

    header->CleanUp(true);
    bool released = false;
    // The callback takes the place of freeing the header, so the test can see the moment at which
    // its memory would go back.
    HeldObjects::ReleaseWhenLetGo(header, [&released] { released = true; });
    EXPECT_FALSE(released);
    EXPECT_EQ(tracker->GetHeader(), header);
    // Letting go of the tracker is the last obstacle, and the callback has already run when reset
    // returns.
    reporting.reset();
    EXPECT_TRUE(released);
}
