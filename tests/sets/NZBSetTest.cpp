#include "sets/NZBTestSupport.h"

#include "platform/MainLoopTimer.h"

#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

class NZBSet : public NZBSetsTest {
protected:
    // Makes a set without any NZB document. AddAllAccounts takes the accounts that exist at this
    // moment, so a test that wants a second account has to add it before calling this.
    CNZBSet* MakeNZBSet(const std::string& name)
    {
        auto* set = new (gMessageSets) CNZBSet(gMessageSets);
        set->SetType(kSetTypeNZB);
        set->setValue(kPropSetName, 'cstr', name.c_str());
        set->AddAllAccounts();
        gMessageSets->AddObject(set);
        return set;
    }
    // Commits first, so the line found is what the file holds now. A line matches when it starts
    // with the set's ID in hex, then 0 and 000A; with no match the result is empty, which the
    // caller has to check.
    std::string RecordOf(CNZBSet* set)
    {
        gMessageSets->CommitChanges(true);
        for (const std::string& line : Lines())
            if (line.rfind(Hex8(set->GetID()) + "\t0\t000A\t", 0) == 0)
                return line;
        return {};
    }
    // The cast to unsigned makes a negative value print as its eight two's complement digits. 0x21
    // gives 00000021, the form that starts a record.
    static std::string Hex8(std::int32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", unsigned(value));
        return text;
    }
    // The order here is files, complete, queued, while the status text names queued before
    // complete: (10, 4, 6) reads as "10 Files, 6 Queued, 4 Complete". The values go in by address,
    // so each variable's width has to fit its 'long' tag, 32 bits.
    static void SetCounts(CNZBSet* set, std::int32_t files, std::int32_t complete, std::int32_t queued)
    {
        auto* base = static_cast<CMessageSet*>(set);
        base->setValue(kPropSecondCount, 'long', &complete);
        base->setValue(kPropMarkedCount, 'long', &queued);
        // The header count is the file count of the status texts.
        std::uint32_t count = std::uint32_t(files);
        base->setValue(kPropHeaderCount, 'long', &count);
    }
};

TEST_F(NZBSet, RecordHasTheNZBFieldsAndEmbeddedAccountReferences)
{
    CNZBSet* set = MakeNZBSet("Show");
    // TAB separates fields and a line feed ends a record, so either one inside a path would break
    // the line apart. Both are expected back as spaces.
    set->SetOrigNZBFile("/tmp/a\tb\nc.nzb");
    // The first size needs more than 32 bits, so a field or conversion that narrowed it would show
    // up in the 16-digit text and again after the reload.
    set->SetSizes(0x123456789A, 0x10);
    const std::string record = RecordOf(set);
    ASSERT_FALSE(record.empty()) << FileText();
    EXPECT_NE(record.find("\t000000123456789A\t0000000000000010\t"), std::string::npos) << record;
    EXPECT_NE(record.find("\tShow\t/tmp/a b c.nzb\t0001\t0001\t"), std::string::npos) << record;
    // One reference: "%08X\t%c\t%s\t%08X\t%04X\t" and one more TAB.
    const std::string accountID = Hex8(NewsAccounts().front()->GetID());
    EXPECT_NE(record.find(accountID + "\t0000\t\t"), std::string::npos) << record;
    // Nothing follows the account references, so the extra TAB that closes the last one is also
    // the last character of the record.
    EXPECT_EQ(record.back(), '\t');

    // The ID is taken before Reopen, and the set is then looked up by it, so the checks below read
    // an object loaded from the file and not the one made above.
    const std::int32_t id = set->GetID();
    Reopen();
    auto* read = dynamic_cast<CNZBSet*>(gMessageSets->GetObjectByID(id));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetNZBPath(), "/tmp/a b c.nzb");
    EXPECT_EQ(read->GetQueuedSize(), 0x123456789A);
    EXPECT_EQ(read->GetCompleteSize(), 0x10);
    EXPECT_EQ(read->GetAccountCount(), 1);
    EXPECT_EQ(read->GetFirstAccount(), NewsAccounts().front());
}

