/*
 * Owns the network engine's worker threads in slots and is where jobs and tasks reach them. A
 * scheduling call picks or makes a thread, gives the job its account and queues it there; the
 * thread does the work. The slots are atomics that are filled and emptied under fSlotsLock, while
 * status and control calls load them without that lock and go through the resulting list of
 * threads. Slow calls, such as loading an account's settings or waiting for a thread to end, are
 * made after the lock is released. At quit the slots are emptied group by group, and each thread
 * taken out is ended before it is deleted.
 */
#include "network/NetworkManager.h"

#include "foundation/NetworkClock.h"
#include "foundation/TJob.h"
#include "foundation/TJobThread.h"
#include "foundation/TTask.h"
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/HeaderMessageSet.h"
#include "network/NetworkServices.h"
#include "network/NewsThreadChoice.h"
#include "network/TConnection.h"
#include "network/TMailThread.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPThread.h"
#include "network/TNetworkJob.h"
#include "network/TSetWorkerThread.h"
#include "platform/MainThreadQueue.h"
#include "platform/UserDefaultsStore.h"
#include "sets/SetDownloadSpreader.h"
#include "sets/TransferCounters.h"
#include "store/CAccountObject.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace varn {

// Compares the text, not the pointers. Inside member functions the bare name means the class's
// constant, while code outside the class gets the namespace's one, so both must spell the same
// settings key.
static_assert(std::string_view(NetworkManager::kGlobalOfflineKey) == kGlobalOfflineKey);

namespace {

// Pause between two looks at a thread in the wait functions; a wait can overrun its deadline by
// about this much.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Starts from 0, so a property that getValue leaves unwritten reads as 0. In newThreadOK a limit
// of 0 still permits the first connection but no second.
std::int16_t ShortProperty(CAccountObject* account, PropertyKey key)
{
    std::int16_t value = 0;
    account->getValue(key, 'shor', &value, sizeof value);
    return value;
}

// Holds a set's download lock (when it has one) for a scope.
class SetDownloadLock {
public:
    // Keeps the mutex rather than the set, so the destructor unlocks the same one that was locked
    // here. The mutex must outlive the scope; a null set gives a guard that does nothing.
    explicit SetDownloadLock(HeaderMessageSet* set) : fMutex(set ? set->GetDownloadLock() : nullptr)
    {
        if (fMutex)
            fMutex->Lock();
    }
    ~SetDownloadLock()
    {
        if (fMutex)
            fMutex->Unlock();
    }
    // A copy would unlock the same mutex a second time.
    SetDownloadLock(const SetDownloadLock&) = delete;
    SetDownloadLock& operator=(const SetDownloadLock&) = delete;

private:
    TMutex* fMutex;
};

}  // namespace

// Starts no thread: each slot stays empty until a getter first needs it.
NetworkManager::NetworkManager(ConnectionMakers connections, std::chrono::milliseconds quitTimeLimit)
    : fConnections(std::move(connections)), fQuitTimeLimit(quitTimeLimit)
{
}

// Takes the slots lock because the thread getters read the makers under it. A getter that has
// already copied a maker out goes on with the old one.
void NetworkManager::UseConnectionMakers(ConnectionMakers connections)
{
    SMutexLock lock(fSlotsLock);
    fConnections = std::move(connections);
}

// Blocks until the threads in the slots have ended, since safeDestroyThreads waits for each before
// deleting it.
NetworkManager::~NetworkManager()
{
    safeDestroyThreads();
}

NetworkManager& NetworkManager::sharedNetworkManager()
{
    // The object is never deleted, so its destructor does not run: its threads have to be ended by
    // calling safeDestroyThreads before the process quits.
    static NetworkManager* manager = new NetworkManager();   // lives until the process ends
    return *manager;
}

// The queue is set before Start, so the thread cannot run without one. The getters call this with
// fSlotsLock held, right after filling the slot, so nothing done here may wait for that lock.
void NetworkManager::Prepare(TJobThread* thread)
{
    thread->SetMainEventQueue(fMainEventQueue ? fMainEventQueue : &platform::MainThreadQueue::Shared());
    thread->Start();
}

// ---- Threads ----

TNNTPThread* NetworkManager::nntpThread(std::size_t index) const
{
    // An index past the end gives null, just as an empty slot does.
    return index < kNewsSlots ? fNews[index].load() : nullptr;
}

// A snapshot in slot order without the empty slots; a thread put in place after its slot was read
// is missing from it. Callers loop over the copy without holding fSlotsLock, so a thread they call
// may itself take that lock, for instance through threadDeleted.
std::vector<TNNTPThread*> NetworkManager::NewsThreads() const
{
    std::vector<TNNTPThread*> threads;
    for (const auto& slot : fNews)
        if (TNNTPThread* thread = slot.load())
            threads.push_back(thread);
    return threads;
}

std::vector<TNNTPThread*> NetworkManager::NewsAndUpdateThreads() const
{
    std::vector<TNNTPThread*> threads = NewsThreads();
    if (TNNTPThread* update = fUpdateThread.load())
        threads.push_back(update);
    return threads;
}

