/*
 * Checks how a task, its response and its job pass a command, a reply and an outcome along, with
 * doubles in place of a server. PerformTask sends the command through the connection, which fills
 * the response, and lets the task read the reply only after a good send; integer errors become its
 * result. The response gathers reply data in a buffer of its own or offers it to a sink that may
 * hand it back. The job is told how the task ended and reports it when its completion is handled.
 * Journals and logs record calls and deletions, so order and ownership can be compared as text.
 */
#include "foundation/JobDoubles.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TResponse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using namespace varn;
using namespace varn::test;

namespace {

// Both overrides answer that there is no error, so the status text a test puts in does not
// influence them.
class TestResponse : public TResponse {
public:
    void FailIfError() override {}
    OSErr GetError() override { return kNoErr; }
};

// Stands in for a server. It adds each command to sent and fills the status line even when result
// is a failure, so the failed-send case shows that the returned code, not the presence of a reply,
// decides whether the reply is read.
class FakeConnection : public TTaskConnection {
public:
    OSErr SendCommandWithReply(const char* command, TResponse* response) override
    {
        sent += command;
        if (response)
            response->SetResponse("200 fine");
        return result;
    }
    std::string sent;
    OSErr result = kNoErr;
};

// Reads the reply; may throw what it is told to.
class ReplyTask : public TTask {
public:
    ReplyTask(TJob* job, TResponse* response) : TTask(job, response, 'rply') {}
    void ProcessResponse() override
    {
        // Set before anything is thrown, so a test can tell a reply that failed while being read
        // from one that was never looked at.
        read = true;
        // Zero means no throw. An integer thrown here comes back as the result of PerformTask,
        // while the runtime_error below passes through it.
        if (throwCode)
            throw throwCode;
        if (throwOther)
            throw std::runtime_error("broken reply");
    }
    bool read = false;
    OSErr throwCode = 0;
    bool throwOther = false;
};

class DescribingThread : public TJobThread {
public:
    void DoDescription(const char* text) override { description = text; }
    std::string description;
};

// Writes its one-letter name to a log shared by several trackers, so the log shows the order in
// which they were asked. The log is held by reference and must outlive them.
class Tracker : public TTaskProgressTracker {
public:
    Tracker(std::string& log, char name, bool cancelled) : fLog(log), fName(1, name), fCancelled(cancelled) {}
    void CheckForCancel() override
    {
        // Logged before the throw, so the tracker that cancels appears in the log too.
        fLog += fName;
        if (fCancelled)
            throw kUserCanceledErr;
    }
    void MessageFromThread(std::int32_t message, void* data) override
    {
        // The "+" marks a message that came with data; its absence from an expected log therefore
        // checks for a null pointer.
        fLog += fName + std::to_string(message) + (data ? "+" : "");
    }

private:
    std::string& fLog;
    std::string fName;
    bool fCancelled;
};

}  // namespace

TEST(TTask, PerformTaskSendsTheCommandAndReadsTheReplyOnlyAfterAGoodSend)
{
    // An empty command counts as success without reading a reply, even with a connection. A
    // command without a connection gives kNilPointerErr. In each case the thread still gets the
    // info string as its description, also when nothing is sent.
    struct Case {
        const char* name;
        const char* command;
        bool connected;
        OSErr sendResult;
        OSErr throwCode;
        OSErr result;
        bool read;
    } cases[] = {
        {"no command", "", true, kNoErr, 0, kNoErr, false},
        {"good send", "GROUP alt.test", true, kNoErr, 0, kNoErr, true},
        {"failed send", "GROUP alt.test", true, 100411, 0, 100411, false},
        {"integer thrown while reading", "ARTICLE 1", true, kNoErr, 'corr', 'corr', true},
        {"no connection", "ARTICLE 1", false, kNoErr, 0, kNilPointerErr, false},
    };
    for (const Case& c : cases) {
        DescribingThread thread;
        TJob job('test');
        job.SetThread(&thread);
        TestResponse response;
        FakeConnection connection;
        connection.result = c.sendResult;
        ReplyTask task(&job, &response);
        task.SetInfoString("Loading headers");
        task.SetCommand(c.command);
        task.throwCode = c.throwCode;
        if (c.connected)
            task.SetConnection(&connection);

        EXPECT_EQ(task.PerformTask(), c.result) << c.name;
        EXPECT_EQ(task.read, c.read) << c.name;
        EXPECT_EQ(thread.description, "Loading headers") << c.name;
        EXPECT_EQ(connection.sent, c.connected ? c.command : "") << c.name;
    }
}

