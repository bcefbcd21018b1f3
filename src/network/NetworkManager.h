// The single registry and scheduler of every worker thread of the program:
// up to 250 news threads, the update thread, the mail and HTTP threads,
// three post-processing and three background threads, each made on first
// use.  It chooses the news thread that runs a job for an account within
// the account's connection limit, queues the other kinds of work, answers
// what is running and how fast, pauses, resumes and stops work for one
// article, collection, set or everything, waits for stopping threads and
// at quit stops and destroys them all.
//
// Locking: fSlotsLock guards the slot tables while a thread is chosen,
// made or removed (rank "thread registry slots" in docs/locking.md).  A
// new thread object is started under it, which takes the thread's own
// control lock; no thread is switched, stopped or asked anything that may
// block under it.  The thread pointers themselves are atomics that the
// status questions read without the lock; a thread leaves its slot only at
// quit.  stopForArticle/FileSet and resumeForArticle/FileSet hold the
// owning set's download lock while they visit the threads, as the download
// work does.
#pragma once

#include "foundation/TJobThread.h"
#include "foundation/TMutex.h"
#include "foundation/VarnTypes.h"
#include "network/ConnectionMakers.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace varn {

namespace platform {
class MainThreadQueue;
}

class CAccountObject;
class CArticleHeader;
class CFileSet;
class HeaderMessageSet;
class HeaderProgressTracker;
class TJob;
class TJobThread;
class TMailThread;
class THTTPThread;
class TNNTPThread;
class TNetworkThread;
class TSetWorkerThread;
class TTask;

class NetworkManager {
public:
    static constexpr std::size_t kNewsSlots = 250;
    static constexpr std::size_t kPostProcessSlots = 3;
    static constexpr std::size_t kBackgroundSlots = 5;
    static constexpr std::size_t kUsedBackgroundSlots = 3;
    static constexpr std::int64_t kWaitLimitMs = 30000;
    static constexpr const char* kGlobalOfflineKey = "GlobalOffline";
    // The shortest wait between two aborts of a thread that quitting waits
    // for (a quit limit of 0 would spin).
    static constexpr std::chrono::milliseconds kLeastAbortInterval{10};

    // connections: the makers of the connections of the threads it makes
    // (empty ones make real connections); quitTimeLimit: how long quitting
    // waits for a thread to end before it aborts its current operation
    // again (see safeDestroyThreads).
    explicit NetworkManager(ConnectionMakers connections = {},
                            std::chrono::milliseconds quitTimeLimit = TJobThread::kQuitTimeLimit);
    // Destroys the threads still registered (safeDestroyThreads).
    ~NetworkManager();

    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // The program's manager, made on first use.
    static NetworkManager& sharedNetworkManager();
    // Gives the threads made from now on other connection makers (the
    // engine context at start-up, a test of the program's manager before
    // it makes threads).  Threads made already keep theirs.
    void UseConnectionMakers(ConnectionMakers connections);

    // ---- Threads ----
    TNNTPThread* getNNTPThread(CAccountObject* account, bool newThread);
    TNNTPThread* nntpThread(std::size_t index) const;
    TNNTPThread* getUpdateThread();
    TNNTPThread* updateThread() const { return fUpdateThread.load(); }
    TMailThread* getMailThread();
    THTTPThread* httpThread() const { return fHTTPThread.load(); }
    TSetWorkerThread* getPostProcessThread();
    TSetWorkerThread* getPostProcessThreadForSet(HeaderMessageSet* set);
    TSetWorkerThread* getBackgroundThread();
    TSetWorkerThread* getBackgroundThreadForSet(HeaderMessageSet* set);
    TSetWorkerThread* postProcessThread(std::size_t index) const;
    TSetWorkerThread* backgroundThread(std::size_t index) const;
    // Called by the threads' destructors: empty the slot holding thread.
    void threadDeleted(TNNTPThread* thread);
    void bg_threadDeleted(TJobThread* thread);
    void mailThreadDeleted(TMailThread* thread);

    // ---- Scheduling ----
    TNNTPThread* scheduleNewsJob(TJob* job, CAccountObject* account, bool newThread);
    TNNTPThread* scheduleNewsTask(TTask* task, CAccountObject* account, bool newThread);
    void scheduleNewsJobForThread(TJob* job, CAccountObject* account, TNNTPThread* thread);
    void schedulePostProcessTask(TTask* task);
    void schedulePostProcessTaskForSet(TTask* task, HeaderMessageSet* set);
    void scheduleBackgroundTaskForThread(TTask* task, TJobThread* thread);
    void scheduleHTTPTask(TTask* task);
    // Whether another thread may be made for the account: a news account
    // with fewer threads connected to it than its connection limit.
    bool newThreadOK(CAccountObject* account) const;
    void goOnline();

    void setRetryAllowed(bool allowed) { fRetryAllowed = allowed; }
    bool retryAllowed() const { return fRetryAllowed.load(); }
    bool hasStoppedAll() const { return fHasStoppedAll.load(); }
    bool globalPaused() const { return fGlobalPaused.load(); }
    bool waitingOnThreads() const { return fWaitingOnThreads.load(); }

