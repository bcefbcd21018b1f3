#include "app/engine/EventLoop.h"

#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace varn;
using namespace std::chrono_literals;

TEST(EventLoop, PostsTimersAndDescriptorsFromOtherThreadsWakeTheLoopUntilItQuits)
{
    platform::MainThreadQueue queue;
    platform::MainLoopTimers timers;
    EventLoop loop(queue, timers);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);

    std::vector<std::string> ran;
    loop.Watch(pipeEnds[0], [&] {
        char byte;
        (void)!::read(pipeEnds[0], &byte, 1);
        ran.push_back("readable");
    });
    std::thread worker([&] {
        queue.Post([&] { ran.push_back("posted"); });
        // A timer such as a header list's commit timer, armed off the main
        // thread: the loop's wait shortens to it.
        timers.Schedule(30ms, [&] {
            ran.push_back("timer");
            (void)!::write(pipeEnds[1], "x", 1);
        });
    });
    worker.join();
    const auto start = std::chrono::steady_clock::now();
    while (ran.size() < 3 && std::chrono::steady_clock::now() - start < 5s)
        loop.RunOnce(10s);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timer", "readable"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    std::thread quitter([&] { loop.Quit(); });
    loop.Run();
    quitter.join();
    EXPECT_TRUE(loop.QuitRequested());
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}
