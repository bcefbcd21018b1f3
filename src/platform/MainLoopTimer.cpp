/*
 * Keeps one-shot timers in a map ordered by due time, beside an index from ID to due time for
 * cancelling. Both change together under one mutex, and a timer leaves both before its closure
 * runs. The clock, the wake-up callback and the closures run with the mutex released, so they may
 * call back into the timers. The firing ID and thread let Cancel wait for a closure that is under
 * way elsewhere.
 */
#include "platform/MainLoopTimer.h"

namespace varn::platform {

MainLoopTimers& MainLoopTimers::Shared()
{
    static MainLoopTimers timers;
    return timers;
}

MainLoopTimers::TimePoint MainLoopTimers::Now() const
{
    NowFunction now;
    {
        std::lock_guard lock(fMutex);
        now = fNow;
    }
    return now ? now() : Clock::now();
}

void MainLoopTimers::SetClock(NowFunction now)
{
    std::lock_guard lock(fMutex);
    fNow = std::move(now);
}

void MainLoopTimers::SetWakeUp(std::function<void()> wakeUp)
{
    std::lock_guard lock(fMutex);
    fWakeUp = std::move(wakeUp);
}

MainLoopTimers::TimerID MainLoopTimers::Schedule(std::chrono::milliseconds delay, Task fn)
{
    if (!fn)
        return 0;
    // Read before locking, because Now takes the same mutex, which is not recursive.
    const TimePoint due = Now() + delay;
    std::function<void()> wakeUp;
    TimerID id;
    {
        std::lock_guard lock(fMutex);
        id = fNextID++;
        // Equal due times keep their order of insertion, so such timers fire in the order they
        // were added, and a tie with the front sends no wake-up.
        auto it = fTimers.emplace(due, Timer{id, std::move(fn)});
        fDueByID.emplace(id, due);
        if (it == fTimers.begin())
            wakeUp = fWakeUp;
    }
    if (wakeUp)
        wakeUp();
    return id;
}

bool MainLoopTimers::Cancel(TimerID id)
{
    if (id == 0)
        return false;
    std::unique_lock lock(fMutex);
    auto found = fDueByID.find(id);
    if (found != fDueByID.end()) {
        auto range = fTimers.equal_range(found->second);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.id == id) {
                fTimers.erase(it);
                break;
            }
        }
        fDueByID.erase(found);
        return true;
    }
    // Waiting on the firing thread would never end, as the ID is cleared only after the closure
    // returns.
    if (fFiringID == id && fFiringThread != std::this_thread::get_id())
        fFired.wait(lock, [&] { return fFiringID != id; });
    return false;
}

bool MainLoopTimers::IsScheduled(TimerID id) const
{
    std::lock_guard lock(fMutex);
    return fDueByID.count(id) != 0;
}

std::size_t MainLoopTimers::PendingCount() const
{
    std::lock_guard lock(fMutex);
    return fTimers.size();
}

std::optional<MainLoopTimers::TimePoint> MainLoopTimers::NextDue() const
{
    std::lock_guard lock(fMutex);
    if (fTimers.empty())
        return std::nullopt;
    return fTimers.begin()->first;
}

std::size_t MainLoopTimers::FireDue()
{
    std::size_t ran = 0;
    const TimePoint now = Now();
    TimerID firstLater;
    {
        std::lock_guard lock(fMutex);
        firstLater = fNextID;
    }
    for (;;) {
        Task fn;
        {
            std::lock_guard lock(fMutex);
            auto it = fTimers.begin();
            // If fNextID was 5 at the start, a timer 5 that a closure adds is passed over even if
            // already due, which keeps a self-renewing timer from holding the loop.
            while (it != fTimers.end() && it->first <= now && it->second.id >= firstLater)
                ++it;
            if (it == fTimers.end() || it->first > now)
                break;
            fn = std::move(it->second.fn);
            fFiringID = it->second.id;
            fFiringThread = std::this_thread::get_id();
            fDueByID.erase(it->second.id);
            fTimers.erase(it);
        }
        // A destructor clears the firing mark, so waiters in Cancel wake even when the closure
        // throws.
        struct EndFiring {
            MainLoopTimers& timers;
            ~EndFiring()
            {
                {
                    std::lock_guard lock(timers.fMutex);
                    timers.fFiringID = 0;
                    timers.fFiringThread = {};
                }
                timers.fFired.notify_all();
            }
        } endFiring{*this};
        ++ran;
        fn();
    }
    return ran;
}

}  // namespace varn::platform