// Each turn of the loop describes the slots under the lock and lets ChooseNewsThread decide. If a
// new thread is wanted and none is in hand, the lock is dropped, one is made, and the next turn
// decides afresh. Say slot 2 was to be filled but slot 0 became free meanwhile: the new turn may
// choose slot 0, and the spare is deleted. Null means that no slot could be chosen.
TNNTPThread* NetworkManager::getNNTPThread(CAccountObject* account, bool newThread)
{
    TNNTPThread* chosen = nullptr;
    bool switchAccount = false;
    // A new thread is made outside the slots lock (its connection reads the
    // settings) and put in place under it; one made in vain is deleted.
    std::unique_ptr<TNNTPThread> spare;
    while (!chosen) {
        SMutexLock lock(fSlotsLock);
        // One entry per slot, at the slot's own index, so choice.slot can be used directly on
        // fNews. Empty slots keep the default view.
        std::vector<NewsSlotView> view(kNewsSlots);
        for (std::size_t i = 0; i < kNewsSlots; ++i) {
            TNNTPThread* thread = fNews[i].load();
            if (!thread)
                continue;
            view[i].filled = true;
            view[i].servesAccount = thread->GetCurrentAccount() == account;
            // An idle thread that was stopped but still has a current job is not free. Once that
            // job is gone it counts as free, and the reuse branch clears its stopped flag.
            view[i].freeForReuse = !thread->IsBusy() && (!thread->GetStopped() || !thread->GetCurrentJob());
        }
        const NewsThreadChoice choice = ChooseNewsThread(view, newThread);
        switch (choice.action) {
        case NewsThreadChoice::Action::kNone:
            return nullptr;
        case NewsThreadChoice::Action::kCreate:
            if (!spare) {
                // Copied while the lock is still held, because UseConnectionMakers may replace the
                // makers as soon as it is released.
                TNNTPThread::ConnectionMaker maker = fConnections.news;
                lock.UnLock();
                spare = std::make_unique<TNNTPThread>(nullptr, std::move(maker));
                // Continues the while loop, not the switch: the slots may have changed while the
                // lock was open, so the earlier choice no longer counts.
                continue;
            }
            // Ownership passes from the spare to the slot here. The thread was made without an
            // account, hence the switch below.
            chosen = spare.release();
            fNews[choice.slot] = chosen;
            Prepare(chosen);
            switchAccount = true;
            break;
        case NewsThreadChoice::Action::kReuse:
        case NewsThreadChoice::Action::kSwitch:
            chosen = fNews[choice.slot].load();
            // Takes a stopped thread without a job back into service; with a job still present the
            // flag stays as it is.
            if (chosen->GetStopped() && !chosen->GetCurrentJob())
                chosen->SetStopped(false);
            switchAccount = choice.action == NewsThreadChoice::Action::kSwitch;
            break;
        // The job will wait behind the thread's present work, so the thread's account is left
        // alone; the job carries its own through SetAccount.
        case NewsThreadChoice::Action::kQueue:
            chosen = fNews[choice.slot].load();
            break;
        }
    }
    // The loop's lock has been released by now, so an unused thread is destroyed outside it.
    spare.reset();
    // Switching loads the account's settings (the password from the secret
    // store): never under the slots lock.
    if (switchAccount && account)
        chosen->ChangeAccount(account, false);
    return chosen;
}

// The check and the filling happen under one lock, so two callers cannot each make an update
// thread. It starts without an account and stays in its slot until threadDeleted or the quit
// empties it.
TNNTPThread* NetworkManager::getUpdateThread()
{
    SMutexLock lock(fSlotsLock);
    if (!fUpdateThread.load()) {
        auto* thread = new TNNTPThread(nullptr, fConnections.news);
        fUpdateThread = thread;
        Prepare(thread);
    }
    return fUpdateThread.load();
}

// Made on first use under the slots lock, like the update thread, so that concurrent callers share
// one.
TMailThread* NetworkManager::getMailThread()
{
    SMutexLock lock(fSlotsLock);
    if (!fMailThread.load()) {
        auto* thread = new TMailThread(fConnections.mail);
        fMailThread = thread;
        Prepare(thread);
    }
    return fMailThread.load();
}

