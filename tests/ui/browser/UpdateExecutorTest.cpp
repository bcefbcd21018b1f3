/*
 * Checks which calls and notifications an UpdateExecutor makes for the UIUpdate records it is
 * given. Record and With build the records; a RecordingWorld, passed as both executor arguments,
 * logs the calls it receives, and the tests compare that log as text, so order counts as much as
 * content. Tables cover per-set records and global ones with set ID 0. PacedExecutorTest adds
 * timers on a hand-moved clock to check how list updates merge. Notifications and download totals
 * are program-wide, so NotificationLog and DownloadBytesTest undo what they set up.
 */
#include "ui/browser/UpdateExecutor.h"
#include "RecordingWorld.h"

#include "foundation/UThreadUIUpdate.h"
#include "platform/MainLoopTimer.h"
#include "platform/NotificationCenter.h"
#include "sets/TransferCounters.h"

#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::ui::browser {
namespace {

using browsertest::RecordingWorld;

// Every notification posted while it lives, by name.
class NotificationLog {
public:
    // Each observer captures this, so the log must stay at one address for as long as it is
    // registered. All names append to the one posted vector, which is what lets a test check order
    // across different names.
    explicit NotificationLog(std::vector<std::string> names)
    {
        for (const std::string& name : names)
            fTokens.push_back(platform::NotificationCenter::Default().AddObserver(
                name, nullptr, [this](const platform::Notification& note) {
                    std::string entry = note.name;
                    // Only progress notifications carry this key. Its value must be a std::string,
                    // since any_cast throws std::bad_any_cast for any other type.
                    auto text = note.userInfo.find("ProgressString");
                    if (text != note.userInfo.end())
                        entry += " " + std::any_cast<std::string>(text->second);
                    posted.push_back(entry);
                }));
    }
    // The default center outlives this object, so an observer left behind would write into a
    // destroyed vector on the next post.
    ~NotificationLog()
    {
        for (auto token : fTokens)
            platform::NotificationCenter::Default().RemoveObserver(token);
    }
    std::vector<std::string> posted;

private:
    std::vector<platform::ObserverToken> fTokens;
};

// Fills the four code slots from the front and silently drops a fifth code or later ones; unused
// slots keep the value UIUpdate gives them. The header and file set IDs are fixed, so cases differ
// only in set ID, codes and what With changes.
UIUpdate Record(std::int32_t setID, std::vector<std::int16_t> codes)
{
    UIUpdate update;
    update.setID = setID;
    update.headerID = 7;
    update.fileSetID = 8;
    for (std::size_t i = 0; i < codes.size() && i < 4; ++i)
        update.codes[i] = codes[i];
    return update;
}

struct SetCase {
    const char* name;
    UIUpdate update;
    // Set 5 as the case leaves it.
    RecordingWorld::SetState state;
    // Becomes world.displayedID before the run: 5 makes set 5 the displayed set, while 0 and 9
    // leave it undisplayed, which is what codes 3, 23, 24 and 25 depend on.
    std::int32_t displayed;
    std::string expected;
};

// Works on its own copy and returns it, so a record can be adjusted inside a table initializer. A
// plain function pointer is enough because the lambdas passed here capture nothing.
UIUpdate With(UIUpdate update, void (*change)(UIUpdate&))
{
    change(update);
    return update;
}

using State = RecordingWorld::SetState;
constexpr SetKind kNZB = SetKind::kNZB;
constexpr SetKind kNews = SetKind::kNews;

// The defaults describe a set of no special kind that has a header and a collection but no NZB
// path, so a case spells out only where it departs from that.
State S(bool loaded, SetKind kind = SetKind::kOther, bool header = true, bool collection = true,
        std::string nzb = {})
{
    State state;
    state.loaded = loaded;
    state.kind = kind;
    state.hasHeader = header;
    state.hasCollection = collection;
    state.nzb = std::move(nzb);
    return state;
}

const State kLoaded = S(true);
const State kUnloaded = S(false);
const State kLoadedNZB = S(true, kNZB);

// An NZB file the records may name.
std::string WrittenNZBFile()
{
    const std::filesystem::path file = varn::test::TestRoot() / "executor-x.nzb";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. The file has to exist because code 43 does not open a missing one.
    std::ofstream(file) << "<nzb/>";
    return file.string();
}

// Runs each record against a new world and compares the whole log, so an extra call fails a case
// just as a missing one does.
TEST(UpdateExecutorTest, PerSetCodesRunInOrderAgainstTheSetAndThePanes)
{
    const std::string nzbFile = WrittenNZBFile();
    // Entries are joined in call order, with open and close around the work unless keepClosed is
    // set. Packed bytes print as digits: bytes 0 and 3 set to 1 read 1001. The code 15 rows mark
    // its limits: 249 is passed on, 250 and 0xFFFF are not, and 0x10000 has low 16 bits of 0, so
    // article 0 is asked for.
    const SetCase cases[] = {
        {"view codes", Record(5, {1, 2, 4, 5}), kLoaded, 0,
         "open 5; UpdateView 5; UpdateViewNoCommit 5; UpdateViewForDeletions 5; RefreshView 5; close 5"},
        {"packed counts", With(Record(5, {6}), [](UIUpdate& u) { u.packed.bytes[0] = 1, u.packed.bytes[3] = 1; }),
         kLoaded, 0, "open 5; RedrawCounts 1001; close 5"},
        {"columns need a column", Record(5, {7}), kLoaded, 0, "open 5; close 5"},
        {"columns", With(Record(5, {7}), [](UIUpdate& u) { u.column = 4; }), kLoaded, 0,
         "open 5; UpdateColumnForArticle 4; UpdateColumnForFileSet 4; close 5"},
        {"header and collection", Record(5, {8, 9, 10}), kLoaded, 0,
         "open 5; UpdateHeader; UpdateFileSet; RefreshObject 5; SyncObjectCount; RecalculateCounts; close 5"},
        {"deletions refresh the set pane", Record(5, {11, 14}), kLoaded, 0,
         "open 5; UpdateViewForDeletions 5; refreshSetTable; UpdateBadge 10; close 5"},
        {"code 3 for the displayed set", Record(5, {3}), kLoaded, 5,
         "open 5; recordState 8 1; UpdateView 5; restoreState 1; updateToolbarStatus; close 5"},
        {"codes 3, 23, 24, 25 skip a set not displayed", Record(5, {3, 23, 24, 25}), kLoaded, 9, "open 5; close 5"},
        {"code 25 without error", Record(5, {25}), kLoaded, 5,
         "open 5; backgroundLoadComplete; initializeForRestore 0; restoreState 1; close 5"},
        {"code 25 with an error", With(Record(5, {25}), [](UIUpdate& u) { u.value = 12; }), kLoaded, 5,
         "open 5; backgroundLoadComplete; initializeForRestore 0; restoreState 1; "
         "LogError Loading subscription headers failed 5 12; ShowErrors 1; close 5"},
        {"unloaded set: no header, no collection, not opened", Record(5, {8, 19, 42}), kUnloaded, 0, ""},
        {"unloaded set, first code 16", Record(5, {16, 8}), S(false, kNZB), 0,
         "open 5; DownloadFileSet; UpdateHeader; UpdateFileSet; close 5"},
        {"unloaded set, first code 28", Record(5, {28, 8}), S(false, kNews), 0,
         "open 5; DownloadSelf; UpdateHeader; UpdateFileSet; close 5"},
        {"unloaded set, first code 40", Record(5, {40, 8}), S(false, kNZB), 0,
         "open 5; KeepSetOpenForDownloads 0; UpdateHeader; UpdateFileSet; close 5"},
        {"keep-closed never opens", With(Record(5, {3, 9, 14}), [](UIUpdate& u) { u.keepClosed = 1; }), kLoaded,
         0, "RefreshObject 5; UpdateBadge 10"},
        {"16 without a collection ends the record", Record(5, {16, 1}), S(true, kNZB, true, false), 0,
         "open 5; close 5"},
        {"43 without an NZB file ends the record", Record(5, {43, 1}), kLoaded, 0, "open 5; close 5"},
        {"43 opens the NZB file at the end of the list", Record(5, {43, 1}), S(true, kNZB, true, true, nzbFile),
         0, "open 5; openNZBFile " + nzbFile + " -1 0; UpdateView 5; close 5"},
        {"code 15 with 249", With(Record(5, {15}), [](UIUpdate& u) { u.value = 249; }), kLoadedNZB, 0,
         "open 5; DownloadSelfForArticle 249; close 5"},
        {"code 15 with 250", With(Record(5, {15}), [](UIUpdate& u) { u.value = 250; }), kLoadedNZB, 0,
         "open 5; close 5"},
        {"code 15 with 0xFFFF", With(Record(5, {15}), [](UIUpdate& u) { u.value = 0xFFFF; }), kLoadedNZB, 0,
         "open 5; close 5"},
        {"code 15 reads the low 16 bits", With(Record(5, {15}), [](UIUpdate& u) { u.value = 0x10000; }),
         kLoadedNZB, 0, "open 5; DownloadSelfForArticle 0; close 5"},
        {"kind codes skip other sets", Record(5, {15, 28, 37, 38}), kLoaded, 0, "open 5; startTimer; close 5"},
        {"kind codes", With(Record(5, {37, 38, 40}), [](UIUpdate& u) { u.value = 3, u.packed.bytes[0] = 1; }),
         kLoadedNZB, 0,
         "open 5; StartRelentlessTimer; startTimer; SetDownloadingNow 1; KeepSetOpenForDownloads 1; close 5"},
        {"a set whose object is not its kind is dropped", Record(5, {1}), S(true, SetKind::kMismatch), 0,
         "open 5; close 5"},
        {"misc codes", With(Record(5, {19, 26, 29, 31}), [](UIUpdate&) {}), kLoaded, 0,
         "open 5; FileComplete; StartProgress; LogFileAppended; StartProgress; close 5"},
        {"misc codes 2", With(Record(5, {33, 36, 39, 41}), [](UIUpdate& u) { u.column = 1, u.packed.bytes[0] = 1; }),
         kLoaded, 0,
         "open 5; DecrementOpenCount; RecalculateCounts; RedrawCounts 1100; RefreshObjectColumn 1; "
         "UpdateGlobalProgressTotals 1; close 5"},
        {"header codes", Record(5, {42, 59, 62, 65}), kLoaded, 0,
         "open 5; OpenFile; RemoveIfDone; refreshEntry; showNoNewNews 0; close 5"},
        {"62 without a header rebuilds the tree", Record(5, {62, 67}), S(true, SetKind::kOther, false), 0,
         "open 5; rebuildForSet 5; updateToolbarStatus; close 5"},
        {"codes the shell runs and unlisted codes", Record(5, {20, 44, 12, 99}), kLoaded, 0, "open 5; close 5"},
    };
    // For an unloaded set the first code decides whether it is opened at all: with 16, 28 or 40 in
    // front, code 8 behind it runs too, while 8, 19 and 42 on their own log nothing.
    for (const SetCase& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingWorld world;
        world.sets[5] = test.state;
        world.displayedID = test.displayed;
        world.Prepare(world.SetFor(5));
        // No pacing is passed, so a list update runs inside execute and appears in the log at its
        // place among the other codes.
        UpdateExecutor(world, world).execute(test.update);
        EXPECT_EQ(world.Log(), test.expected);
    }
}

// A paced executor over set 5, displayed, with timers on a clock moved by
// hand.
class PacedExecutorTest : public ::testing::Test {
protected:
    using ms = std::chrono::milliseconds;