TEST_F(NZBSet, AWrongAccountCountIsCorrectedAndTheFileCompacted)
{
    // Two account references, for accounts 1 and 2, follow a count field of 0003. Loading has to
    // go by the references found and arrive at 2.
    const std::string account = "00000001\t0\t\t00000001\t0000\t\t00000002\t0\t\t00000001\t0000\t\t";
    const std::string nzb = "00000021\t0\t000A\t0014\t00000000\t00000002\t00000000\t00000000\t00000001\t00000000"
                            "\t00000000\t0000000000000400\t0000000000000000\t0\t1\t0\tShow\tShow\t/x/Show.nzb\t0001"
                            "\t0003\t" +
                            account;
    WriteText(ListFile(), SetListHeader(11, 1, 0x21) + nzb + "\n");
    Open();
    auto* set = dynamic_cast<CNZBSet*>(gMessageSets->GetObjectByID(0x21));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetAccountCount(), 2);
    EXPECT_EQ(ShortValue(*set, kPropAccountCount), 2);
    // The start-up compaction has already written the corrected count.
    EXPECT_NE(FileText().find("\t/x/Show.nzb\t0001\t0002\t"), std::string::npos) << FileText();
}

// Each case is a record as its file version lays it out: version 2 has neither sizes nor path,
// version 3 has the path only, version 4 has both. A field read at the wrong version would shift
// the ones after it, which the check of the name "N" would reveal.
TEST_F(NZBSet, OlderFilesLackSizesAndPath)
{
    struct Case {
        int version;
        std::string fields;
        std::int64_t queued;
        std::string path;
    };
    const std::string prefix = "00000021\t0\t000A\t0014\t00000000\t00000002\t00000000\t00000000\t00000001\t00000000"
                               "\t00000000\t";
    for (const Case& c : {Case{3, "0\t1\t0\tB\tN\t/p.nzb\t0001\t0000\t", 0, "/p.nzb"},
                          Case{2, "0\t1\t0\tB\tN\t0001\t0000\t", 0, ""},
                          Case{4, "0000000000000400\t0000000000000000\t0\t1\t0\tB\tN\t/p.nzb\t0001\t0000\t", 0x400,
                               "/p.nzb"}}) {
        WriteText(ListFile(), SetListHeader(c.version, 1, 0x21) + prefix + c.fields + "\n");
        Open();
        auto* set = dynamic_cast<CNZBSet*>(gMessageSets->GetObjectByID(0x21));
        ASSERT_NE(set, nullptr) << c.version;
        EXPECT_EQ(set->GetQueuedSize(), c.queued) << c.version;
        EXPECT_EQ(set->GetNZBPath(), c.path) << c.version;
        EXPECT_STREQ(set->GetSetName().c_str(), "N") << c.version;
        // The list is closed and its file removed in every round, so the next version is loaded
        // from its own file and not mixed with the set of the round before.
        CMessageSetBase::Close();
        std::filesystem::remove(ListFile());
    }
}

TEST_F(NZBSet, LongPathsAreCutToTheRecordField)
{
    CNZBSet* set = MakeNZBSet("Long");
    // The path is 1 + 1100 + 5 = 1106 bytes long, and the stored one has to be exactly the limit.
    // The carriage return sits behind the long run of x, so it may be cut off or replaced; either
    // way none may remain.
    set->SetOrigNZBFile("/" + std::string(1100, 'x') + "\r.nzb");
    EXPECT_EQ(set->GetNZBPath().size(), kNZBPathMaxBytes);
    EXPECT_EQ(set->GetNZBPath().find('\r'), std::string::npos);
}