TEST(TTask, PerformTaskPassesOnWhatIsNotAnInteger)
{
    TestResponse response;
    FakeConnection connection;
    // Runs with no job, so PerformTask must not depend on one to hand its description to.
    ReplyTask task(nullptr, &response);
    task.SetCommand("LIST");
    task.SetConnection(&connection);
    task.throwOther = true;
    EXPECT_THROW(task.PerformTask(), std::runtime_error);
}

TEST(TTask, TextsAreCutOrRefused)
{
    ReplyTask task(nullptr, nullptr);
    // The info text is only for showing, so it is cut to 255 bytes. In the next step 254 + 2 = 256
    // bytes is one too many, and the whole character goes.
    task.SetInfoString(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(task.GetInfoString()), std::string(255, 'x'));
    // A two-byte character that would straddle the limit is left out whole.
    task.SetInfoString((std::string(254, 'x') + "\xC3\xA9").c_str());
    EXPECT_EQ(std::strlen(task.GetInfoString()), 254u);
    task.SetInfoString(nullptr);
    EXPECT_STREQ(task.GetInfoString(), "");

    // 511 bytes is the longest command taken. One more is refused with an exception, and the
    // command set before stays in place.
    task.SetCommand(std::string(511, 'c').c_str());
    EXPECT_EQ(std::strlen(task.GetCommand()), 511u);
    // A command cut short would ask the server for something else.
    EXPECT_THROW(task.SetCommand(std::string(512, 'c').c_str()), OSErr);
    EXPECT_EQ(std::strlen(task.GetCommand()), 511u);
}

TEST(TTask, TrackersAreAskedAndCancelledCollectionFirst)
{
    std::string log;
    // Only the thread tracker cancels. Since it is asked last, the log shows that the other two
    // were asked before the exception. They are registered article first, so the order "cat" does
    // not come from the order of registration.
    Tracker article(log, 'a', false), collection(log, 'c', false), thread(log, 't', true);
    ReplyTask task(nullptr, nullptr);
    task.UseArticleTracker(&article);
    task.UseFileSetTracker(&collection);
    task.UseProgressTracker(&thread);

    EXPECT_THROW(task.CheckForCancel(), OSErr);
    EXPECT_EQ(log, "cat");

    log.clear();
    task.CancelProgress();
    EXPECT_EQ(log, "c1003a1003t1003");
    // Each tracker was forgotten after its message.
    log.clear();
    task.CancelProgress();
    task.CheckForCancel();
    EXPECT_EQ(log, "");
}

TEST(TResponse, StatusLineKeepsAtMost1023Bytes)
{
    TestResponse response;
    // Of 2000 bytes the first 1023 stay. The null pointer afterwards leaves that line as it is;
    // only Reset empties it.
    response.SetResponse(std::string(2000, '2').c_str());
    EXPECT_EQ(std::string(response.GetStatusLine()), std::string(1023, '2'));
    response.SetResponse(nullptr);   // ignored
    EXPECT_EQ(std::strlen(response.GetStatusLine()), 1023u);
    response.Reset();
    EXPECT_STREQ(response.GetStatusLine(), "");
    EXPECT_FALSE(response.ExpectData());
}

