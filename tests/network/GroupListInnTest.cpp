// The group lists filled by the group list task from a real INN on
// loopback: LIST and NEWGROUPS reach the list files, and lists opened anew
// read them back.
#include "NewsDoubles.h"
#include "foundation/ProgramDate.h"
#include "foundation/ThreadProgressTracker.h"
#include "network/NetworkServices.h"
#include "network/TGroupsTask.h"
#include "sets/CGroupList.h"
#include "support/InnServer.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace varn {
namespace {

using namespace test;

// A tracker that shows nothing and cancels nothing. CheckForCancel returns without throwing, so a
// task that asks it while working goes on to its end, and the texts and updates it is given are
// dropped.
class QuietTracker : public ThreadProgressTracker {
public:
    void CheckForCancel() override {}
    void MessageFromThread(std::int32_t, void*) override {}
    void SetActionText(const char*) override {}
    void SetScopeText(const char*) override {}
    void SetNameText(const char*) override {}
    bool IsTemporary() const override { return false; }
    void MakePermanent() override {}
    void MarkForDeletion() override {}
    void Close() override {}
    bool WantsDeletion() const override { return false; }
    void AboutToDelete() override {}
    void ApplyQueuedUpdates() override {}
};

class QuietServices : public NetworkServices {
public:
    // Registered as the network services for as long as the fixture lives, so trackers for its
    // news threads come from here. The destructor puts nullptr back, which leaves no pointer to a
    // destroyed object.
    QuietServices() { SetNetworkServices(this); }
    ~QuietServices() override { SetNetworkServices(nullptr); }
    ThreadProgressTracker* MakeThreadTracker(TNetworkThread*, HeaderMessageSet*) override
    {
        return new QuietTracker;
    }
};

class InnGroupLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // Without a running INN there is nothing to test against: the reason goes into the skip
        // message and the test body is not run.
        inn = InnServer::Get(&why);
        if (!inn)
            GTEST_SKIP() << why;
        // Run pumps the main thread queue from the test's own thread, so that thread has to be the
        // main one.
        platform::MainThreadQueue::SetMainThread();
    }
    // Runs the task on a news thread of the session until the interface
    // heard of its end.
    void Run(NewsSession& session, TGroupsTask* task)
    {
        // Taken before the task is scheduled. The test calls Run twice with one recorder, so the
        // second wait must look for a second notice and not be content with the first.
        const int before = outcomes.Count(TGroupsTask::kGroupTaskDoneUpdateCode);
        session.thread->Start();
        session.thread->ScheduleTask(task);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (outcomes.Count(TGroupsTask::kGroupTaskDoneUpdateCode) == before &&
               std::chrono::steady_clock::now() < end)
            platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(20));
        // The notice of the end can arrive while the thread is still finishing the task. Once the
        // thread is idle, the queue is run again to deliver what was posted meanwhile.
        ASSERT_TRUE(WaitUntil([&] { return !session.thread->IsBusy(); }));
        platform::MainThreadQueue::Shared().RunPending();
        session.thread->StopThread(std::chrono::seconds(5));
        const std::optional<UIUpdate> done = outcomes.Last(TGroupsTask::kGroupTaskDoneUpdateCode);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->packed.Byte(1), 1);
    }

    InnServer* inn = nullptr;
    UpdateRecorder outcomes;
    QuietServices services;
    ScratchFolder folder;
};

TEST_F(InnGroupLists, ListAndNewGroupsFillTheFilesThatARestartReads)
{
    // Process ID and time keep the names apart from groups that earlier runs made on the same
    // server.
    const std::string stamp = std::to_string(::getpid()) + "x" + std::to_string(GetCurrentDate());
    // Two minutes before the groups are made, so that a question for groups new since then has to
    // name them.
    const ProgramDate since = GetCurrentDate() - 120;
    const std::vector<std::string> made = {"test.lists.a" + stamp, "test.lists.b" + stamp};
    ASSERT_TRUE(inn->CreateGroups(made));

    NewsSession session(inn->readerPort);
    {
        CGroupList full(CGroupList::kFullList, session.account);
        full.Init(folder / "inn_GL");
        full.SetRetrieving(true);
        auto* task = new TGroupsTask(&full);
        // Read before Run hands the task to the thread. The list opened anew must report this same
        // date as its last check.
        const ProgramDate date = task->GetDate();
        Run(session, task);
        EXPECT_FALSE(full.IsRetrieving());
        // The filled list does not hold the groups in memory, so the contents are checked through
        // a second list on the same file.
        EXPECT_FALSE(full.IsLoaded());

        CGroupList again(CGroupList::kFullList, session.account);
        again.Init(folder / "inn_GL");
        EXPECT_EQ(again.GetLastCheckedDate(), date);
        // Two is the lower limit because the server may carry other groups too.
        EXPECT_GE(again.GetGroupCount(), 2);
        for (const std::string& name : made)
            EXPECT_TRUE(again.GroupExists(name)) << name;
        // Indexes start at 1. The strict comparison demands ascending names and also rules out
        // duplicates.
        for (ArrayIndexT i = 2; i <= again.GetGroupCount(); ++i)
            EXPECT_LT(again.GetGroupName(i - 1), again.GetGroupName(i));
    }
    {
        CGroupList fresh(CGroupList::kNewGroups, session.account);
        fresh.Init(folder / "inn_NG");
        fresh.SetRetrieving(true);
        Run(session, new TGroupsTask(since, &fresh));

        CGroupList again(CGroupList::kNewGroups, session.account);
        again.Init(folder / "inn_NG");
        EXPECT_GE(again.GetLastCheckedDate(), since);
        for (const std::string& name : made)
            EXPECT_TRUE(again.GroupExists(name)) << name;
    }
}

}  // namespace
}  // namespace varn