    // ---- Status ----
    bool connectionRunning() const;
    bool connectionBusy() const;
    bool updateRunning() const;
    std::int32_t downloadsInProgress() const;
    std::int32_t uploadsInProgress() const;
    std::int32_t globalDownloadsInProgress() const;
    std::int32_t globalDownloadsInProgressForSet(HeaderMessageSet* set) const;
    std::int32_t busyServerCount(CAccountObject* account) const;
    void numConnections(HeaderMessageSet* set, std::int32_t& active, std::int32_t& paused) const;
    void connectionTypes(std::int32_t& set, std::int32_t& setList, std::int32_t& headerList,
                         std::int32_t& fileSetList) const;
    void normalConnectionTypes(std::int32_t& normal, std::int32_t& normalNZB) const;
    bool headerIsQueued(HeaderMessageSet* set, CArticleHeader* header) const;
    bool messageSetIsQueued(HeaderMessageSet* set) const;
    bool downloadSelectionsOnly(HeaderMessageSet* set) const;
    bool postProcessingThreadIsBusy() const;
    bool postProcessingThreadIsBusyWithSet(HeaderMessageSet* set) const;
    bool postProcessingThreadIsBusyWithFileSet(CFileSet* fileSet) const;
    bool backgroundThreadIsBusyWithSet(HeaderMessageSet* set) const;

    // ---- Speeds (bytes per second) ----
    bool getDownloadSpeed(std::int32_t& speed) const;
    bool getUploadSpeed(std::int32_t& speed) const;
    std::int32_t messageSetSpeed(HeaderMessageSet* set) const;
    std::int32_t fileSetSpeed(CFileSet* fileSet) const;
    std::int32_t articleSpeed(CArticleHeader* header) const;

    // ---- Control ----
    void pauseAllConnections(HeaderMessageSet* set);
    void resumeAllConnections(HeaderMessageSet* set);
    void stopAllConnections();
    void stopUpdateConnection();
    void stopAllForMessageSet(HeaderMessageSet* set);
    void stopAllForArticle(CArticleHeader* header);
    void stopAllForFileSet(CFileSet* fileSet);
    void stopForArticle(CArticleHeader* header);
    void stopForFileSet(CFileSet* fileSet);
    void resumeForArticle(CArticleHeader* header);
    void resumeForFileSet(CFileSet* fileSet);
    void resetDownloads(HeaderMessageSet* set);
    std::int32_t resetGlobalDownloadsForSet(HeaderMessageSet* set, std::int32_t numToReset);
    void updateDownloadListForSet(HeaderMessageSet* set, bool clearDownloadList);
    void messageSetGoingAway(HeaderMessageSet* set);
    void articleTrackerGoingAway(HeaderProgressTracker* tracker);
    void fileSetTrackerGoingAway(HeaderProgressTracker* tracker);
    void updateThreadsForAccount(CAccountObject* account);
    // Main thread: the threads apply their trackers' queued updates.
    void updateProgress();

    // ---- Waiting and quitting ----
    void waitForUpdateThreadToFinish();
    void waitForThreadsToFinish(HeaderMessageSet* set, bool updateWindow);
    // Ends every thread, one group after another (mail, HTTP, update,
    // post-processing, background, news), and destroys it: each thread's
    // work is stopped and its current operation aborted (a socket read or
    // connect returns at once, a tool is stopped), then the thread is
    // waited for until it has ended, its operation aborted again after
    // every quit limit.  No thread runs on under the sets, headers, logs
    // and connections that the quit closes next.
    void safeDestroyThreads();

    // The main thread's event queue handed to every thread made.
    void setMainEventQueue(platform::MainThreadQueue* queue) { fMainEventQueue = queue; }

private:
    // Every news thread and, last, the update thread (when made).
    std::vector<TNNTPThread*> NewsAndUpdateThreads() const;
    std::vector<TNNTPThread*> NewsThreads() const;
    void Prepare(TJobThread* thread);
    TSetWorkerThread* WorkerFor(std::array<std::atomic<TSetWorkerThread*>, kBackgroundSlots>& slots,
                                std::size_t count, HeaderMessageSet* set, bool postProcess);
    void GoOnlineIfOffline();
    // Quitting: stops thread's work, aborts its current operation and asks
    // it to end, without waiting.
    void AskToEnd(TJobThread* thread);
    // Quitting: waits until thread has ended (aborting its operation again
    // after every quit limit) and deletes it.
    void EndAndDestroy(TJobThread* thread);
    // Asks every thread of a group to end, then ends and deletes each.
    void EndGroup(const std::vector<TJobThread*>& threads);

    mutable TMutex fSlotsLock{kLockRankNetworkSlots};
    // Guarded by fSlotsLock.
    ConnectionMakers fConnections;
    std::array<std::atomic<TNNTPThread*>, kNewsSlots> fNews{};
    std::atomic<TNNTPThread*> fUpdateThread{nullptr};
    std::atomic<TMailThread*> fMailThread{nullptr};
    std::atomic<THTTPThread*> fHTTPThread{nullptr};
    std::array<std::atomic<TSetWorkerThread*>, kBackgroundSlots> fPostProcess{};
    std::array<std::atomic<TSetWorkerThread*>, kBackgroundSlots> fBackground{};
    platform::MainThreadQueue* fMainEventQueue = nullptr;
    std::atomic<bool> fRetryAllowed{false};
    std::atomic<bool> fHasStoppedAll{false};
    std::atomic<bool> fGlobalPaused{false};
    std::atomic<bool> fWaitingOnThreads{false};
    const std::chrono::milliseconds fQuitTimeLimit;
};

}  // namespace varn
