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
    // Each pass may wait an hour: only the timer's shortening of the wait
    // lets the loop go on, so a loop that ignored it would hang here (and
    // the test runner's limit would end it).
    for (int pass = 0; ran.size() < 3 && pass < 10; ++pass)
        loop.RunOnce(std::chrono::hours(1));
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timer", "readable"}));

    std::thread quitter([&] { loop.Quit(); });
    loop.Run();
    quitter.join();
    EXPECT_TRUE(loop.QuitRequested());
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}