TEST_F(NZBSet, StatusTextsProgressAndBadge)
{
    CNZBSet* set = MakeNZBSet("Texts");
    SetCounts(set, 10, 10, 0);
    // SetSizes takes the queued bytes first and the complete bytes second. 500 bytes show as 1 KB,
    // so a small amount does not read as zero.
    set->SetSizes(0, 500);
    EXPECT_EQ(set->GetStatusString(), "10 Files, All Complete (1 KB)");
    SetCounts(set, 10, 0, 0);
    EXPECT_EQ(set->GetStatusString(), "10 Files");
    SetCounts(set, 10, 4, 0);
    EXPECT_EQ(set->GetStatusString(), "10 Files, 4 Complete (1 KB)");
    SetCounts(set, 10, 4, 6);
    // Units are powers of 1024, and the number of decimals shrinks as the figure grows: 300 MB,
    // 3.0 MB and 2.00 GB all show three digits.
    set->SetSizes(300LL << 20, 2LL << 30);
    EXPECT_EQ(set->GetStatusString(), "10 Files, 6 Queued (300 MB), 4 Complete (2.00 GB)");
    SetCounts(set, 10, 0, 6);
    set->SetSizes(3LL << 20, 0);
    EXPECT_EQ(set->GetStatusString(), "10 Files, 6 Queued (3.0 MB)");
    EXPECT_EQ(set->GetBadgeString(), "3.0 MB");
    EXPECT_EQ(set->GetBadgedQueued(), 3LL << 20);

    std::int32_t progress = 0;
    bool show = false;
    // Starts as true, so the false expected below can only come from the call having written it.
    bool animate = true;
    // 300 of 400 MB are complete, three quarters, and the expected 375 is three quarters of 500.
    // With nothing complete, as in the next case, the progress is 0 and the bar is not shown.
    set->SetSizes(100LL << 20, 300LL << 20);
    set->GetStatusProgress(progress, show, animate);
    EXPECT_EQ(progress, 375);
    EXPECT_TRUE(show);
    EXPECT_FALSE(animate);
    set->SetSizes(100, 0);
    set->GetStatusProgress(progress, show, animate);
    EXPECT_EQ(progress, 0);
    EXPECT_FALSE(show);

    // The 100 queued bytes set above are still there, but no file is queued any more. The badge
    // goes by the file count, so it has to be empty.
    SetCounts(set, 10, 0, 0);
    EXPECT_EQ(set->GetBadgeString(), "");
    EXPECT_EQ(set->GetBadgedQueued(), 0);
}