    // The timers read time from the now member, which starts at zero and moves only in Advance, so
    // no test waits for real time or depends on machine speed.
    PacedExecutorTest()
    {
        timers.SetClock([this] { return now; });
        world.sets[5] = kLoaded;
        world.displayedID = 5;
        world.Prepare(world.SetFor(5));
    }
    // The returned value points at the fixture's timers. Executors built from it are locals of the
    // test bodies, so they are gone before the timers are destroyed.
    ViewUpdatePacing Pacing()
    {
        ViewUpdatePacing pacing;
        pacing.timers = &timers;
        pacing.interval = ms(250);
        return pacing;
    }
    // A header batch's record: the list, the set's row, the badge.
    static UIUpdate Batch()
    {
        UIUpdate update = Record(5, {3, 9, 14});
        // Keeping the set closed removes the open and close entries, so the log holds only the
        // list, row and badge calls.
        update.keepClosed = 1;
        return update;
    }
    void Advance(ms by)
    {
        // The clock has to move before FireDue, or timers that fall due at the new time would not
        // fire until the next call.
        now += by;
        timers.FireDue();
    }
    // The log since the last call.
    std::string Taken()
    {
        // Emptying the log after reading it lets each expectation cover only what happened since
        // the one before.
        std::string text = world.Log();
        world.log.clear();
        return text;
    }

