// The program's main loop without windows: runs the closures posted to the
// main thread, fires the main-loop timers when they are due and calls the
// handlers of watched descriptors (the hand-over socket, the watch folder,
// signals) when they become readable.  Any thread may post, schedule or
// ask the loop to quit; the loop wakes at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>

namespace varn::platform {
class MainThreadQueue;
class MainLoopTimers;
}  // namespace varn::platform

namespace varn {

class EventLoop {
public:
    EventLoop(platform::MainThreadQueue& queue, platform::MainLoopTimers& timers);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Calls onReadable on the loop's thread whenever fd is readable.
    void Watch(int fd, std::function<void()> onReadable);
    void Unwatch(int fd);

    // Runs until Quit.
    void Run();
    // One pass: waits at most maxWait for work, then does what is due.
    void RunOnce(std::chrono::milliseconds maxWait);
    void Quit();
    bool QuitRequested() const { return fQuit.load(); }

private:
    void Wake();

    platform::MainThreadQueue& fQueue;
    platform::MainLoopTimers& fTimers;
    int fWakeDescriptor = -1;
    std::map<int, std::function<void()>> fWatched;
    std::atomic<bool> fQuit{false};
};

}  // namespace varn