TEST(TResponse, DataBufferIsMadeByTheFirstDataAndEndedWithOneNul)
{
    TestResponse response;
    // Ending a reply without data, and writes of length 0 or -1, must not create the buffer: a
    // null GetData is how a caller sees that no data came.
    response.EndData();   // no data: nothing added
    response.WriteData("abc", 0);
    response.WriteData("abc", -1);
    EXPECT_EQ(response.GetData(), nullptr);

    response.WriteData("abc", 3);
    ASSERT_NE(response.GetData(), nullptr);
    EXPECT_EQ(response.GetData()->GetThreshold(), 589824);
    response.WriteData(nullptr, 5);   // nothing to append
    response.WriteData("de", 2);
    response.EndData();

    // The handle is disposed of here, apart from the response. It holds 3 + 2 bytes and the NUL
    // added by EndData, so the size is 6.
    Handle data = response.GetData()->GetBufferDataH(0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GetHandleSize(data), 6u);
    EXPECT_EQ(std::memcmp(data->Data(), "abcde\0", 6), 0);
    DisposeHandle(data);

    response.Reset();
    EXPECT_EQ(response.GetData(), nullptr);
}

// Takes data until it has seen limit bytes, then gives the reply back.
class CountingSink : public TResponseSink {
public:
    explicit CountingSink(std::size_t limit) : fLimit(limit) {}
    // Clears what an earlier reply left, so one sink can serve several replies. The counter is not
    // cleared and shows how many replies were begun.
    void BeginData() override
    {
        held.clear();
        ++begun;
    }
    // Keeps the bytes before judging them, so a refused chunk is already part of HeldData and the
    // response must not add it a second time. With limit 4, "abc" is accepted; "def" makes
    // "abcdef", 6 bytes, and gives the reply back.
    bool TakeData(const char* bytes, std::size_t length) override
    {
        held.append(bytes, length);
        return held.size() <= fLimit;
    }
    // The last chance to refuse. The flag lets a test give back a reply that stayed within the
    // limit.
    bool EndOfData() override { return held.size() <= fLimit && !giveBackAtEnd; }
    std::string_view HeldData() const override { return held; }

    std::string held;
    int begun = 0;
    bool giveBackAtEnd = false;

private:
    std::size_t fLimit;
};

// Needs a response whose data buffer exists. The text is copied before the handle is disposed of,
// and it includes the closing NUL, which the expected strings therefore spell out.
std::string DataOf(TResponse& response)
{
    Handle data = response.GetData()->GetBufferDataH(0);
    std::string text = data ? std::string(data->Data(), GetHandleSize(data)) : std::string();
    DisposeHandle(data);
    return text;
}

TEST(TResponse, ASinkTakesTheDataOrGivesItBackWhole)
{
    TestResponse response;
    CountingSink sink(4);
    response.SetDataSink(&sink);
    // A null pointer adds nothing, so the two writes after it reach exactly the limit of 4, which
    // the sink still accepts.
    response.WriteData(nullptr, 1);
    response.WriteData("ab", 2);
    response.WriteData("cd", 2);
    response.EndData();
    EXPECT_TRUE(response.DataTakenBySink());
    // The length is given because a string built from the literal alone would stop at its NUL and
    // be empty. EndData ends the buffer even when the sink has taken all the data.
    EXPECT_EQ(DataOf(response), std::string("\0", 1)) << "the reply holds nothing of it";

    // Given back on the way: the reply holds what the sink held, then the rest.
    response.Reset();
    // The sink is still registered after Reset. It refuses at "def", the response takes over
    // "abcdef" from it, and "gh" goes straight to the buffer without a new BeginData, so begun is
    // 2: one for each reply.
    response.WriteData("abc", 3);
    response.WriteData("def", 3);
    response.WriteData("gh", 2);
    response.EndData();
    EXPECT_EQ(sink.begun, 2);
    EXPECT_FALSE(response.DataTakenBySink());
    EXPECT_EQ(DataOf(response), std::string("abcdefgh\0", 9));

    // Given back at the end.
    response.Reset();
    sink.giveBackAtEnd = true;
    response.WriteData("xy", 2);
    response.EndData();
    EXPECT_FALSE(response.DataTakenBySink());
    EXPECT_EQ(DataOf(response), std::string("xy\0", 3));

    // The data limit counts what the sink takes too.
    response.Reset();
    sink.giveBackAtEnd = false;
    // The sink would accept 2 + 2 = 4 bytes, so the exception can only come from the response's
    // own limit of 3.
    response.SetDataLimit(3);
    response.WriteData("ab", 2);
    EXPECT_THROW(response.WriteData("cd", 2), OSErr);
}