    RecordingWorld world;
    platform::MainLoopTimers timers;
    std::chrono::steady_clock::time_point now{};
};

// What code 3 logs for set 5 while it is displayed. In a Batch record this is the part that can be
// held back.
constexpr const char* kListUpdate = "recordState 8 1; UpdateView 5; restoreState 1; updateToolbarStatus";
// What codes 9 and 14 of a Batch record log; pacing does not delay them.
constexpr const char* kRowAndBadge = "RefreshObject 5; UpdateBadge 10";

// The first update runs at once and starts the interval; later ones wait for its end and run as
// one.
TEST_F(PacedExecutorTest, ListUpdatesArrivingWithinTheIntervalMergeIntoOne)
{
    UpdateExecutor executor(world, world, Pacing());
    executor.execute(Batch());
    EXPECT_EQ(Taken(), std::string(kListUpdate) + "; " + kRowAndBadge);
    // These batches land at 20, 40, 60, 80 and 100 ms, all inside the 250 ms interval, so their
    // rows and badges update immediately while their list updates collapse into a single waiting
    // one.
    for (int batch = 0; batch < 5; ++batch) {
        Advance(ms(20));
        executor.execute(Batch());
        EXPECT_EQ(Taken(), kRowAndBadge);
    }
    EXPECT_TRUE(executor.viewUpdateWaiting(5));
    // This reaches 100 + 149 = 249 ms, one short of the interval; the next step makes it 250. The
    // time counts from the first update, not from the latest batch, so a steady stream of batches
    // cannot postpone the list forever.
    Advance(ms(149));
    EXPECT_EQ(Taken(), "");
    Advance(ms(1));
    EXPECT_EQ(Taken(), kListUpdate);
    EXPECT_FALSE(executor.viewUpdateWaiting(5));
    // Quiet again for a whole interval: the next update runs at once.
    Advance(ms(250));
    executor.execute(Batch());
    EXPECT_EQ(Taken(), std::string(kListUpdate) + "; " + kRowAndBadge);
}

// Merging keeps the strongest request whatever the order of arrival: UpdateView wins over
// UpdateViewNoCommit, and code 3 wins over code 1 as long as the set is still displayed.
TEST_F(PacedExecutorTest, MergedCodesRunTheUpdateThatCoversThemAll)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::int16_t>> merged;
        std::int32_t displayed;
        std::string expected;
    };
    const Case cases[] = {
        {"without and with a commit", {{2}, {1}, {2}}, 5, "UpdateView 5"},
        {"without a commit only", {{2}, {2}}, 5, "UpdateViewNoCommit 5"},
        {"a recorded update covers the plain one", {{1}, {3}}, 5, std::string("open 5; ") + kListUpdate + "; close 5"},
        {"a recorded update of a set no longer shown", {{3}, {1}}, 9, "open 5; UpdateView 5; close 5"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        world.log.clear();
        // The world and clock carry over from case to case, but a new executor has no earlier
        // update to wait for, so the first record below runs at once.
        UpdateExecutor executor(world, world, Pacing());
        world.displayedID = 5;
        // This record uses up the immediate run, which forces the case's own records to wait and
        // merge.
        UIUpdate first = Record(5, {1});
        first.keepClosed = 1;
        executor.execute(first);
        Taken();
        for (const auto& codes : test.merged)
            executor.execute(Record(5, codes));
        // Records that are not kept closed hold the set open around nothing.
        world.displayedID = test.displayed;
        world.log.clear();
        // The displayed set was changed after the records were merged, so the last case shows that
        // the choice between a recorded and a plain update is made when the timer fires.
        Advance(ms(250));
        const std::string log = Taken();
        EXPECT_NE(log.find(test.expected), std::string::npos) << log;
        // Searches again from one character past the first match. UpdateViewNoCommit also contains
        // the searched text, so a second update of either sort is caught.
        EXPECT_EQ(log.find("UpdateView", log.find("UpdateView") + 1), std::string::npos) << log;
    }
}

