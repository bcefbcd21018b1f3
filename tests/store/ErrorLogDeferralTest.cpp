// The error-log sink is never called while the raising thread holds a lock:
// entries raised under one reach the sink when the thread lets go of its
// last lock, so a sink may add to the very list that failed.
#include "foundation/LockRank.h"
#include "foundation/TMutex.h"
#include "foundation/LString.h"
#include "store/CVarnObjectList.h"
#include "store/StoreTestKinds.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// A sink that writes every entry into a list of the test kind, as the
// errors window's store writes into its own set.
class ListSink : public ErrorLogSink {
public:
    explicit ListSink(TestList& list) : fList(list), fPrevious(SetErrorLogSink(this)) {}
    ~ListSink() override { SetErrorLogSink(fPrevious); }
    void LogError(std::int16_t, std::int16_t, OSErr code, ConstStringPtr message, std::int32_t, std::int32_t,
                  std::int32_t, const char*) override
    {
        locksHeld.push_back(LocksHeldByThisThread());
        codes.push_back(code);
        texts.emplace_back(reinterpret_cast<const char*>(message + 1), message[0]);
        fList.AddObject(fList.Make("logged"));
    }
    std::vector<int> locksHeld;
    std::vector<OSErr> codes;
    std::vector<std::string> texts;

private:
    TestList& fList;
    ErrorLogSink* fPrevious;
};

}  // namespace

TEST(ErrorLogSink, ACompactionFailureLoggedIntoTheFailingListArrivesAfterItsLocksAreReleased)
{
    IsolatedHome home;
    const fs::path file = home / "Errors";
    TestList list;
    list.SetURL(file);
    list.IncrementOpenCount();
    list.AddObject(list.Make("a"));
    list.AddObject(list.Make("b"));
    ListSink sink(list);
    const std::int32_t value = 5;
    {
        SWriteLock lock(list.getReadWriteMutex());
        list.Item(1)->setValue(kPropValue, 'long', &value);
    }

    // The compacted file cannot replace the old one.
    list.replaceFailure = kIOErr;
    list.CommitChanges(true);
    list.replaceFailure.reset();

    ASSERT_EQ(sink.codes.size(), 1u);
    EXPECT_EQ(sink.codes[0], kIOErr);
    EXPECT_EQ(sink.texts[0], "Compacting data file failed");
    EXPECT_EQ(sink.locksHeld[0], 0);
    // The entry's record made it into the list and its file.
    EXPECT_EQ(list.GetCount(), 3);
    list.CommitChanges(true);
    list.DecrementOpenCount();
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\tlogged\t"), std::string::npos);
}

TEST(ErrorLogSink, EntriesRaisedUnderALockWaitForTheLastLockInOrder)
{
    CapturedErrorLog log;
    TMutex outer(kLockRankObjectListCommit);
    TMutex inner(kLockRankHeaderListArray);
    {
        SMutexLock a(outer);
        {
            SMutexLock b(inner);
            LogDataFileError(kIOErr, "first");
            LogError(1, kErrorAreaNews, kWriteErr, LStr255("second").TextPtr(), 7, 8, 9, "extra");
        }
        EXPECT_TRUE(log.entries.empty());
        LogError(0, kErrorAreaNews, kUserCanceledErr, LStr255("never").TextPtr());
    }
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].message, "first");
    EXPECT_EQ(log.entries[1].message, "second");
    EXPECT_EQ(log.entries[1].value, 1);
    EXPECT_EQ(log.entries[1].code, kWriteErr);

    // With no lock held the entry arrives at once.
    LogDataFileError(kIOErr, "third");
    EXPECT_EQ(log.entries.size(), 3u);
}
