// Doubles for the job, task and worker-thread tests: a journal that records
// what happens (and lets a test wait for an entry), a gate, a job and a task
// that write to the journal, and a worker whose hooks write to it too.
#pragma once

#include "foundation/TJob.h"
#include "foundation/TJobThread.h"
#include "foundation/TTask.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace varn::test {

class Journal {
public:
    void Add(const std::string& entry)
    {
        {
            std::lock_guard lock(fMutex);
            fEntries.push_back(entry);
        }
        fChanged.notify_all();
    }
    // Blocks until entry has been recorded.
    void WaitFor(const std::string& entry)
    {
        std::unique_lock lock(fMutex);
        fChanged.wait(lock, [&] { return std::find(fEntries.begin(), fEntries.end(), entry) != fEntries.end(); });
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard lock(fMutex);
        return fEntries;
    }
    int Count(const std::string& entry) const
    {
        std::lock_guard lock(fMutex);
        return int(std::count(fEntries.begin(), fEntries.end(), entry));
    }
    // Position of the first entry, -1 when absent.
    int IndexOf(const std::string& entry) const
    {
        std::lock_guard lock(fMutex);
        auto it = std::find(fEntries.begin(), fEntries.end(), entry);
        return it == fEntries.end() ? -1 : int(it - fEntries.begin());
    }
    // The entries that start with prefix, in order.
    std::vector<std::string> With(const std::string& prefix) const
    {
        std::vector<std::string> found;
        std::lock_guard lock(fMutex);
        for (const auto& e : fEntries)
            if (e.rfind(prefix, 0) == 0)
                found.push_back(e);
        return found;
    }

private:
    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    std::vector<std::string> fEntries;
};

// Stays shut until opened; then every wait passes.
class Gate {
public:
    void Open()
    {
        {
            std::lock_guard lock(fMutex);
            fOpen = true;
        }
        fChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(fMutex);
        fChanged.wait(lock, [&] { return fOpen; });
    }

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fOpen = false;
};

// A job that owns its tasks and records its reports and its end.
class RecordingJob : public TJob {
public:
    RecordingJob(Journal& journal, std::string name, OSType type = TJob::kSingleTaskJob)
        : TJob(type), fJournal(journal), fName(std::move(name))
    {
    }
    ~RecordingJob() override { fJournal.Add(fName + " deleted"); }

    void JobSucceeded() override
    {
        TJob::JobSucceeded();
        fJournal.Add(fName + " succeeded");
        if (onReport)
            onReport();
    }
    void JobFailed(OSErr code) override
    {
        TJob::JobFailed(code);
        fJournal.Add(fName + " failed " + std::to_string(code));
        if (onReport)
            onReport();
    }

    std::function<void()> onReport;

private:
    Journal& fJournal;
    std::string fName;
};

// A task that records its run, its finish and its end; body decides the
// result (and may block or throw).
class ScriptTask : public TTask {
public:
    ScriptTask(Journal& journal, std::string name, std::function<OSErr()> body = {})
        : TTask(nullptr, nullptr, 'test'), fJournal(journal), fName(std::move(name)), fBody(std::move(body))
    {
    }
    ~ScriptTask() override { fJournal.Add(fName + " deleted"); }

    OSErr PerformTask() override
    {
        fJournal.Add("run " + fName);
        return fBody ? fBody() : kNoErr;
    }
    void TaskFinished(bool succeeded) override { fJournal.Add(fName + (succeeded ? " finished" : " unfinished")); }

private:
    Journal& fJournal;
    std::string fName;
    std::function<OSErr()> fBody;
};

// A worker whose hooks record into the journal.
class TestThread : public TJobThread {
public:
    explicit TestThread(Journal& journal) : fJournal(journal) {}
    ~TestThread() override { StopThread(); }

    void HandleError(OSErr code) override
    {
        fJournal.Add("error " + std::to_string(code));
        TJobThread::HandleError(code);
    }
    void GoingIdle() override
    {
        TJobThread::GoingIdle();
        fJournal.Add("idle");
    }
    void AbortCurrentOperation() override
    {
        fJournal.Add(GetStopped() ? "abort stopped" : "abort");
        if (onAbort)
            onAbort();
    }
    void ChangeAccount(CAccountObject* account, bool force) override
    {
        fJournal.Add(std::string("account ") + (!account ? "none" : account == knownAccount ? "known" : "other") +
                     (force ? " forced" : ""));
        if (account && account == failingAccount)
            throw kNilPointerErr;
    }
    bool TakeNotifyPending() override { return notifyPending.exchange(false); }
    void DoNotification(std::uint8_t kind) override { fJournal.Add("notify " + std::to_string(kind)); }
    void DeleteProgress() override
    {
        if (journalProgress)
            fJournal.Add("progress deleted");
    }
    void SetCurrentJob(TJob* job) override
    {
        TJobThread::SetCurrentJob(job);
        if (journalCurrentJob && !job)
            fJournal.Add("no current job");
    }

    // Set before Start.
    std::function<void()> onAbort;
    bool journalProgress = false;
    // Journals each time the thread forgets its current job, from when set.
    std::atomic<bool> journalCurrentJob{false};
    CAccountObject* knownAccount = nullptr;
    CAccountObject* failingAccount = nullptr;
    std::atomic<bool> notifyPending{false};

private:
    Journal& fJournal;
};

}  // namespace varn::test