// A waiting list update is brought forward when a later record needs the list, and stays put when
// the record does not.
TEST_F(PacedExecutorTest, ARecordThatReadsTheListFindsItUpToDate)
{
    UpdateExecutor executor(world, world, Pacing());
    executor.execute(Batch());
    // The first batch ran at once; this second one leaves a list update waiting for the records
    // below to meet.
    executor.execute(Batch());
    Taken();
    // Counts and the set pane leave the list alone; a header's row does not.
    UIUpdate counts = Record(5, {10, 6});
    counts.keepClosed = 1;
    executor.execute(counts);
    EXPECT_EQ(Taken(), "SyncObjectCount; RecalculateCounts; RedrawCounts 0000");
    // Code 8 touches a row of the list, so the waiting update has to run before UpdateHeader; the
    // other order would apply the header to an outdated list.
    UIUpdate header = Record(5, {8});
    header.keepClosed = 1;
    executor.execute(header);
    EXPECT_EQ(Taken(), std::string(kListUpdate) + "; UpdateHeader; UpdateFileSet");
    // Running the update early also used it up: well past the interval, the timer has nothing left
    // to do.
    Advance(ms(1000));
    EXPECT_EQ(Taken(), "");
}

TEST_F(PacedExecutorTest, AMergedUpdateOfASetThatWentDoesNothing)
{
    UpdateExecutor executor(world, world, Pacing());
    executor.execute(Batch());
    executor.execute(Batch());
    Taken();
    // The update is already waiting when its set disappears, so on firing it has to cope with an
    // ID that no longer leads to a set.
    world.sets.erase(5);
    Advance(ms(250));
    EXPECT_EQ(Taken(), "");
}

