// Base of every worker thread: runs the virtual Run on a new POSIX thread
// and knows which thread is the main (interface) thread.
//
// Stopping is cooperative.  Stop raises a stop request, calls WakeForStop so
// that a derived thread can wake whatever it waits on and abort the operation
// in progress, and then waits, up to a time limit, for Run to return.  Run
// polls StopRequested at its safe points.  A thread is never cancelled
// asynchronously, so it cannot die in the middle of a critical section.
//
// The object must outlive its thread.  A derived class whose Run uses the
// derived part of the object calls Stop in its own destructor: by the time
// ~TThread runs, WakeForStop no longer reaches the derived class, and
// ~TThread can only wait for Run to notice the request on its own.
#pragma once

#include "foundation/TMutex.h"

#include <pthread.h>

#include <atomic>
#include <chrono>

namespace varn {

class TThread {
public:
    // How long Stop waits for Run to return unless told otherwise.
    static constexpr std::chrono::milliseconds kStopTimeLimit{10000};

    TThread() = default;
    // Stops the thread and waits until it has ended, beyond the time limit
    // if need be: a running thread's object is never destroyed.
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Run on a new thread.  Does nothing while the thread runs; a
    // failed start leaves the object not running.
    void Start();

    // Ends the thread.  From another thread: requests the stop, wakes the
    // thread (WakeForStop) and waits up to limit for Run to return; answers
    // whether the thread has ended (true also when nothing was running).
    // Called by the thread on itself: does not return; the thread unwinds
    // (destructors run, guards release their locks) and ends.  A catch-all
    // handler inside Run must let TThread::Exit pass (rethrow it).
    bool Stop(std::chrono::milliseconds limit = kStopTimeLimit);

    // The POSIX handle of the running thread; a zero handle when not running.
    pthread_t GetThreadID() const;
    bool IsRunning() const { return fRunning.load(); }
    // True once Stop has been asked; Run returns soon after seeing it.
    bool StopRequested() const { return fStopRequested.load(); }

    // Records the calling thread as the main thread (once, at start-up).
    static void SetMainThread();
    // True when the calling thread is the recorded main thread; false on
    // every thread until SetMainThread has been called.
    static bool InMainThread();

    // What a self-Stop throws to unwind its thread.
    struct Exit {};

protected:
    // The body of the thread.
    virtual void Run() = 0;
    // Called by Stop from another thread while Run may still be running:
    // wake every wait of the thread and abort its current operation.  The
    // thread may be anywhere in Run, so the override must be thread-safe.
    virtual void WakeForStop() {}

private:
    static void* Entry(void* self);
    bool Reap(std::chrono::milliseconds limit);

    TMutex fControl{kLockRankJobThreadControl};                   // serialises Start and Stop
    pthread_t fThread{};                // valid while fJoinable
    std::atomic<pthread_t> fThreadID{}; // fThread, published for GetThreadID
    bool fJoinable = false;             // a thread was started and not joined
    std::atomic<bool> fRunning{false};  // Run has not returned yet
    std::atomic<bool> fStopRequested{false};
};

}  // namespace varn