// Prefers a busy thread already working on the set, so that further work for the set queues behind
// it. Otherwise the first slot that is empty or idle wins: with slot 0 busy, slot 1 empty and slot
// 2 idle, a new thread goes into slot 1 and slot 2 is not looked at. The lock is declared inside
// the loop and the spare outside it, so on return the lock goes first and an unneeded spare is
// deleted without it.
TSetWorkerThread* NetworkManager::WorkerFor(std::array<std::atomic<TSetWorkerThread*>, kBackgroundSlots>& slots,
                                            std::size_t count, HeaderMessageSet* set, bool postProcess)
{
    // New threads come from the services, which are called outside the lock.
    std::unique_ptr<TSetWorkerThread> spare;
    while (true) {
        bool made = false;
        SMutexLock lock(fSlotsLock);
        // Without a set this search is skipped; a null set would otherwise match a busy thread
        // that has no working set.
        if (set)
            for (std::size_t i = 0; i < count; ++i)
                if (TSetWorkerThread* thread = slots[i].load())
                    if (thread->IsBusy() && thread->GetWorkingSet() == set)
                        return thread;
        for (std::size_t i = 0; i < count; ++i) {
            TSetWorkerThread* thread = slots[i].load();
            if (!thread) {
                if (!spare) {
                    // While the lock is open another caller may fill this slot. The next turn then
                    // offers the spare to a later empty slot, or drops it when an idle thread
                    // turns up first.
                    lock.UnLock();
                    NetworkServices& services = GetNetworkServices();
                    spare.reset(postProcess ? services.MakePostProcessThread() : services.MakeBackgroundThread());
                    // Thrown before any slot is touched, so a failed creation leaves the slots as
                    // they were.
                    if (!spare)
                        throw OSErr(kNilPointerErr);
                    made = true;
                    break;   // look again with the thread in hand
                }
                thread = spare.release();
                slots[i] = thread;
                Prepare(thread);
                return thread;
            }
            if (!thread->IsBusy())
                return thread;
        }
        // Tells a search broken off to make a thread from one that found each slot busy; only the
        // latter may fall through to slot 0.
        if (made)
            continue;
        // Each slot looked at holds a busy thread, so slot 0 is filled and the work queues there.
        return slots[0].load();
    }
}

TSetWorkerThread* NetworkManager::getPostProcessThread()
{
    return WorkerFor(fPostProcess, kPostProcessSlots, nullptr, true);
}

TSetWorkerThread* NetworkManager::getPostProcessThreadForSet(HeaderMessageSet* set)
{
    return WorkerFor(fPostProcess, kPostProcessSlots, set, true);
}

// New work goes to the first kUsedBackgroundSlots slots only, while backgroundThread and the quit
// cover all kBackgroundSlots.
TSetWorkerThread* NetworkManager::getBackgroundThread()
{
    return WorkerFor(fBackground, kUsedBackgroundSlots, nullptr, false);
}

TSetWorkerThread* NetworkManager::getBackgroundThreadForSet(HeaderMessageSet* set)
{
    return WorkerFor(fBackground, kUsedBackgroundSlots, set, false);
}

TSetWorkerThread* NetworkManager::postProcessThread(std::size_t index) const
{
    return index < kPostProcessSlots ? fPostProcess[index].load() : nullptr;
}

TSetWorkerThread* NetworkManager::backgroundThread(std::size_t index) const
{
    return index < kBackgroundSlots ? fBackground[index].load() : nullptr;
}

// Forgets the pointer without deleting the thread. A slot is cleared only if it still holds this
// very thread, so one that has been emptied or refilled since is left alone.
void NetworkManager::threadDeleted(TNNTPThread* thread)
{
    SMutexLock lock(fSlotsLock);
    for (auto& slot : fNews) {
        // Set anew for each slot, because a failed exchange overwrites it with what the slot
        // holds, and the next comparison would then look for the wrong thread.
        TNNTPThread* expected = thread;
        slot.compare_exchange_strong(expected, nullptr);
    }
    TNNTPThread* expected = thread;
    fUpdateThread.compare_exchange_strong(expected, nullptr);
}

// The thread is compared by address and never called, so this can be used while it is being torn
// down. Both worker arrays are searched, since the caller does not say which one it came from.
void NetworkManager::bg_threadDeleted(TJobThread* thread)
{
    SMutexLock lock(fSlotsLock);
    for (auto* slots : {&fPostProcess, &fBackground})
        for (auto& slot : *slots)
            if (slot.load() == thread)
                slot = nullptr;
}

void NetworkManager::mailThreadDeleted(TMailThread* thread)
{
    SMutexLock lock(fSlotsLock);
    TMailThread* expected = thread;
    fMailThread.compare_exchange_strong(expected, nullptr);
}

// ---- Scheduling ----

bool NetworkManager::newThreadOK(CAccountObject* account) const
{
    // Decides whether the account may open one more connection; a null account or one that is not
    // a news account may not. The update thread is not counted. A false answer does not refuse the
    // job: the scheduling calls then ask getNNTPThread for a thread without wishing for a new one.
    if (!account || ShortProperty(account, kPropAccountType) != kNewsAccountType)
        return false;
    std::int32_t connected = 0;
    for (TNNTPThread* thread : NewsThreads())
        if (thread->AccountActive(account))
            ++connected;
    // The first connection is granted whatever the stored limit says, even 0 or a negative one.
    if (connected == 0)
        return true;
    // The limit is capped before the strict comparison. With a limit of 2, one active thread
    // allows a second, and two active threads allow no third.
    std::int16_t limit = ShortProperty(account, kPropAccountMaxConnections);
    if (limit > kMaxAccountConnections)
        limit = kMaxAccountConnections;
    return connected < limit;
}

void NetworkManager::goOnline()
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    // Already online: returning here keeps repeated calls from scheduling the updates again.
    if (!defaults.BoolForKey(kGlobalOfflineKey))
        return;
    // Cleared before the updates are scheduled, so that they do not start under the offline
    // setting.
    defaults.SetObjectForKey(kGlobalOfflineKey, platform::PropertyValue(false));
    GetNetworkServices().ScheduleAllUpdatesNow();
}