TEST(TJob, ReportsFollowTheErrorCode)
{
    Journal journal;
    struct Case {
        const char* name;
        OSErr failWith;   // 0: the task succeeds
    } cases[] = {
        {"success", kNoErr},
        {"failure", 'corr'},
    };
    // The job is on the heap so that it can be deleted at the end of the round, while the journal
    // outlives it and keeps the record of the task's deletion.
    for (const Case& c : cases) {
        auto* job = new RecordingJob(journal, "job");
        auto* task = new ScriptTask(journal, "t");
        job->AddTask(task);
        EXPECT_EQ(task->GetJob(), job);
        // Once handed out, the task is the current one, until the job is told how it ended.
        EXPECT_EQ(job->GetNextTask(), task);
        EXPECT_EQ(job->GetCurrentTask(), task);
        if (c.failWith)
            job->TaskFailed(task, c.failWith);
        else
            job->TaskSucceeded(task);
        EXPECT_EQ(job->GetCurrentTask(), nullptr) << c.name;
        EXPECT_EQ(job->GetError(), c.failWith) << c.name;
        // The outcome is stored first and waits as a pending completion. HandleCompletion clears
        // that, and the report is then the newest journal entry.
        EXPECT_TRUE(job->CompletionPending());
        job->HandleCompletion();
        EXPECT_FALSE(job->CompletionPending());
        EXPECT_EQ(journal.Entries().back(),
                  c.failWith ? "job failed " + std::to_string(c.failWith) : "job succeeded")
            << c.name;
        delete job;
    }
    // The test does not delete the tasks itself; the count shows that each round's task was
    // deleted once.
    EXPECT_EQ(journal.Count("t deleted"), 2);
}

TEST(TJob, NullTasksAreIgnoredAndOnlySingleTaskJobsOwnTheirTasks)
{
    Journal journal;
    TJob plain('dnld');
    EXPECT_FALSE(plain.OwnsTasks());
    // The code 5 must not stick: without a task there is no failure to record, so the error is
    // still kNoErr below.
    plain.TaskFailed(nullptr, 5);
    plain.TaskSucceeded(nullptr);
    plain.KillCurrentTask();
    EXPECT_EQ(plain.GetError(), kNoErr);

    // Lives on the stack and outlives the job that borrows it. A job that deleted it would destroy
    // an object it does not own.
    ScriptTask kept(journal, "kept");
    {
        TJob notOwning('hJob', &kept);
        EXPECT_EQ(kept.GetJob(), &notOwning);
    }
    {
        auto* first = new ScriptTask(journal, "first");
        TJob owning(TJob::kSingleTaskJob, first);
        // One task is handed out and the other never is. Both are deleted when the job ends, and a
        // count of exactly 1 also rules out a second deletion.
        owning.AddTask(new ScriptTask(journal, "second"));
        EXPECT_TRUE(owning.OwnsTasks());
        EXPECT_EQ(owning.GetNextTask(), first);   // handed out, never given back
    }
    EXPECT_EQ(journal.Count("first deleted"), 1);
    EXPECT_EQ(journal.Count("second deleted"), 1);
    EXPECT_EQ(journal.Count("kept deleted"), 0);
}