TEST_F(NZBSet, FilesWithMissingSegmentsMakeTheSetFailedNeverComplete)
{
    NZBReaderOptions options;
    options.autoQueue = true;
    const std::string nzb = MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)"), OneSegmentFile("\"b.bin\" yEnc (1/1)"),
                                     OneSegmentFile("\"c.bin\" yEnc (1/1)")});
    CNZBSet* set = OpenNZB(WriteNZB("gaps.nzb", nzb), options);
    ASSERT_NE(set, nullptr);
    // Holds the set open for the rest of the test, since the header list is read and changed down
    // to the last check.
    SMessageSetOpen open(set);
    ASSERT_EQ(set->GetHeaderList()->GetCount(), 3);
    // One file arrived whole, one was given up (its only segment missing on
    // every server), one was assembled around an expired segment.
    HeaderAt(set, 1)->SetContent(kContentDecodedFile);
    HeaderAt(set, 1)->ts_SetState(kStateRead);
    HeaderAt(set, 2)->ExpireNZBPart(1);
    HeaderAt(set, 2)->ts_SetState(kStateExpiredMarked);
    // This file is decoded but keeps an expired part, so it counts twice: as completed, with file
    // 1, and as failed, with file 2. That is why three files give 2 completed and 2 failed.
    HeaderAt(set, 3)->ExpireNZBPart(1);
    HeaderAt(set, 3)->SetContent(kContentDecodedFile);
    HeaderAt(set, 3)->ts_SetState(kStateRead);
    // Counts again from the headers, so that the status and texts below reflect the states just
    // set by hand.
    set->InitializeCounts();

    // Starting at -1 tells a count of 0 that the call wrote from one it never touched.
    std::int32_t queued = -1, completed = -1, failed = -1;
    std::int64_t toGo = -1, done = -1;
    set->GetHeaderList()->GetDownloadCounts(queued, completed, failed, toGo, done);
    EXPECT_EQ(queued, 0);  // the given-up file no longer waits
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(toGo, 0);

    EXPECT_EQ(set->GetFailedCount(), 2);
    EXPECT_EQ(set->GetStatus(), kStatusFailed);
    const std::string text = set->GetStatusString();
    EXPECT_NE(text.find("2 Failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("Queued"), std::string::npos) << text;
    EXPECT_EQ(text.find("All Complete"), std::string::npos) << text;
    EXPECT_EQ(set->GetBadgedQueued(), 0);

    // Every file present and whole again: the set is complete.
    HeaderAt(set, 2)->SetContent(kContentDecodedFile);
    HeaderAt(set, 2)->ts_SetState(kStateRead);
    // File 3 was already decoded and read, so only its expired part has to be cleared; file 2
    // needed its content and state set as well.
    HeaderAt(set, 2)->ResetParts();
    HeaderAt(set, 3)->ResetParts();
    set->InitializeCounts();
    EXPECT_EQ(set->GetFailedCount(), 0);
    EXPECT_NE(set->GetStatus(), kStatusFailed);
}

TEST_F(NZBSet, FirstAccountResynchronisesWhenItsAccountIsGone)
{
    CAccountObject* second = AddNewsAccount(4, 4);
    CNZBSet* set = MakeNZBSet("Accounts");
    ASSERT_EQ(set->GetAccountCount(), 2);
    CAccountObject* first = NewsAccounts().front();
    EXPECT_EQ(set->GetFirstAccount(), first);
    CAccountObjectList* accounts = CAccountObject::GetAccountList();
    // Removes the account from the list without telling the set. The set is then asked for its
    // first account before its count, so the count of 1 is checked after a lookup that had to
    // notice the loss.
    accounts->DeleteObject(accounts->GetObjectIndex(first), true);
    EXPECT_EQ(set->GetFirstAccount(), second);
    EXPECT_EQ(set->GetAccountCount(), 1);
}

// With accounts first and second, the step after second is the end of the list. Without a stop
// account the walk ends there; with second as the stop it wraps to first; with first as the stop
// the wrap would land on the stop itself, so the answer is null. A null starting account gives
// null too.
TEST_F(NZBSet, NextAccountWrapsOnlyWithAStopAccount)
{
    CAccountObject* first = NewsAccounts().front();
    SetAccount(first, 4, 4);
    CAccountObject* second = AddNewsAccount(4, 4);
    CNZBSet* set = MakeNZBSet("Walk");
    EXPECT_EQ(set->GetNextAccount(first, nullptr), second);
    EXPECT_EQ(set->GetNextAccount(second, nullptr), nullptr);
    EXPECT_EQ(set->GetNextAccount(second, second), first);
    EXPECT_EQ(set->GetNextAccount(second, first), nullptr);
    EXPECT_EQ(set->GetNextAccount(nullptr, first), nullptr);
}

// AutoDeleteNZB is on in both rounds, so the type alone decides: the file stays with 1 and goes
// with 2. Its content is a mere "x" because the set only points to it and nothing parses it.
TEST_F(NZBSet, DeletingTheSetDeletesItsNZBFileOnlyWithDeleteType2)
{
    for (int type : {1, 2}) {
        defaults.SetObjectForKey("AutoDeleteNZB", platform::PropertyValue(true));
        defaults.SetObjectForKey("DeleteNZBType", platform::PropertyValue(type));
        const std::filesystem::path file = WriteNZB("delete" + std::to_string(type) + ".nzb", "x");
        CNZBSet* set = MakeNZBSet("Delete");
        set->SetOrigNZBFile(file);
        gMessageSets->DeleteObject(gMessageSets->GetObjectIndex(set), true);
        EXPECT_EQ(std::filesystem::exists(file), type == 1) << type;
    }
}

TEST_F(NZBSet, CompletionIsAnnouncedOnlyAfterPostProcessing)
{
    platform::MainLoopTimers::TimePoint now = platform::MainLoopTimers::Clock::now();
    // The timers read the time from this local variable, so adding seconds to it moves their clock
    // without waiting.
    platform::MainLoopTimers::Shared().SetClock([&now]() { return now; });
    CNZBSet* set = MakeNZBSet("Done");
    set->SetDownloadingNow(true);
    EXPECT_TRUE(set->DownloadInProgress());
    // Set before the only job ends, so the end of the download already finds the engine busy with
    // the set.
    engine.postProcessing = true;
    set->SetDownloadingNow(false);
    EXPECT_FALSE(set->DownloadInProgress());
    EXPECT_TRUE(set->HasNotifyTimer());
    // Six seconds pass in three steps while the engine is busy. The timer has to stay alive
    // through them and announce nothing; the first step after the engine is free announces once
    // and ends it.
    for (int i = 0; i < 3; ++i) {
        now += std::chrono::seconds(2);
        platform::MainLoopTimers::Shared().FireDue();
    }
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeDownloadComplete), 0);
    EXPECT_TRUE(set->HasNotifyTimer());
    engine.postProcessing = false;
    now += std::chrono::seconds(2);
    platform::MainLoopTimers::Shared().FireDue();
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeDownloadComplete), 1);
    EXPECT_FALSE(set->HasNotifyTimer());
    // The clock function refers to a local variable of this test, so it must be taken out before
    // the test returns.
    platform::MainLoopTimers::Shared().SetClock(nullptr);
}