// Holding the Option key lets the user schedule work and stay offline.
void NetworkManager::GoOnlineIfOffline()
{
    if (platform::UserDefaultsStore::Standard().BoolForKey(kGlobalOfflineKey) &&
        !GetNetworkServices().OptionKeyHeld())
        goOnline();
}

TNNTPThread* NetworkManager::scheduleNewsJob(TJob* job, CAccountObject* account, bool newThread)
{
    // Undoes what stopAllConnections set: a new job permits retries again. scheduleNewsTask and
    // scheduleNewsJobForThread leave both flags alone.
    fRetryAllowed = true;
    fHasStoppedAll = false;
    if (!job)
        throw OSErr(kNilPointerErr);
    if (newThread)
        newThread = newThreadOK(account);
    TNNTPThread* thread = getNNTPThread(account, newThread);
    // The job has not been touched at this point, so after a null result it is still the caller's.
    if (!thread)
        return nullptr;
    GoOnlineIfOffline();
    // Set before ScheduleJob, as the thread may start on the job at once.
    job->SetAccount(account);
    thread->ScheduleJob(job);
    return thread;
}

// Wraps the task in a job of its own. The job is made only after a thread has been found, so a
// null result leaves the task with the caller and no job behind.
TNNTPThread* NetworkManager::scheduleNewsTask(TTask* task, CAccountObject* account, bool newThread)
{
    if (!task)
        throw OSErr(kNilPointerErr);
    if (newThread)
        newThread = newThreadOK(account);
    TNNTPThread* thread = getNNTPThread(account, newThread);
    if (!thread)
        return nullptr;
    GoOnlineIfOffline();
    auto* job = new TJob(TJob::kSingleTaskJob, task);
    job->SetAccount(account);
    thread->ScheduleJob(job);
    return thread;
}

// The caller has already chosen the thread, so neither the connection limit nor the slots are
// consulted. A null job or thread is ignored, where scheduleNewsJob throws for a null job.
void NetworkManager::scheduleNewsJobForThread(TJob* job, CAccountObject* account, TNNTPThread* thread)
{
    if (!job || !thread)
        return;
    job->SetAccount(account);
    thread->ScheduleJob(job);
    GoOnlineIfOffline();
}

// A null task is ignored, but a task that the thread does not accept throws, so it cannot get lost
// unnoticed.
void NetworkManager::schedulePostProcessTask(TTask* task)
{
    if (!task)
        return;
    TSetWorkerThread* thread = getPostProcessThread();
    if (!thread || !thread->ScheduleTask(task))
        throw OSErr(kNilPointerErr);
}

void NetworkManager::schedulePostProcessTaskForSet(TTask* task, HeaderMessageSet* set)
{
    if (!task)
        return;
    if (!set) {
        schedulePostProcessTask(task);
        return;
    }
    // May return a busy thread: the one already working on this set, or slot 0 when all are
    // occupied. The task then waits in that thread's queue.
    TSetWorkerThread* thread = getPostProcessThreadForSet(set);
    if (!thread || !thread->ScheduleTask(task))
        throw OSErr(kNilPointerErr);
}

void NetworkManager::scheduleBackgroundTaskForThread(TTask* task, TJobThread* thread)
{
    if (!task)
        return;
    // A thread passed in is used as it is, even when busy; only null leads to a choice.
    if (!thread)
        thread = getBackgroundThread();
    if (!thread || !thread->ScheduleTask(task))
        throw OSErr(kNilPointerErr);
}

void NetworkManager::scheduleHTTPTask(TTask* task)
{
    if (!task)
        return;
    THTTPThread* thread = nullptr;
    {
        // The lock covers finding or making the thread and is released before the task is
        // scheduled.
        SMutexLock lock(fSlotsLock);
        if (!fHTTPThread.load()) {
            auto* made = new THTTPThread(fConnections.web);
            fHTTPThread = made;
            Prepare(made);
        }
        thread = fHTTPThread.load();
    }
    if (!thread->ScheduleTask(task))
        throw OSErr(kNilPointerErr);
}

// ---- Status ----

bool NetworkManager::connectionRunning() const
{
    for (TNNTPThread* thread : NewsAndUpdateThreads())
        if (thread->IsRunning())
            return true;
    return false;
}

bool NetworkManager::connectionBusy() const
{
    for (TNNTPThread* thread : NewsAndUpdateThreads())
        if (thread->IsBusy())
            return true;
    return false;
}

bool NetworkManager::updateRunning() const
{
    TNNTPThread* update = fUpdateThread.load();
    return update && update->IsRunning();
}

// Counts news threads only; the update thread is left out here and in the other counts of
// transfers.
std::int32_t NetworkManager::downloadsInProgress() const
{
    std::int32_t count = 0;
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsRunning() && thread->GetDownloadJob())
            ++count;
    return count;
}

std::int32_t NetworkManager::uploadsInProgress() const
{
    std::int32_t count = 0;
    // The job is reached through a call object that lives for the whole test, and an empty one
    // does not count.
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsRunning())
            if (const TJobThread::JobCall call = thread->CallCurrentJob(); call && call.get()->GetType() == kPostJobType)
                ++count;
    return count;
}

