/*
 * Sleeps in a single poll over an eventfd and the watched descriptors, then runs the readable
 * handlers, the posted closures and the due timers, in that order, on the thread that called Run.
 * The queue, the timers and Quit end the poll early by writing to the eventfd through Wake.
 */
#include "app/engine/EventLoop.h"

#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace varn {

EventLoop::EventLoop(platform::MainThreadQueue& queue, platform::MainLoopTimers& timers)
    : fQueue(queue), fTimers(timers), fWakeDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    fQueue.SetWakeUp([this] { Wake(); });
    fTimers.SetWakeUp([this] { Wake(); });
}

EventLoop::~EventLoop()
{
    // The installed closures capture this, so they are taken back before the descriptor is closed
    // and the object goes.
    fQueue.SetWakeUp(nullptr);
    fTimers.SetWakeUp(nullptr);
    if (fWakeDescriptor >= 0)
        ::close(fWakeDescriptor);
}

void EventLoop::Wake()
{
    const std::uint64_t one = 1;
    if (fWakeDescriptor >= 0)
        (void)!::write(fWakeDescriptor, &one, sizeof one);
}

void EventLoop::Watch(int fd, std::function<void()> onReadable)
{
    if (fd >= 0 && onReadable)
        fWatched[fd] = std::move(onReadable);
}

void EventLoop::Unwatch(int fd)
{
    fWatched.erase(fd);
}

void EventLoop::Quit()
{
    // The flag is set before the wake, so the woken loop finds it instead of polling for another
    // minute.
    fQuit = true;
    Wake();
}

void EventLoop::Run()
{
    while (!fQuit.load())
        RunOnce(std::chrono::milliseconds(60000));
}

void EventLoop::RunOnce(std::chrono::milliseconds maxWait)
{
    // Work already waiting is not delayed by the poll.
    std::chrono::milliseconds wait = maxWait;
    if (fQueue.PendingCount() > 0)
        wait = std::chrono::milliseconds(0);
    if (auto due = fTimers.NextDue()) {
        // Rounded up: with 2.3 ms left the poll waits 3 ms, where 2 ms would wake before the timer
        // is due and spin. An overdue timer clamps to 0, and a wait already cut to 0 by pending
        // work stays 0.
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(*due - fTimers.Now());
        wait = std::clamp(untilDue, std::chrono::milliseconds(0), wait);
    }

    std::vector<pollfd> entries;
    entries.push_back({fWakeDescriptor, POLLIN, 0});
    for (const auto& [fd, handler] : fWatched)
        entries.push_back({fd, POLLIN, 0});
    const int ready = ::poll(entries.data(), entries.size(), int(wait.count()));
    if (ready > 0) {
        if (entries[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(fWakeDescriptor, &count, sizeof count);
        }
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            auto found = fWatched.find(entries[i].fd);
            if (found == fWatched.end())
                continue;   // unwatched by an earlier handler
            // A copy: the handler may unwatch itself.
            std::function<void()> handler = found->second;
            handler();
        }
    }
    fQueue.RunPending();
    fTimers.FireDue();
}

}  // namespace varn
