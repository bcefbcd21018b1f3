/*
 * Passes closures from any thread to the main thread through a queue guarded by one mutex.
 * Draining takes closures out under the lock and runs them outside it, so they may post more. A
 * blocking call shares a Wait record with its queued closure and with the quit code; whichever
 * moves the state first decides whether the closure runs or the caller is released. No code here
 * holds the queue's mutex and a record's mutex together.
 */
#include "platform/MainThreadQueue.h"

#include <exception>
#include <memory>

#include <atomic>
#include <iterator>
#include <thread>

namespace varn::platform {

namespace {

std::atomic<std::thread::id> gMainThread{};

}  // namespace

MainThreadQueue& MainThreadQueue::Shared()
{
    static MainThreadQueue queue;
    return queue;
}

void MainThreadQueue::SetMainThread()
{
    gMainThread.store(std::this_thread::get_id());
}

bool MainThreadQueue::InMainThread()
{
    // A default id belongs to no thread, so this is false until recorded.
    return gMainThread.load() == std::this_thread::get_id();
}

// From another thread once quitting has begun, this returns without running
// fn, like RunAndWait: the main loop may never drain again.
void MainThreadQueue::PostAndWait(Task fn)
{
    if (!fn)
        return;
    if (InMainThread()) {
        fn();
        return;
    }
    (void)RunAndWait(std::move(fn));
}

void MainThreadQueue::Post(Task fn)
{
    if (!fn)
        return;
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(fMutex);
        fTasks.push_back(std::move(fn));
        // Copied under the lock and called after it, so the callback may use the queue itself.
        wakeUp = fWakeUp;
    }
    fPosted.notify_all();
    if (wakeUp)
        wakeUp();
}

std::size_t MainThreadQueue::RunPending()
{
    std::deque<Task> batch;
    {
        std::lock_guard lock(fMutex);
        batch.swap(fTasks);
    }
    std::size_t ran = 0;
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            // Put the rest back in front of anything posted meanwhile.
            std::lock_guard lock(fMutex);
            // With A, B, C taken, B throwing and D posted meanwhile, the queue becomes C, D.
            fTasks.insert(fTasks.begin(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
            throw;
        }
        ++ran;
    }
    return ran;
}

std::chrono::steady_clock::time_point MainThreadQueue::Now() const
{
    return fClock ? fClock() : std::chrono::steady_clock::now();
}

std::size_t MainThreadQueue::RunPending(std::chrono::steady_clock::duration budget)
{
    const auto start = Now();
    std::size_t limit;
    {
        std::lock_guard lock(fMutex);
        limit = fTasks.size();
    }
    // One closure at a time, so that what is left stays queued in order
    // (also when a closure throws) and other threads can post meanwhile.
    std::size_t ran = 0;
    while (ran < limit) {
        Task task;
        {
            std::lock_guard lock(fMutex);
            // A closure may itself have emptied the queue, through DropPending or a nested drain.
            if (fTasks.empty())
                break;
            task = std::move(fTasks.front());
            fTasks.pop_front();
        }
        ++ran;
        task();
        // Checked after the closure, so even a zero budget runs one when any is queued.
        if (Now() - start >= budget)
            break;
    }
    return ran;
}

// The state goes from queued to running to done, or from queued to abandoned; a running closure
// cannot be abandoned.
struct MainThreadQueue::Wait {
    enum class State { kQueued, kRunning, kDone, kAbandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::kQueued;
    std::exception_ptr failure;
};

bool MainThreadQueue::RunAndWait(Task fn)
{
    if (!fn)
        return false;
    // Shared ownership, because a released caller returns while its closure may still be queued.
    auto wait = std::make_shared<Wait>();
    {
        std::lock_guard lock(fMutex);
        // The flag is tested and the wait registered under one lock, so BeginQuitting either turns
        // this call away or finds its wait in the list.
        if (fQuitting)
            return false;
        if (!InMainThread())
            fWaits.push_back(wait);
    }
    // Queuing here would block the very thread that has to drain. Once quitting has begun this
    // point is not reached, whereas PostAndWait still runs fn on the main thread.
    if (InMainThread()) {
        fn();
        return true;
    }
    Post([fn = std::move(fn), wait]() {
        {
            std::lock_guard lock(wait->mutex);
            if (wait->state != Wait::State::kQueued)
                return;   // the waiter was released by the quit
            // From here the caller stays blocked until fn ends, so fn may refer to the caller's
            // locals.
            wait->state = Wait::State::kRunning;
        }
        std::exception_ptr failure;
        try {
            fn();
        } catch (...) {
            // Kept for the caller to rethrow; escaping here would leave it blocked and break off
            // the drain.
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(wait->mutex);
            wait->failure = failure;
            wait->state = Wait::State::kDone;
        }
        wait->changed.notify_all();
    });
    bool ran;
    {
        std::unique_lock lock(wait->mutex);
        wait->changed.wait(lock, [&wait] {
            return wait->state == Wait::State::kDone || wait->state == Wait::State::kAbandoned;
        });
        ran = wait->state == Wait::State::kDone;
    }
    {
        std::lock_guard lock(fMutex);
        std::erase(fWaits, wait);
    }
    if (wait->failure)
        std::rethrow_exception(wait->failure);
    return ran;
}

void MainThreadQueue::BeginQuitting()
{
    std::vector<std::shared_ptr<Wait>> waits;
    {
        std::lock_guard lock(fMutex);
        fQuitting = true;
        // The queued closures stay; those of abandoned waits return at their state check when
        // drained.
        waits = fWaits;
    }
    for (const auto& wait : waits) {
        {
            std::lock_guard lock(wait->mutex);
            // A closure already running finishes and answers true.
            if (wait->state == Wait::State::kQueued)
                wait->state = Wait::State::kAbandoned;
        }
        wait->changed.notify_all();
    }
}

std::size_t MainThreadQueue::DropPending()
{
    std::deque<Task> dropped;
    std::vector<std::shared_ptr<Wait>> waits;
    {
        std::lock_guard lock(fMutex);
        dropped.swap(fTasks);
        // The dropped closures can no longer signal, so their waits must be released. A wait
        // registered but not yet posted is released too; its closure, queued later, then does
        // nothing.
        waits = fWaits;
    }
    for (const auto& wait : waits) {
        {
            std::lock_guard lock(wait->mutex);
            if (wait->state == Wait::State::kQueued)
                wait->state = Wait::State::kAbandoned;
        }
        wait->changed.notify_all();
    }
    // The closures are destroyed here, outside the queue's lock: what they
    // hold may post again as it goes.
    const std::size_t count = dropped.size();
    dropped.clear();
    return count;
}

bool MainThreadQueue::QuittingBegan() const
{
    std::lock_guard lock(fMutex);
    return fQuitting;
}

void MainThreadQueue::EndQuitting()
{
    std::lock_guard lock(fMutex);
    fQuitting = false;
}

bool RunAndWait(MainThreadQueue::Task fn)
{
    return MainThreadQueue::Shared().RunAndWait(std::move(fn));
}

std::size_t MainThreadQueue::WaitAndRunPending(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(fMutex);
        // The test comes before the first sleep, so closures already queued run without waiting.
        fPosted.wait_for(lock, timeout, [this] { return !fTasks.empty(); });
    }
    return RunPending();
}

std::size_t MainThreadQueue::PendingCount() const
{
    std::lock_guard lock(fMutex);
    return fTasks.size();
}

void MainThreadQueue::SetWakeUp(std::function<void()> wakeUp)
{
    std::lock_guard lock(fMutex);
    fWakeUp = std::move(wakeUp);
}

}  // namespace varn::platform