std::int32_t NetworkManager::globalDownloadsInProgress() const
{
    std::int32_t count = 0;
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsRunning() && thread->GlobalDownloadInProgress())
            ++count;
    return count;
}

std::int32_t NetworkManager::globalDownloadsInProgressForSet(HeaderMessageSet* set) const
{
    std::int32_t count = 0;
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsRunning() && thread->GlobalDownloadInProgressForSet(set))
            ++count;
    return count;
}

std::int32_t NetworkManager::busyServerCount(CAccountObject* account) const
{
    std::int32_t count = 0;
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsBusy() && thread->GetCurrentAccount() == account)
            ++count;
    return count;
}

// Each thread is counted at most once. Paused is tested first, so a thread both paused and active
// for the set counts as paused; one stopped for the set counts as neither.
void NetworkManager::numConnections(HeaderMessageSet* set, std::int32_t& active, std::int32_t& paused) const
{
    active = 0;
    paused = 0;
    for (TNNTPThread* thread : NewsAndUpdateThreads()) {
        if (thread->IsPausedFor(set))
            ++paused;
        else if (!thread->IsStoppedFor(set) && thread->IsActiveFor(set))
            ++active;
    }
}

// Groups the download modes into four counts; a thread in any other mode adds to none, so the sum
// can be less than the number of threads.
void NetworkManager::connectionTypes(std::int32_t& set, std::int32_t& setList, std::int32_t& headerList,
                                     std::int32_t& fileSetList) const
{
    set = setList = headerList = fileSetList = 0;
    for (TNNTPThread* thread : NewsThreads()) {
        switch (thread->GetDownloadJobFlag()) {
        case TDownloadJobBase::kModeMarked:
        case TDownloadJobBase::kModeSet: ++set; break;
        case TDownloadJobBase::kModeSetList: ++setList; break;
        case TDownloadJobBase::kModeSelection:
        case TDownloadJobBase::kModeArticle: ++headerList; break;
        case TDownloadJobBase::kModeFileSets: ++fileSetList; break;
        default: break;
        }
    }
}

// Splits what connectionTypes counts as set. The NZB test comes first, so a thread that passes
// both tests counts once, and one that passes neither is left out.
void NetworkManager::normalConnectionTypes(std::int32_t& normal, std::int32_t& normalNZB) const
{
    normal = normalNZB = 0;
    for (TNNTPThread* thread : NewsThreads()) {
        const std::int16_t mode = thread->GetDownloadJobFlag();
        if (mode != TDownloadJobBase::kModeMarked && mode != TDownloadJobBase::kModeSet)
            continue;
        if (thread->IsDownloadingNZB())
            ++normalNZB;
        else if (thread->IsDownloadingSub())
            ++normal;
    }
}

bool NetworkManager::headerIsQueued(HeaderMessageSet* set, CArticleHeader* header) const
{
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsRunning() && thread->HeaderIsQueuedInJob(set, header))
            return true;
    return false;
}

bool NetworkManager::messageSetIsQueued(HeaderMessageSet* set) const
{
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsRunning() && thread->MessageSetIsQueuedInJob(set))
            return true;
    return false;
}

bool NetworkManager::downloadSelectionsOnly(HeaderMessageSet* set) const
{
    // Keeps "no active thread" apart from "all active threads download selections": with none
    // active the answer is false, and a single active thread doing something else also makes it
    // false.
    bool anyActive = false;
    for (TNNTPThread* thread : NewsThreads()) {
        if (!thread->IsActiveFor(nullptr))
            continue;
        anyActive = true;
        if (!thread->DownloadSelections(set))
            return false;
    }
    return anyActive;
}

bool NetworkManager::postProcessingThreadIsBusy() const
{
    for (std::size_t i = 0; i < kPostProcessSlots; ++i)
        if (TSetWorkerThread* thread = fPostProcess[i].load(); thread && thread->IsBusy())
            return true;
    return false;
}

bool NetworkManager::postProcessingThreadIsBusyWithSet(HeaderMessageSet* set) const
{
    for (std::size_t i = 0; i < kPostProcessSlots; ++i)
        if (TSetWorkerThread* thread = fPostProcess[i].load();
            thread && thread->IsBusy() && thread->GetWorkingSet() == set)
            return true;
    return false;
}

bool NetworkManager::postProcessingThreadIsBusyWithFileSet(CFileSet* fileSet) const
{
    for (std::size_t i = 0; i < kPostProcessSlots; ++i)
        if (TSetWorkerThread* thread = fPostProcess[i].load();
            thread && thread->IsBusy() && thread->GetWorkingFileSet() == fileSet)
            return true;
    return false;
}

bool NetworkManager::backgroundThreadIsBusyWithSet(HeaderMessageSet* set) const
{
    // Looks only at the slots that getBackgroundThread and getBackgroundThreadForSet fill.
    for (std::size_t i = 0; i < kUsedBackgroundSlots; ++i)
        if (TSetWorkerThread* thread = fBackground[i].load();
            thread && thread->IsBusy() && thread->GetWorkingSet() == set)
            return true;
    return false;
}

// ---- Speeds ----

