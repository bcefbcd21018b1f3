// Doubles for the network engine tests: a news connection that records
// drops and aborts (and can claim to be connected), tasks that fail with a
// given code or block until their connection is aborted, a download job
// that records resets, a recorder of posted update codes, accounts in a
// small list, and a fake millisecond clock.
#pragma once

#include "foundation/NetworkClock.h"
#include "foundation/TJob.h"
#include "foundation/TTask.h"
#include "foundation/UThreadUIUpdate.h"
#include "foundation/CPooledMemoryMgr.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPThread.h"
#include "network/TNetworkJob.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "store/CAccountObject.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varn::test {

// Waits (bounded) until condition holds; answers whether it did.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A news connection without a socket.
class StubConnection : public TNNTPConnection {
public:
    explicit StubConnection(TNNTPThread* thread) : TNNTPConnection(thread) {}

    void DropConnection() override
    {
        ++drops;
        TNNTPConnection::DropConnection();
    }
    void AbortCurrentOperation() override
    {
        ++aborts;
        std::lock_guard lock(fMutex);
        fAborted = true;
        fChanged.notify_all();
    }
    bool IsConnected() override { return connected.load() && GetAccount() != nullptr; }
    void SetConnectionParams(const std::string& host, std::uint16_t port, const std::string& user,
                             const std::string& password, bool tls) override
    {
        ++settingsLoads;
        TNNTPConnection::SetConnectionParams(host, port, user, password, tls);
    }
    // Blocks until aborted (or the limit passes); true when aborted.
    bool WaitForAbort(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(fMutex);
        const bool aborted = fChanged.wait_for(lock, limit, [&] { return fAborted; });
        fAborted = false;
        return aborted;
    }

    std::atomic<int> drops{0};
    std::atomic<int> aborts{0};
    std::atomic<int> settingsLoads{0};
    std::atomic<bool> connected{false};

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fAborted = false;
};

// A maker of stub connections for news threads (Maker, or Makers for a
// network manager); every connection made is also listed.
class StubConnections {
public:
    StubConnections(bool connected = false) : fConnected(connected) {}
    TNNTPThread::ConnectionMaker Maker()
    {
        return [this](TNNTPThread* thread) {
            auto* stub = new StubConnection(thread);
            stub->connected = fConnected;
            std::lock_guard lock(fMutex);
            fMade.push_back(stub);
            return stub;
        };
    }
    ConnectionMakers Makers() { return ConnectionMakers{.news = Maker()}; }
    std::vector<StubConnection*> Made()
    {
        std::lock_guard lock(fMutex);
        return fMade;
    }

private:
    const bool fConnected;
    std::mutex fMutex;
    std::vector<StubConnection*> fMade;
};

// A task that runs an action; the action's code is the task's result.
class ActionTask : public TTask {
public:
    ActionTask(std::function<OSErr(ActionTask&)> action, OSType classID = 'test')
        : TTask(nullptr, nullptr, classID), fAction(std::move(action))
    {
    }
    OSErr PerformTask() override { return fAction(*this); }
    StubConnection* Stub() const { return dynamic_cast<StubConnection*>(GetConnection()); }

private:
    std::function<OSErr(ActionTask&)> fAction;
};

inline TTask* FailingTask(OSErr code, OSType classID = 'test')
{
    return new ActionTask([code](ActionTask&) { return code; }, classID);
}

// Blocks until its connection is aborted, then fails as aborted.
inline TTask* BlockingTask(std::atomic<bool>* started = nullptr)
{
    return new ActionTask([started](ActionTask& task) {
        if (started)
            *started = true;
        StubConnection* stub = task.Stub();
        if (!stub || !stub->WaitForAbort())
            return OSErr(kNetTimeoutErr);
        return OSErr(kNetAbortedErr);
    });
}

// A job that records how it ended.
struct JobRecord {
    std::atomic<bool> succeeded{false};
    std::atomic<bool> failed{false};
    std::atomic<OSErr> failCode{0};
    std::atomic<int> resets{0};
    std::atomic<OSErr> taskFailCode{0};
    bool Ended() const { return succeeded || failed; }
};

