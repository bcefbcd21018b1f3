// A download job's links to its header's and collection's trackers, which
// the job changes on its news thread and the main thread drops when a
// header or collection goes.  Also built under ThreadSanitizer (the
// threaded suites), which reports the two threads' accesses if nothing
// orders them.
#include "network/TDownloadJob.h"

#include "DownloadTestSupport.h"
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
