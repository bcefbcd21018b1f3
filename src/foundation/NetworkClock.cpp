/*
 * Answers the time to the network code from the system's clocks or from replacements held in
 * shared slots. A reader asks Current for its slot and calls the replacement if there is one,
 * otherwise the system's clock. UseNetworkClocks swaps the whole set under one mutex and returns
 * the earlier one, which ScopedNetworkClocks keeps and puts back when it is destroyed.
 */
#include "foundation/NetworkClock.h"

#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"
#include "platform/MainLoopTimer.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace varn::network {

namespace {

// The replacements are read on every call from any thread; a shared_ptr
// swapped under a small mutex keeps a clock alive while it is being called.
TMutex gClockMutex;
std::shared_ptr<MillisecondClock> gMilliseconds;
std::shared_ptr<MillisecondClock> gTicks;
std::shared_ptr<WallClock> gWall;
// Lets the readers skip the mutex while no clock is replaced.
std::atomic<bool> gReplaced{false};
std::atomic<platform::MainLoopTimers*> gTimers{nullptr};

template <class T>
std::shared_ptr<T> Current(const std::shared_ptr<T>& slot)
{
    if (!gReplaced.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard lock(gClockMutex);
    return slot;
}

template <class T>
std::shared_ptr<T> Made(T clock)
{
    // An empty function becomes a null slot, which is how the readers know to use the system's
    // clock.
    return clock ? std::make_shared<T>(std::move(clock)) : nullptr;
}

template <class T>
T Unmade(const std::shared_ptr<T>& slot)
{
    return slot ? *slot : T();
}

}  // namespace

platform::MainLoopTimers& NetworkTimers()
{
    platform::MainLoopTimers* timers = gTimers.load(std::memory_order_acquire);
    return timers != nullptr ? *timers : platform::MainLoopTimers::Shared();
}

std::int64_t NowMilliseconds()
{
    if (auto clock = Current(gMilliseconds))
        return (*clock)();
    return GetCurrentDate_ms();
}

std::int64_t NowTicks()
{
    if (auto clock = Current(gTicks))
        return (*clock)();
    using namespace std::chrono;
    const auto since = steady_clock::now().time_since_epoch();
    // Multiplying before dividing keeps the fractions of a second: 1.5 seconds is 1500000 * 60 /
    // 1000000 = 90 ticks.
    return duration_cast<microseconds>(since).count() * kTicksPerSecond / 1000000;
}

std::time_t NowWallClock()
{
    if (auto clock = Current(gWall))
        return (*clock)();
    return std::time(nullptr);
}

NetworkClocks CurrentNetworkClocks()
{
    std::lock_guard lock(gClockMutex);
    return NetworkClocks{Unmade(gMilliseconds), Unmade(gTicks), Unmade(gWall), gTimers.load()};
}

NetworkClocks UseNetworkClocks(NetworkClocks clocks)
{
    // The allocations come before the lock and the first change, so if one throws, the clocks in
    // use stay as they were.
    auto milliseconds = Made(std::move(clocks.milliseconds));
    auto ticks = Made(std::move(clocks.ticks));
    auto wall = Made(std::move(clocks.wall));
    NetworkClocks previous;
    {
        std::lock_guard lock(gClockMutex);
        previous = NetworkClocks{Unmade(gMilliseconds), Unmade(gTicks), Unmade(gWall), gTimers.load()};
        gTimers.store(clocks.timers, std::memory_order_release);
        gMilliseconds = std::move(milliseconds);
        gTicks = std::move(ticks);
        gWall = std::move(wall);
        // The timers are not counted here, as NetworkTimers reads gTimers directly.
        gReplaced.store(gMilliseconds || gTicks || gWall, std::memory_order_release);
    }
    return previous;
}

ScopedNetworkClocks::ScopedNetworkClocks(NetworkClocks replacements) : fPrevious(CurrentNetworkClocks())
{
    // Starting from the clocks in use keeps those that are not replaced, so nested scopes add up;
    // they must end in reverse order.
    NetworkClocks clocks = fPrevious;
    if (replacements.milliseconds)
        clocks.milliseconds = std::move(replacements.milliseconds);
    if (replacements.ticks)
        clocks.ticks = std::move(replacements.ticks);
    if (replacements.wall)
        clocks.wall = std::move(replacements.wall);
    if (replacements.timers != nullptr)
        clocks.timers = replacements.timers;
    UseNetworkClocks(std::move(clocks));
}

ScopedNetworkClocks::~ScopedNetworkClocks()
{
    UseNetworkClocks(std::move(fPrevious));
}

}  // namespace varn::network