bool NetworkManager::getDownloadSpeed(std::int32_t& speed) const
{
    // Zeroed first, so the caller has a defined value when the answer is false. The rate is
    // global, and checking for a running download first keeps a leftover rate from being shown.
    speed = 0;
    if (downloadsInProgress() <= 0)
        return false;
    // Scales by 1024 and cuts off the fraction: a rate of 2.5 gives 2560.
    speed = std::int32_t(TConnection::GlobalGetDownloadRate() * 1024.0f);
    return true;
}

bool NetworkManager::getUploadSpeed(std::int32_t& speed) const
{
    speed = 0;
    if (uploadsInProgress() <= 0)
        return false;
    speed = std::int32_t(TConnection::GlobalGetUploadRate() * 1024.0f);
    return true;
}

// The sum of one speed question over the news threads and the update
// thread; 0 for a null object.
template <class Object>
static std::int32_t SumOfSpeeds(const std::vector<TNNTPThread*>& threads, Object* object,
                                std::int32_t (TNetworkThread::*speed)(Object*) const)
{
    if (!object)
        return 0;
    // The question is a pointer to a TNetworkThread member, so one loop serves sets, file sets and
    // articles. An object being fetched over several connections gets the total of their speeds.
    std::int32_t sum = 0;
    for (TNNTPThread* thread : threads)
        sum += (thread->*speed)(object);
    return sum;
}

std::int32_t NetworkManager::messageSetSpeed(HeaderMessageSet* set) const
{
    return SumOfSpeeds(NewsAndUpdateThreads(), set, &TNetworkThread::GetSetSpeed);
}

std::int32_t NetworkManager::fileSetSpeed(CFileSet* fileSet) const
{
    return SumOfSpeeds(NewsAndUpdateThreads(), fileSet, &TNetworkThread::GetFileSetSpeed);
}

std::int32_t NetworkManager::articleSpeed(CArticleHeader* header) const
{
    return SumOfSpeeds(NewsAndUpdateThreads(), header, &TNetworkThread::GetArticleSpeed);
}

// ---- Control ----

void NetworkManager::pauseAllConnections(HeaderMessageSet* set)
{
    // Idle news threads are skipped, while the update thread is told whether busy or not.
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsBusy())
            thread->PauseSet(set);
    if (TNNTPThread* update = fUpdateThread.load())
        update->PauseSet(set);
    // Only a null set means everything is paused; pausing one set leaves the global flag alone.
    if (!set)
        fGlobalPaused = true;
}

void NetworkManager::resumeAllConnections(HeaderMessageSet* set)
{
    // No busy test here, unlike in pausing: a thread that has become idle since it was paused must
    // be resumed too.
    for (TNNTPThread* thread : NewsAndUpdateThreads())
        thread->ResumeSet(set);
    if (!set) {
        fGlobalPaused = false;
        // The shared transfer counts are set to zero outright, so they end at 0 however many
        // transfers had been paused.
        SGlobalDownloadData::sPaused = 0;
        SGlobalUploadData::sPaused = 0;
    }
}

void NetworkManager::stopAllConnections()
{
    // Both flags are set before the first StopAll, so whoever reads them while the threads are
    // stopping already finds retries off. They stay so until the next scheduleNewsJob. Web,
    // post-processing and background threads are not stopped here.
    fRetryAllowed = false;
    fHasStoppedAll = true;
    for (TNNTPThread* thread : NewsThreads())
        thread->StopAll();
    if (TMailThread* mail = fMailThread.load())
        mail->StopAll();
    if (TNNTPThread* update = fUpdateThread.load())
        update->StopAll();
    // Stopping also ends a global pause; otherwise the flag would carry over to jobs scheduled
    // later.
    fGlobalPaused = false;
    SGlobalDownloadData::sPaused = 0;
    SGlobalUploadData::sPaused = 0;
}

void NetworkManager::stopUpdateConnection()
{
    if (TNNTPThread* update = fUpdateThread.load())
        update->StopAll();
}

// Reaches the update thread as well, which the article and file set versions below do not.
void NetworkManager::stopAllForMessageSet(HeaderMessageSet* set)
{
    for (TNNTPThread* thread : NewsAndUpdateThreads())
        thread->StopAllForSet(set);
}

void NetworkManager::stopAllForArticle(CArticleHeader* header)
{
    for (TNNTPThread* thread : NewsThreads())
        thread->StopAllForArticle(header);
}

void NetworkManager::stopAllForFileSet(CFileSet* fileSet)
{
    for (TNNTPThread* thread : NewsThreads())
        thread->StopAllForFileSet(fileSet);
}

// Runs action on the news threads (busy ones only when asked) for an
// article or collection, holding its set's download lock as the download
// work does; nothing for an object without a set.
template <class Object>
static void UnderSetLock(const std::vector<TNNTPThread*>& threads, Object* object, bool busyOnly,
                         void (TNetworkThread::*action)(Object*))
{
    HeaderMessageSet* set = object ? object->GetMessageSet() : nullptr;
    if (!set)
        return;
    // One lock spans the whole loop, so download work under the same lock sees the action applied
    // to none of the threads or to all of them, never to some.
    SetDownloadLock lock(set);
    for (TNNTPThread* thread : threads)
        if (!busyOnly || thread->IsBusy())
            (thread->*action)(object);
}

