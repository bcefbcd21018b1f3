/*
 * Checks that a sync batch puts off the flushing of new files until Flush or the end of its scope,
 * then syncs the files before their folders. A hook replaces the real sync and records each call
 * in globals, which the fixture clears before every test and unhooks afterwards. Tests write
 * through WriteFileAtomically while a batch is current, then compare the recorded calls with the
 * files and folders they touched. Batches form a chain per thread, and the last tests check which
 * batch is current as they end in different orders.
 */
#include "platform/AtomicFile.h"
#include "platform/SyncBatch.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace varn::platform;
using varn::test::ReadText;
using varn::test::ScratchFolder;
using varn::test::WriteText;

namespace fs = std::filesystem;

namespace {

struct BatchSync {
    std::string path;
    bool folder;
};

// The hook is a plain function without an object of its own, so it reports through these globals
// and reads from them which path has to fail.
std::vector<BatchSync> gBatchSyncs;
std::string gFailingBatchPath;

int RecordBatchSync(const fs::path& path, bool folder)
{
    gBatchSyncs.push_back({path.string(), folder});
    // The call is recorded before the result is chosen, so a failing sync is counted like the
    // others.
    return path.string() == gFailingBatchPath ? EIO : 0;
}

class SyncBatchTest : public ::testing::Test {
protected:
    SyncBatchTest()
    {
        // The globals outlive a single test, so entries left by the one before would spoil the
        // counts.
        gBatchSyncs.clear();
        gFailingBatchPath.clear();
        SyncBatch::SetSyncHook(&RecordBatchSync);
    }
    // Taking the hook off keeps later tests in the same program from recording into these globals.
    ~SyncBatchTest() override { SyncBatch::SetSyncHook(nullptr); }

    ScratchFolder scratch;
};

TEST_F(SyncBatchTest, NewFilesAreFlushedOnlyAtTheBatchsFlushFilesBeforeFolders)
{
    const fs::path first = scratch / "a/first.lst";
    const fs::path second = scratch / "b/second.plist";
    fs::create_directories(first.parent_path());
    fs::create_directories(second.parent_path());
    SyncBatch batch;
    ASSERT_EQ(SyncBatch::Current(), &batch);
    ASSERT_EQ(WriteFileAtomically(first, "one"), 0);
    // The same file is written twice on purpose: it must still be synced once, which gives 4 calls
    // below, two files and two folders.
    ASSERT_EQ(WriteFileAtomically(first, "one again"), 0);
    ASSERT_EQ(WriteFileAtomically(second, "two"), 0);
    EXPECT_EQ(ReadText(first), "one again");
    EXPECT_TRUE(gBatchSyncs.empty());

    EXPECT_EQ(batch.Flush(), 0);
    ASSERT_EQ(gBatchSyncs.size(), 4u);
    EXPECT_FALSE(gBatchSyncs[0].folder);
    EXPECT_FALSE(gBatchSyncs[1].folder);
    // Joining the two paths compares both entries and their order in one step: first.lst, then
    // second.plist.
    EXPECT_EQ(gBatchSyncs[0].path + gBatchSyncs[1].path, first.string() + second.string());
    EXPECT_TRUE(gBatchSyncs[2].folder && gBatchSyncs[3].folder);
    EXPECT_EQ(gBatchSyncs[2].path + gBatchSyncs[3].path,
              first.parent_path().string() + second.parent_path().string());

    // The batch has ended: writes flush at once again.
    EXPECT_EQ(SyncBatch::Current(), nullptr);
    // False tells the caller that nothing was put off and that it must sync the file itself.
    EXPECT_FALSE(PutOffSyncOfNewFile(scratch / "a/later.lst"));
}

TEST_F(SyncBatchTest, AFileThatHeldBytesBeforeTheBatchIsFlushedAtOnce)
{
    const fs::path old = scratch / "old.plist";
    WriteText(old, "kept");
    SyncBatch batch;
    EXPECT_FALSE(PutOffSyncOfNewFile(old));
    EXPECT_FALSE(PutOffSyncInBatch(old));
    ASSERT_EQ(WriteFileAtomically(old, "new"), 0);
    // A file made empty in the batch (as a set makes its files) is new.
    const fs::path made = scratch / "made.dat";
    WriteText(made, "");
    batch.AddNewFile(made);
    EXPECT_TRUE(PutOffSyncInBatch(made));
    EXPECT_EQ(batch.Flush(), 0);
    // Two calls remain, made.dat and its folder. The write to old.plist is not among them, as it
    // was not left to the batch.
    ASSERT_EQ(gBatchSyncs.size(), 2u);
    EXPECT_EQ(gBatchSyncs[0].path, made.string());
    EXPECT_EQ(gBatchSyncs[1].path, scratch.Path().string());
}

TEST_F(SyncBatchTest, AFailedFlushIsReportedAndTheOthersAreStillFlushed)
{
    const fs::path bad = scratch / "bad.lst";
    const fs::path good = scratch / "good.lst";
    gFailingBatchPath = bad.string();
    SyncBatch batch;
    ASSERT_EQ(WriteFileAtomically(bad, "x"), 0);
    ASSERT_EQ(WriteFileAtomically(good, "y"), 0);
    // Flush goes on after the failure and returns the error at the end. Stopping at bad.lst would
    // leave fewer than the three calls counted below.
    EXPECT_EQ(batch.Flush(), EIO);
    EXPECT_EQ(gBatchSyncs.size(), 3u);  // both files and the folder
}

TEST_F(SyncBatchTest, AFileRemovedBeforeTheFlushIsSkipped)
{
    SyncBatch batch;
    const fs::path gone = scratch / "gone.lst";
    ASSERT_EQ(WriteFileAtomically(gone, "x"), 0);
    fs::remove(gone);
    // The missing file is no error, so a batch may contain files that were deleted again in the
    // meantime.
    EXPECT_EQ(batch.Flush(), 0);
}

TEST_F(SyncBatchTest, BatchesNestAndEndWithTheirScope)
{
    SyncBatch outer;
    {
        SyncBatch inner;
        EXPECT_EQ(SyncBatch::Current(), &inner);
        ASSERT_EQ(WriteFileAtomically(scratch / "inner.lst", "x"), 0);
        EXPECT_TRUE(gBatchSyncs.empty());
    }
    // The inner batch flushed its file when it ended.
    ASSERT_EQ(gBatchSyncs.size(), 2u);
    EXPECT_EQ(gBatchSyncs[0].path, (scratch / "inner.lst").string());
    EXPECT_EQ(SyncBatch::Current(), &outer);
    // Another thread has no batch.
    bool otherHasBatch = true;
    // The flag starts as true, so the check fails if the thread never writes it. The join makes
    // the write complete before the value is read.
    std::thread([&] { otherHasBatch = SyncBatch::Current() != nullptr; }).join();
    EXPECT_FALSE(otherHasBatch);
}

}  // namespace

namespace {

TEST_F(SyncBatchTest, ABatchEndingBeforeALaterOneLeavesTheChainIntact)
{
    // The first batch lives on the heap so that it can end before the second, an order that nested
    // scopes cannot produce.
    auto first = std::make_unique<SyncBatch>();
    SyncBatch second;
    first.reset();
    EXPECT_EQ(SyncBatch::Current(), &second);
    // Ending the second batch makes the one beneath it current. That must be none, since a link to
    // the destroyed first batch would dangle.
    second.Flush();
    // The ended first batch is no longer reachable.
    EXPECT_EQ(SyncBatch::Current(), nullptr);
}

}  // namespace