TEST_F(NZBSet, RetryTimerWaitsWhilePausedOrNotAllowedAndStopsWhenNothingIsLeft)
{
    defaults.SetObjectForKey("RetryFailed", platform::PropertyValue(true));
    CNZBSet* set = MakeNZBSet("Retry");
    set->StartRelentlessTimer();
    ASSERT_TRUE(set->HasRelentlessTimer());
    // One queued file gives the timer something to retry; with none it would stop, as the last
    // part of the test shows.
    std::int32_t queued = 1;
    static_cast<CMessageSet*>(set)->setValue(kPropMarkedCount, 'long', &queued);

    const bool paused = true;
    set->setValue(kPropPaused, 'bool', &paused);
    set->BeRelentless();
    EXPECT_TRUE(engine.jobs.empty());
    EXPECT_TRUE(set->HasRelentlessTimer());

    const bool running = false;
    set->setValue(kPropPaused, 'bool', &running);
    engine.retryAllowed = false;
    set->BeRelentless();
    EXPECT_TRUE(engine.jobs.empty());

    // The header list is closed, so the counts stay; with retries allowed
    // the download starts again.
    engine.retryAllowed = true;
    set->BeRelentless();
    EXPECT_FALSE(engine.jobs.empty());

    // Nothing left: the timer stops.
    queued = 0;
    static_cast<CMessageSet*>(set)->setValue(kPropMarkedCount, 'long', &queued);
    // The retry above left a download in progress. The loop gives back each job it counted, so the
    // last call sees a set that is idle and has nothing queued.
    while (set->DownloadInProgress())
        set->SetDownloadingNow(false);
    set->BeRelentless();
    EXPECT_FALSE(set->HasRelentlessTimer());
    // Ending the last job starts the notify timer, which must not outlive this test.
    set->StopNotifyTimer();
}

TEST_F(NZBSet, WorkersEndingJobsLoseNoCountAndHandTheEndToTheMainThread)
{
    CNZBSet* set = MakeNZBSet("Workers");
    // This job keeps the count above zero whatever the order of the workers, so none of them can
    // end the download early. Six workers add and take away 200 each, 1200 in all, and the count
    // has to be back at exactly 1.
    set->SetDownloadingNow(true);  // the main thread's job holds the set
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t)
        workers.emplace_back([set]() {
            for (int i = 0; i < 200; ++i)
                set->SetDownloadingNow_TS(true);
            for (int i = 0; i < 200; ++i)
                set->JobSuccess();
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(set->GetRunningJobs(), 1);
    EXPECT_TRUE(set->IsOpen());
    // The last job ends on a worker thread, which does not release the set itself: the update
    // shows up only once the main-thread queue has run.
    std::thread last([set]() { set->JobFailure(); });
    last.join();
    EXPECT_EQ(set->GetRunningJobs(), 0);
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeReleaseDownloadHold), 1);
    EXPECT_TRUE(set->HasNotifyTimer());
    set->KeepSetOpenForDownloads(false);  // what update code 40 does
    EXPECT_FALSE(set->IsOpen());
    set->StopNotifyTimer();
}

}  // namespace