TEST_F(PacedExecutorTest, AFailingMergedUpdateGoesToTheRunner)
{
    ViewUpdatePacing pacing = Pacing();
    int failures = 0;
    // The merged update runs from a timer, with no execute call around it to receive an exception.
    // The runner is handed the update as a function and decides what becomes of a failure; here it
    // counts it.
    pacing.run = [&](const std::function<void()>& update) {
        try {
            update();
        } catch (const std::runtime_error&) {
            ++failures;
        }
    };
    UpdateExecutor executor(world, world, pacing);
    executor.execute(Batch());
    executor.execute(Batch());
    // Set only now because the first batch updates the list inside execute, where the exception
    // would reach the test instead of the runner.
    world.updateViewThrows = true;
    Advance(ms(250));
    EXPECT_EQ(failures, 1);
    // A failed update must not stay marked as waiting, even though it never finished.
    EXPECT_FALSE(executor.viewUpdateWaiting(5));
}

// Each path has the expected extension but is a folder, a pipe or a link to nothing, so neither
// the name nor mere presence in the directory is enough to pass.
TEST(UpdateExecutorTest, Code43PassesOnlyARegularFileToTheNZBReader)
{
    const std::filesystem::path folder = varn::test::TestRoot() / "executor-hostile";
    std::filesystem::create_directories(folder / "folder.nzb");
    const std::filesystem::path fifo = folder / "pipe.nzb";
    // Opening a pipe for reading normally blocks until a writer appears, so it has to be turned
    // away by file type before anything tries to read it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "gone.nzb", folder / "dangling.nzb");
    for (const char* name : {"folder.nzb", "pipe.nzb", "dangling.nzb"}) {
        RecordingWorld world;
        world.sets[5] = S(true, kNZB, true, true, (folder / name).string());
        world.Prepare(world.SetFor(5));
        // Code 1 follows on purpose: the missing UpdateView in the log shows that a refused file
        // ends the whole record, not just code 43.
        UpdateExecutor(world, world).execute(Record(5, {43, 1}));
        EXPECT_EQ(world.Log(), "open 5; close 5") << name;
    }
    // Needed for repeated runs, since mkfifo and create_symlink both fail when their path already
    // exists.
    std::filesystem::remove_all(folder);
}

// After a throw the list state taken by recordState is dropped with ignoreState rather than
// restored, the set is still closed, and the exception goes on to the caller.
TEST(UpdateExecutorTest, AFailedUpdateOfTheDisplayedSetDropsItsListRecord)
{
    RecordingWorld world;
    world.sets[5] = kLoaded;
    world.displayedID = 5;
    world.updateViewThrows = true;
    EXPECT_THROW(UpdateExecutor(world, world).execute(Record(5, {3})), std::runtime_error);
    EXPECT_EQ(world.Log(), "open 5; recordState 8 1; UpdateView 5; ignoreState; close 5");
}

