#include "foundation/TThread.h"


#include "platform/MainThreadQueue.h"

#include <cxxabi.h>

#include <cassert>
#include <cerrno>
#include <thread>
#include <ctime>

namespace varn {

namespace {

// The TThread whose Run the calling thread executes, if any.
thread_local TThread* tCurrent = nullptr;
// Set when that object was destroyed from inside its own Run.
thread_local bool tCurrentDestroyed = false;

}  // namespace

TThread::~TThread()
{
    if (tCurrent == this) {
        // Deleted from inside its own Run: nobody can wait for the thread,
        // so it ends on its own and must not touch the object any more.
        assert(!"TThread destroyed by its own thread");
        tCurrentDestroyed = true;
        pthread_detach(pthread_self());
        return;
    }
    if (!Stop())
        Reap(std::chrono::milliseconds::max());
}

void TThread::Start()
{
    SMutexLock lock(fControl);
    if (fRunning.load())
        return;
    if (fJoinable)
        Reap(std::chrono::milliseconds::max());   // the last run has ended
    fStopRequested = false;
    fThreadID = pthread_t{};
    fRunning = true;
    if (pthread_create(&fThread, nullptr, &TThread::Entry, this) != 0) {
        fRunning = false;
        return;
    }
    fThreadID = fThread;
    fJoinable = true;
}

bool TThread::Stop(std::chrono::milliseconds limit)
{
    if (tCurrent == this) {
        fStopRequested = true;
        throw Exit{};
    }
    SMutexLock lock(fControl);
    if (!fJoinable)
        return true;
    fStopRequested = true;
    if (fRunning.load())
        WakeForStop();
    return Reap(limit);
}

namespace {

// ThreadSanitizer does not intercept pthread_clockjoin_np: it would never
// see the thread joined, take its last writes for races with the joiner,
// and stop at the next thread that gets the same id.  Under it a timed join
// waits for the end mark with the time limit and then joins plainly; the
// end mark (fRunning) is set as the thread's last step.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPlainTimedJoin = true;
#else
constexpr bool kPlainTimedJoin = false;
#endif

}  // namespace

bool TThread::Reap(std::chrono::milliseconds limit)
{
    int result;
    if (limit == std::chrono::milliseconds::max()) {
        result = pthread_join(fThread, nullptr);
    } else if (kPlainTimedJoin) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (fRunning.load()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        result = pthread_join(fThread, nullptr);
    } else {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        const auto ms = limit.count() < 0 ? 0 : limit.count();
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += (ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        result = pthread_clockjoin_np(fThread, nullptr, CLOCK_MONOTONIC, &deadline);
    }
    if (result == ETIMEDOUT)
        return false;
    fJoinable = false;
    return true;
}

pthread_t TThread::GetThreadID() const
{
    // Zero for the moment between the start and the handle's publication,
    // and as soon as Run has returned.
    const pthread_t id = fThreadID.load();
    return fRunning.load() ? id : pthread_t{};
}

// glibc's forced unwind (pthread_exit) carries no exception object, which
// the undefined-behaviour sanitizer mistakes for a null reference when the
// handler below names its type.
__attribute__((no_sanitize("undefined"))) void* TThread::Entry(void* arg)
{
    auto* self = static_cast<TThread*>(arg);
    tCurrent = self;
    tCurrentDestroyed = false;

    // Marks the end however Run leaves: return, exception or forced unwind.
    struct EndMark {
        TThread* self;
        ~EndMark()
        {
            if (!tCurrentDestroyed)
                self->fRunning = false;
            tCurrent = nullptr;
        }
    } end{self};

    try {
        self->Run();
    } catch (const Exit&) {
        // Stop called on itself.
    } catch (abi::__forced_unwind&) {
        throw;   // pthread_exit from inside Run must finish unwinding
    } catch (...) {
        // Nothing outside Run could handle it; the thread simply ends.
    }
    return nullptr;
}

// The main-thread queue keeps the one record of the main thread, so that
// threads and main-thread posting always agree on it.
void TThread::SetMainThread()
{
    platform::MainThreadQueue::SetMainThread();
}

bool TThread::InMainThread()
{
    return platform::MainThreadQueue::InMainThread();
}

}  // namespace varn
