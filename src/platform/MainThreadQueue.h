// Work handed to the main (interface) thread.  Any thread posts closures;
// the main thread runs them when its event loop drains the queue (Qt's event
// loop in the program, a plain loop in engine tests).  Closures posted by one
// thread run in the order in which it posted them.
//
// The queue also records which thread is the main thread: the program calls
// SetMainThread once at start-up, on that thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace varn::platform {

class MainThreadQueue {
public:
    using Task = std::function<void()>;
    // What a budgeted drain reads the time from: the steady clock, or a
    // clock of the caller's (tests advance one by hand).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    MainThreadQueue() = default;
    explicit MainThreadQueue(Clock clock) : fClock(std::move(clock)) {}
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // The program's queue.
    static MainThreadQueue& Shared();

    // Records the calling thread as the main thread.
    static void SetMainThread();
    // True on the recorded main thread; false everywhere before
    // SetMainThread was called.
    static bool InMainThread();

    // Queues fn and returns at once; an empty fn is ignored.
    void Post(Task fn);
    // Runs fn on the main thread and returns once it has run: at once when
    // called there, otherwise queued and waited for.  What fn throws passes
    // on to the caller.  The caller must hold no lock the main thread may
    // wait for.
    void PostAndWait(Task fn);

    // Runs, on the calling thread, the closures queued when the call began
    // (not those they post themselves) and returns how many ran.  When a
    // closure throws, the ones not yet run stay queued, in order, and the
    // exception passes on.
    std::size_t RunPending();
    // The same, but stops once budget has passed since the call began: a
    // slice may overrun the budget by the one closure running when it
    // ends.  The rest stay queued, in order.
    std::size_t RunPending(std::chrono::steady_clock::duration budget);

    // Waits until something is queued or the timeout passes, then runs what
    // is queued; returns how many ran.  For loops without an event loop.
    std::size_t WaitAndRunPending(std::chrono::milliseconds timeout);

    // Runs fn on the main thread and waits for it, like PostAndWait, but
    // answers whether it ran: false, without running fn, once quitting has
    // begun (and for a wait already blocked when it begins), because the
    // main loop may never drain again.  What fn throws passes on.
    bool RunAndWait(Task fn);
    // Quitting has begun: later RunAndWait calls answer false at once and
    // blocked ones are released with false; their closures will not run.
    void BeginQuitting();
    bool QuittingBegan() const;
    // For a main loop that starts again (tests): RunAndWait waits again.
    void EndQuitting();

    // The number of closures waiting.
    std::size_t PendingCount() const;
    // Throws away the closures waiting, without running them, and answers
    // how many there were.  For the end of a program run: what it left
    // queued belongs to objects that are gone, and a later run in the same
    // process must not run it.  Waits still blocked are released with false.
    std::size_t DropPending();

    // Called (on the posting thread, outside the queue's lock) after each
    // Post, so that an event loop can schedule a drain.  Set it before any
    // other thread posts.
    void SetWakeUp(std::function<void()> wakeUp);

private:
    struct Wait;

    std::chrono::steady_clock::time_point Now() const;

    Clock fClock;  // empty: the steady clock
    mutable std::mutex fMutex;
    std::condition_variable fPosted;
    std::deque<Task> fTasks;
    std::function<void()> fWakeUp;
    bool fQuitting = false;
    std::vector<std::shared_ptr<Wait>> fWaits;  // RunAndWait calls blocked now
};

// RunAndWait on the program's queue.
bool RunAndWait(MainThreadQueue::Task fn);

}  // namespace varn::platform