void NetworkManager::stopForArticle(CArticleHeader* header)
{
    UnderSetLock(NewsThreads(), header, true, &TNetworkThread::StopForArticle);
}

void NetworkManager::stopForFileSet(CFileSet* fileSet)
{
    UnderSetLock(NewsThreads(), fileSet, true, &TNetworkThread::StopForFileSet);
}

// Idle threads are told as well, whereas stopping reaches only busy ones.
void NetworkManager::resumeForArticle(CArticleHeader* header)
{
    UnderSetLock(NewsThreads(), header, false, &TNetworkThread::ResumeForArticle);
}

void NetworkManager::resumeForFileSet(CFileSet* fileSet)
{
    UnderSetLock(NewsThreads(), fileSet, false, &TNetworkThread::ResumeForFileSet);
}

void NetworkManager::resetDownloads(HeaderMessageSet* set)
{
    for (TNNTPThread* thread : NewsThreads())
        if (thread->IsRunning())
            thread->ResetDownload(set);
}

// Returns how many threads were reset. A numToReset of 0 or less means no limit. Only a
// ResetGlobal that returns true counts: with a limit of 2 and answers false, true, true, the third
// thread is still reached and the result is 2.
std::int32_t NetworkManager::resetGlobalDownloadsForSet(HeaderMessageSet* set, std::int32_t numToReset)
{
    std::int32_t done = 0;
    for (TNNTPThread* thread : NewsThreads()) {
        if (!thread->IsRunning() || !thread->GlobalDownloadInProgress())
            continue;
        if (thread->ResetGlobal(set))
            ++done;
        if (numToReset > 0 && done >= numToReset)
            break;
    }
    return done;
}

void NetworkManager::updateDownloadListForSet(HeaderMessageSet* set, bool clearDownloadList)
{
    if (!set)
        return;
    // Each job is called through a call that keeps it whole, also when it
    // ends on its thread meanwhile.
    std::vector<TNetworkThread::DownloadJobCall> running;
    // Points into a job that the last entry of running keeps whole, so it may be used as long as
    // that vector lives.
    TDownloadJobBase* everything = nullptr;
    for (TNNTPThread* thread : NewsThreads()) {
        if (!thread->IsRunning())
            continue;
        TNetworkThread::DownloadJobCall job = thread->GetDownloadJob();
        if (!job)
            continue;
        // Read before the move below, which leaves job empty.
        const bool all = thread->GetMessageSet() == set && job->DownloadsEverything();
        running.push_back(std::move(job));
        if (all) {
            everything = running.back().job;
            // A job that downloads everything in this set takes up the list alone, so the
            // remaining threads need not be looked at.
            break;
        }
    }
    // With no download job running, the list is neither cleared nor recounted.
    if (running.empty())
        return;
    NetworkServices& services = GetNetworkServices();
    // The order matters: clearing comes before the jobs take up the list, as it would otherwise
    // wipe what they had done, and the recount comes last to take in the result.
    if (clearDownloadList)
        services.ClearDownloadList(set);
    if (everything)
        everything->TakeUpDownloadList(set);
    else
        for (const TNetworkThread::DownloadJobCall& job : running)
            job->TakeUpDownloadList(set);
    services.RecountDownloadList(set);
}

void NetworkManager::messageSetGoingAway(HeaderMessageSet* set)
{
    for (TNNTPThread* thread : NewsAndUpdateThreads())
        thread->MessageSetGoingAway(set);
}

// Tells two holders: the thread itself, whatever its state, and the download job of a busy thread,
// reached through a call that keeps the job whole meanwhile.
void NetworkManager::articleTrackerGoingAway(HeaderProgressTracker* tracker)
{
    for (TNNTPThread* thread : NewsThreads()) {
        thread->TrackerGoingAway(tracker);
        if (thread->IsBusy())
            if (const TNetworkThread::DownloadJobCall job = thread->GetDownloadJob())
                job->ArticleTrackerGoingAway(tracker);
    }
}

void NetworkManager::fileSetTrackerGoingAway(HeaderProgressTracker* tracker)
{
    for (TNNTPThread* thread : NewsThreads()) {
        thread->TrackerGoingAway(tracker);
        if (thread->IsBusy())
            if (const TNetworkThread::DownloadJobCall job = thread->GetDownloadJob())
                job->FileSetTrackerGoingAway(tracker);
    }
}

void NetworkManager::updateThreadsForAccount(CAccountObject* account)
{
    for (TNNTPThread* thread : NewsAndUpdateThreads())
        thread->AccountChanged(account);
}

// Asks mail, update, news and post-processing threads in that order; web and background threads
// are not asked.
void NetworkManager::updateProgress()
{
    if (TMailThread* mail = fMailThread.load())
        mail->UpdateProgress();
    if (TNNTPThread* update = fUpdateThread.load())
        update->UpdateProgress();
    for (TNNTPThread* thread : NewsThreads())
        thread->UpdateProgress();
    for (std::size_t i = 0; i < kPostProcessSlots; ++i)
        if (TSetWorkerThread* thread = fPostProcess[i].load())
            thread->UpdateProgress();
}

