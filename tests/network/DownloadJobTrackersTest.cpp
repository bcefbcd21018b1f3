// A download job's links to its header's and collection's trackers, which
// the job changes on its news thread and the main thread drops when a
// header or collection goes.  Also built under ThreadSanitizer (the
// threaded suites), which reports the two threads' accesses if nothing
// orders them.
#include "network/TDownloadJob.h"

#include "DownloadTestSupport.h"
#include "foundation/ThreadProgressTracker.h"
#include "headers/HeaderArticleSeams.h"

#include <gtest/gtest.h>

#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

class QuietItemTracker : public HeaderProgressTracker {
public:
    void CheckForCancel() override {}
    void MessageFromThread(std::int32_t, void*) override {}
};

class QuietThreadTracker : public ThreadProgressTracker {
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

using DownloadJobTrackers = DownloadTasks;

}  // namespace

// The job's thread ends the job's progress (a kill cancels it) while the
// main thread drops a header's and a collection's tracker that go.
TEST_F(DownloadJobTrackers, TheJobsThreadAndTheMainThreadChangeTheJobsTrackerLinksInTurn)
{
    CNZBSet* set = OpenFile("\"f.bin\" yEnc (1/1)", {"f-1@t"});
    ASSERT_NE(set, nullptr);
    TDownloadJob job(set, TDownloadJob::kModeMarked);
    QuietItemTracker header;
    QuietItemTracker collection;

    std::thread jobsThread([&] { job.CancelProgress(); });
    job.ArticleTrackerGoingAway(&header);
    job.FileSetTrackerGoingAway(&collection);
    jobsThread.join();
}

// The job's thread ends the job's progress while the main thread drops the
// thread's tracker, which goes, and then the set, which goes too.
TEST_F(DownloadJobTrackers, TheJobsThreadAndTheMainThreadChangeTheJobsThreadTrackerLinkInTurn)
{
    CNZBSet* set = OpenFile("\"f.bin\" yEnc (1/1)", {"f-1@t"});
    ASSERT_NE(set, nullptr);
    TDownloadJob job(set, TDownloadJob::kModeMarked);
    QuietThreadTracker tracker;

    std::thread jobsThread([&] { job.CancelProgress(); });
    job.ThreadTrackerGoingAway(&tracker);
    job.MessageSetGoingAway(set);
    jobsThread.join();
}