class RecordingJob : public TDownloadJobBase {
public:
    RecordingJob(JobRecord& record, TTask* task, std::int16_t mode = kModeSet)
        : TDownloadJobBase(task), fRecord(record), fMode(mode)
    {
    }
    // Download jobs own their tasks: what was never run goes with the job.
    ~RecordingJob() override
    {
        while (TLink* task = GetTaskQueue().NextGet())
            delete static_cast<TTask*>(task);
        delete GetCurrentTask();
    }
    void JobSucceeded() override
    {
        TJob::JobSucceeded();
        fRecord.succeeded = true;
    }
    void JobFailed(OSErr code) override
    {
        TJob::JobFailed(code);
        fRecord.failCode = code;
        fRecord.failed = true;
    }
    void TaskFailed(TTask* task, OSErr code) override
    {
        fRecord.taskFailCode = code;
        TJob::TaskFailed(task, code);
    }
    std::int16_t GetMode() const override { return fMode; }
    bool IsGlobal() const override { return false; }
    bool HasSetQueued(HeaderMessageSet*) override { return false; }
    bool HasHeaderQueued(HeaderMessageSet*, CArticleHeader*) override { return false; }
    void ResetDownload(HeaderMessageSet*) override { ++fRecord.resets; }
    bool ResetGlobal(HeaderMessageSet*) override { return false; }
    void MessageSetGoingAway(HeaderMessageSet*) override {}
    void ArticleTrackerGoingAway(HeaderProgressTracker*) override {}
    void FileSetTrackerGoingAway(HeaderProgressTracker*) override {}
    void TakeUpDownloadList(HeaderMessageSet*) override {}

private:
    JobRecord& fRecord;
    std::int16_t fMode;
};

// Collects the global update codes posted as "DoUIUpdate" (delivered on
// the main-thread queue, which Codes drains).
class UpdateRecorder {
public:
    UpdateRecorder()
    {
        platform::MainThreadQueue::SetMainThread();
        platform::MainThreadQueue::Shared().RunPending();
        fToken = platform::NotificationCenter::Default().AddObserver(
            kDoUIUpdateNotification, nullptr, [this](const platform::Notification& note) {
                UIUpdate update;
                if (!UThreadUIUpdate::GetUIUpdate(note, update))
                    return;
                fRecords.push_back(update);
                for (std::int16_t code : update.codes)
                    if (code != 0)
                        fCodes.push_back(code);
            });
    }
    ~UpdateRecorder() { platform::NotificationCenter::Default().RemoveObserver(fToken); }
    std::vector<int> Codes()
    {
        platform::MainThreadQueue::Shared().RunPending();
        return fCodes;
    }
    int Count(int code)
    {
        int n = 0;
        for (int c : Codes())
            n += c == code;
        return n;
    }

    // The last record whose first code is code, or none.
    std::optional<UIUpdate> Last(int code)
    {
        platform::MainThreadQueue::Shared().RunPending();
        for (auto it = fRecords.rbegin(); it != fRecords.rend(); ++it)
            if (it->codes[0] == code)
                return *it;
        return std::nullopt;
    }
    void Clear()
    {
        fCodes.clear();
        fRecords.clear();
    }

private:
    platform::ObserverToken fToken = 0;
    std::vector<int> fCodes;
    std::vector<UIUpdate> fRecords;
};

// News accounts in a list of their own.
class TestAccounts {
public:
    TestAccounts() : fList(&fPool) {}
    CAccountObject* Add(std::int16_t maxConnections = 4, std::int16_t type = kNewsAccountType)
    {
        auto* account = static_cast<CAccountObject*>(fList.NewObject());
        fList.AddObjectNoWrite(account);
        account->setValue(kPropAccountMaxConnections, 'shor', &maxConnections);
        if (type != kNewsAccountType)
            account->SetAccountType(type);
        const char* host = "127.0.0.1";
        account->setValue(kPropAccountHost, 'cstr', host);
        return account;
    }

private:
    CPooledMemoryMgr fPool;
    CAccountObjectList fList;
};

// A millisecond clock that tests move.
class FakeClock {
public:
    std::atomic<std::int64_t> now{1'000'000};

private:
    network::ScopedNetworkClocks fClocks{{.milliseconds = [this] { return now.load(); },
                                          .ticks = [this] { return now.load() * 60 / 1000; }}};
};

}  // namespace varn::test
