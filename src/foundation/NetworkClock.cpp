#include "foundation/NetworkClock.h"

#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"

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
std::atomic<bool> gReplaced{false};

template <class T>
std::shared_ptr<T> Current(const std::shared_ptr<T>& slot)
{
    if (!gReplaced.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard lock(gClockMutex);
    return slot;
}

template <class T>
void Replace(std::shared_ptr<T>& slot, T clock)
{
    std::lock_guard lock(gClockMutex);
    slot = clock ? std::make_shared<T>(std::move(clock)) : nullptr;
    gReplaced.store(gMilliseconds || gTicks || gWall, std::memory_order_release);
}

}  // namespace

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
    return duration_cast<microseconds>(since).count() * kTicksPerSecond / 1000000;
}

std::time_t NowWallClock()
{
    if (auto clock = Current(gWall))
        return (*clock)();
    return std::time(nullptr);
}

void SetMillisecondClock(MillisecondClock clock)
{
    Replace(gMilliseconds, std::move(clock));
}

void SetTickClock(MillisecondClock ticks)
{
    Replace(gTicks, std::move(ticks));
}

void SetWallClock(WallClock clock)
{
    Replace(gWall, std::move(clock));
}

}  // namespace varn::network