// Only set 5 is in world.sets. IDs 2 and 3 resolve through the standard boxes instead, so turning
// those off makes ID 3 unknown, and without a set list even the loaded set 5 is not reached.
TEST(UpdateExecutorTest, RecordsNamingNoUsableSetDoNothing)
{
    struct Case {
        const char* name;
        std::int32_t setID;
        bool setList;
        bool boxes;
        const char* expected;
    } const cases[] = {
        {"negative set ID", -5, true, true, ""},
        {"unknown set", 9, true, true, ""},
        {"no set list", 5, false, true, ""},
        {"outbox found by its ID", 2, true, true, "open 2; RefreshObject 2; close 2"},
        {"sent box found by its ID", 3, true, true, "open 3; RefreshObject 3; close 3"},
        {"no standard boxes", 3, true, false, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingWorld world;
        world.sets[5] = kLoaded;
        world.setList = test.setList;
        world.withOutbox = test.boxes;
        UpdateExecutor(world, world).execute(Record(test.setID, {9}));
        EXPECT_EQ(world.Log(), test.expected);
    }
}

// With set ID 0 the remaining slots are ignored: codes 14, 46, 45, 22 produce just the badge call
// of 14. The running flag matters for two codes here: 27 redraws all counts, and 48 starts
// downloads, only while idle.
TEST(UpdateExecutorTest, GlobalRecordsRunOnlyTheirFirstCode)
{
    struct Case {
        const char* name;
        UIUpdate update;
        bool running;
        const char* expected;
    } const cases[] = {
        {"only the first code", Record(0, {14, 46, 45, 22}), false, "UpdateBadge 10"},
        {"13 minor update, offer to stop", Record(0, {13}), false, "newVersionAvailable 10"},
        {"60 major update", With(Record(0, {60}), [](UIUpdate& u) { u.packed.bytes[0] = 1; }), false,
         "newVersionAvailable 01"},
        {"17", With(Record(0, {17}), [](UIUpdate& u) { u.value = -36; }), false, "ThreadShowError -36"},
        {"18", Record(0, {18}), false, "establishProgress"},
        {"22", Record(0, {22}), false, "updateProgress"},
        {"27 idle", Record(0, {27}), false, "UpdateBadge 10; RedrawAllCounts"},
        {"27 running", Record(0, {27}), true, "UpdateBadge 10"},
        {"30", Record(0, {30}), false, "UpdateDownloads"},
        {"41", Record(0, {41}), false, "UpdateGlobalProgressTotals 0"},
        {"44 is the shell's", With(Record(0, {44}), [](UIUpdate& u) { u.fileRef = "/tmp/a.nzb"; }), false, ""},
        {"45", Record(0, {45}), false, "stopAllConnections; ConnectionsAllStopped"},
        {"46", Record(0, {46}), false, "InitiateDownload"},
        {"47", Record(0, {47}), false, "pauseAllConnections; UpdateToolbars; UpdateBadge 11"},
        {"48 idle", Record(0, {48}), false, "resumeAllConnections; UpdateToolbars; InitiateDownload"},
        {"48 running", Record(0, {48}), true, "resumeAllConnections; UpdateToolbars"},
        {"49", Record(0, {49}), false, "handleChooseBandwidth 200 1; handleChooseBandwidth 300 0"},
        {"50", Record(0, {50}), false, "handleChooseBandwidth 201 1; handleChooseBandwidth 301 0"},
        {"61 without an ID", Record(0, {61}), false, ""},
        {"61", With(Record(0, {61}), [](UIUpdate& u) { u.groupTaskID = 4, u.packed.bytes[1] = 1; }), false,
         "groupTaskComplete 4 01"},
        {"per-set code", Record(0, {1}), false, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingWorld world;
        world.running = test.running;
        UpdateExecutor(world, world).execute(test.update);
        EXPECT_EQ(world.Log(), test.expected);
    }
}

TEST(UpdateExecutorTest, PostsItsNotifications)
{
    // Registered before the first execute so that nothing is missed. Eleven names yield twelve
    // posts, because codes 24 and 25 both post EndBackgroundProgress.
    NotificationLog notes({"HeaderCountsChanged", "BeginBackgroundProgress", "EndBackgroundProgress",
                           "MailCheckStart", "MailCheckFailed", "MailCheckDoneNoErrors", "MailCheckDoneWithErrors",
                           "MailSendStart", "MailSendFailed", "MailSendDoneNoErrors", "MailSendDoneWithErrors"});
    RecordingWorld world;
    world.sets[5] = kLoaded;
    // Codes 23, 24 and 25 skip a set that is not displayed, so without this their notifications
    // would be missing.
    world.displayedID = 5;
    UpdateExecutor executor(world, world);
    executor.execute(Record(5, {66, 23, 24, 25}));
    // One record per code, because a global record runs only its first.
    for (std::int16_t code = 51; code <= 58; ++code)
        executor.execute(Record(0, {code}));
    const std::vector<std::string> expected = {
        "HeaderCountsChanged", "BeginBackgroundProgress Loading...", "EndBackgroundProgress",
        "EndBackgroundProgress", "MailCheckStart", "MailCheckFailed", "MailCheckDoneNoErrors",
        "MailCheckDoneWithErrors", "MailSendStart", "MailSendFailed", "MailSendDoneNoErrors",
        "MailSendDoneWithErrors"};
    EXPECT_EQ(notes.posted, expected);
}

// A visible errors window is told by notification, with packed byte 0 choosing whether to select;
// otherwise the window is opened, and a failure while opening it stays inside execute.
TEST(UpdateExecutorTest, Code12UpdatesAVisibleErrorsWindowOrOpensItWithoutLettingErrorsEscape)
{
    NotificationLog notes({"ErrorsUpdateAndSelect", "ErrorsUpdateNoSelect"});
    {
        RecordingWorld world;
        world.errorsVisible = true;
        UpdateExecutor executor(world, world);
        executor.execute(With(Record(0, {12}), [](UIUpdate& u) { u.packed.bytes[0] = 1; }));
        executor.execute(Record(0, {12}));
        EXPECT_EQ(world.Log(), "");
    }
    EXPECT_EQ(notes.posted, (std::vector<std::string>{"ErrorsUpdateAndSelect", "ErrorsUpdateNoSelect"}));
    {
        RecordingWorld world;
        world.showErrorsThrows = true;
        EXPECT_NO_THROW(UpdateExecutor(world, world).execute(Record(0, {12})));
        EXPECT_EQ(world.Log(), "ShowErrors 0");
    }
    {
        RecordingWorld world;
        world.errorSet = false;
        UpdateExecutor(world, world).execute(Record(0, {12}));
        EXPECT_EQ(world.Log(), "");
    }
}

// The program-wide download totals are shared: each case starts from a
// reset and leaves them reset.
class DownloadBytesTest : public ::testing::Test {
protected:
    void SetUp() override { SGlobalDownloadData::Reset(); }
    void TearDown() override
    {
        // The totals source set by the code 35 test refers to a counter local to that test, which
        // no longer exists at this point, so it must be removed before anything can call it again.
        SGlobalDownloadData::SetTotalsSource(nullptr);
        SGlobalDownloadData::Reset();
    }
    // Builds a new executor for each call, so a sum that grows over several calls must be held in
    // SGlobalDownloadData and not in the executor.
    void Run(std::int16_t code, std::int32_t value)
    {
        UIUpdate update = Record(5, {code});
        update.value = value;
        UpdateExecutor(fWorld, fWorld).execute(update);
    }
    RecordingWorld fWorld;
};

TEST_F(DownloadBytesTest, Code34AddsReceivedBytes)
{
    fWorld.sets[5] = kLoaded;
    Run(34, 100);
    // Negative and zero values leave the total at 100; they are not subtracted.
    Run(34, -5);
    Run(34, 0);
    EXPECT_EQ(SGlobalDownloadData::sCompleteSize.load(), 100);
}

TEST_F(DownloadBytesTest, Code35IsIgnoredWhileIdleAndResetsProgressPastTheQueuedBytes)
{
    fWorld.sets[5] = kLoaded;
    int resets = 0;
    SGlobalDownloadData::SetTotalsSource([&] {
        ++resets;
        return DownloadTotals{1000, 0, 1};
    });
    // While idle the 500 bytes are dropped, so the sum below starts from 0.
    SGlobalDownloadData::sIdle = 1;
    Run(35, 500);
    EXPECT_EQ(SGlobalDownloadData::sCompletePartSize.load(), 0);

    SGlobalDownloadData::sIdle = 0;
    SGlobalDownloadData::sQueuedSize = 600;
    Run(35, 400);
    Run(35, 200);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(SGlobalDownloadData::sCompletePartSize.load(), 600);
    // 400 + 200 = 600 only equals the queued size and resets nothing. One byte more makes 601,
    // which asks the totals source once and takes its 1000 as the new queued size.
    Run(35, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(SGlobalDownloadData::sQueuedSize.load(), 1000);
}

}  // namespace
}  // namespace varn::ui::browser