// ---- Waiting and quitting ----

void NetworkManager::waitForUpdateThreadToFinish()
{
    TNNTPThread* update = fUpdateThread.load();
    if (!update)
        return;
    fWaitingOnThreads = true;
    // Limits the wait: the function returns after about kWaitLimitMs even if the thread is still
    // ending, and it does not report which of the two happened.
    const std::int64_t deadline = network::NowMilliseconds() + kWaitLimitMs;
    while (update->StillBeingKilled() && network::NowMilliseconds() < deadline)
        std::this_thread::sleep_for(kPollInterval);
    fWaitingOnThreads = false;
}

void NetworkManager::waitForThreadsToFinish(HeaderMessageSet* set, bool updateWindow)
{
    fWaitingOnThreads = true;
    // One deadline for all threads together. If the first uses up the whole time, the others are
    // looked at without sleeping, so the total stays near kWaitLimitMs however many there are.
    const std::int64_t deadline = network::NowMilliseconds() + kWaitLimitMs;
    for (TNNTPThread* thread : NewsAndUpdateThreads()) {
        // The set is checked again on each turn, so the wait for a thread also ends when it moves
        // on to another set. A null set waits for any work.
        while (thread->StillBeingKilled() && (!set || thread->GetMessageSet() == set) &&
               network::NowMilliseconds() < deadline)
            std::this_thread::sleep_for(kPollInterval);
    }
    fWaitingOnThreads = false;
    if (updateWindow)
        GetNetworkServices().EstablishProgress();
}

// First half of ending a thread: stop its jobs, abort what it is doing now, and ask it to end
// without waiting. A null pointer is accepted, since a slot may be empty.
void NetworkManager::AskToEnd(TJobThread* thread)
{
    if (!thread)
        return;
    try {
        thread->StopAll();
    } catch (...) {
        // Quitting: the thread is asked to end all the same.
    }
    thread->AbortCurrentOperation();
    thread->StopThread(std::chrono::milliseconds(0));   // asks and wakes; the wait comes later
}

// Second half: waits for as long as the thread takes, because deleting it while it still runs
// would pull its object away from under it.
void NetworkManager::EndAndDestroy(TJobThread* thread)
{
    if (!thread)
        return;
    // Each wait ends with another abort: an operation begun after the last
    // one (a reply waited for while the thread unwinds, a read retried)
    // is ended the same way, so the thread cannot hold the quit forever.
    const std::chrono::milliseconds wait = std::max(fQuitTimeLimit, kLeastAbortInterval);
    while (!thread->StopThread(wait))
        thread->AbortCurrentOperation();
    delete thread;
}

// Three threads that each need two seconds to end take about two seconds in all, not six. Null
// entries pass through, as both steps ignore them.
void NetworkManager::EndGroup(const std::vector<TJobThread*>& threads)
{
    // All of a group are asked first, so that they end side by side; then
    // each is waited for and deleted.
    for (TJobThread* thread : threads)
        AskToEnd(thread);
    for (TJobThread* thread : threads)
        EndAndDestroy(thread);
}

void NetworkManager::safeDestroyThreads()
{
    // Emptying the slot makes this function the sole owner of the thread. The lock is held just
    // for the exchange: a thread may call threadDeleted or one of its siblings while ending, and
    // would block if the lock were kept during the wait.
    auto take = [this](auto& slot) -> TJobThread* {
        SMutexLock lock(fSlotsLock);
        return slot.exchange(nullptr);
    };
    // Gathers a whole array first, so that EndGroup can ask its threads to end together. Empty
    // slots are skipped, which also makes a second call of safeDestroyThreads do nothing.
    auto takeAll = [&](auto& slots, std::size_t count) {
        std::vector<TJobThread*> threads;
        for (std::size_t i = 0; i < count; ++i)
            if (TJobThread* thread = take(slots[i]))
                threads.push_back(thread);
        return threads;
    };
    // One group after another, each ended before the next: the later
    // groups' work (post-processing, set loads) may use what an earlier
    // group's work changes, and nothing runs on under what the quit
    // closes after this.
    EndGroup({take(fMailThread)});
    EndGroup({take(fHTTPThread)});
    EndGroup({take(fUpdateThread)});
    EndGroup(takeAll(fPostProcess, kPostProcessSlots));
    // Covers all the background slots, not just the ones that getBackgroundThread fills.
    EndGroup(takeAll(fBackground, kBackgroundSlots));
    EndGroup(takeAll(fNews, kNewsSlots));
    // A download that ended while the news threads were being ended may
    // have started post-processing or a background load on a new thread in
    // a slot already emptied: those are ended too, until no slot holds one.
    for (;;) {
        std::vector<TJobThread*> late = takeAll(fPostProcess, kPostProcessSlots);
        std::vector<TJobThread*> background = takeAll(fBackground, kBackgroundSlots);
        late.insert(late.end(), background.begin(), background.end());
        // Ends on the first round that finds both arrays empty. If one late post-processing thread
        // turns up, the first round ends it and the second confirms that it started nothing
        // further.
        if (late.empty())
            break;
        EndGroup(late);
    }
}

}  // namespace varn
