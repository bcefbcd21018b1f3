/*
 * Checks how a notification travels from a poster to its observers. Post calls the matching
 * observers on the calling thread before it returns. PostOnMainThread does the same on the main
 * thread, but from a worker it puts the notification into the MainThreadQueue, where a drain
 * delivers it. Removing an observer waits for a call of it that is running on another thread, but
 * not for one on its own thread. The queue is declared before the center in each test, so it
 * outlives the center that uses it.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace varn::platform;
using namespace std::chrono_literals;

TEST(NotificationCenter, ObserversMatchByNameAndSenderInOrderOfAdding)
{
    MainThreadQueue queue;
    NotificationCenter center(queue);
    int x = 0, y = 0;
    // Each observer adds its own digit, so the string shows both who was called and in which
    // order.
    std::string calls;
    center.AddObserver("A", nullptr, [&](const Notification&) { calls += '1'; });
    center.AddObserver("A", &x, [&](const Notification&) { calls += '2'; });
    center.AddObserver("", nullptr, [&](const Notification&) { calls += '3'; });
    center.AddObserver("", &y, [&](const Notification&) { calls += '4'; });

    // An observer tied to a sender is called for that sender only: "A" from y skips the second
    // observer, and a post without a sender skips both the second and the fourth. The integers
    // serve as addresses; their values play no part.
    struct Case {
        const char* name;
        void* object;
        const char* calls;
    } cases[] = {
        {"A", &x, "123"},
        {"A", &y, "134"},
        {"A", nullptr, "13"},
        {"B", &x, "3"},
        {"B", &y, "34"},
    };
    for (const Case& c : cases) {
        calls.clear();
        center.Post(c.name, c.object);
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST(NotificationCenter, DeliversNameSenderAndUserInfo)
{
    MainThreadQueue queue;
    NotificationCenter center(queue);
    int sender = 0;
    Notification got;
    center.AddObserver("DoUIAlert", nullptr, [&](const Notification& n) { got = n; });
    // The values are held as std::any, so the text is made a std::string here. A bare literal
    // would be stored as a pointer, and the cast to std::string below would throw.
    center.Post("DoUIAlert", &sender, {{"UIAlertStruct", std::string("alert 12")}, {"style", 1}});
    EXPECT_EQ(got.name, "DoUIAlert");
    EXPECT_EQ(got.object, &sender);
    EXPECT_EQ(std::any_cast<std::string>(got.userInfo.at("UIAlertStruct")), "alert 12");
    EXPECT_EQ(std::any_cast<int>(got.userInfo.at("style")), 1);
}

TEST(NotificationCenter, RemovedObserversAreNeverCalledAgain)
{
    MainThreadQueue queue;
    NotificationCenter center(queue);
    std::string calls;
    // Declared ahead because the first observer captures both tokens by reference; they have their
    // real values by the time anything is posted.
    ObserverToken second = 0;
    ObserverToken self = 0;
    self = center.AddObserver("N", nullptr, [&](const Notification&) {
        calls += 's';
        center.RemoveObserver(self);  // removes itself without waiting for itself
        // Takes effect within the delivery in progress, so the list of observers cannot simply be
        // fixed when the post begins.
        center.RemoveObserver(second);
    });
    second = center.AddObserver("N", nullptr, [&](const Notification&) { calls += '2'; });
    const ObserverToken third = center.AddObserver("N", nullptr, [&](const Notification&) { calls += '3'; });
    EXPECT_NE(self, 0u);

    center.Post("N");
    EXPECT_EQ(calls, "s3");  // the second was removed before its turn
    center.RemoveObserver(third);
    // Removing a token again, or one that was never given out, does nothing.
    center.RemoveObserver(third);
    center.RemoveObserver(987654);
    calls.clear();
    center.Post("N");
    EXPECT_EQ(calls, "");
}

TEST(NotificationCenter, RemovingWaitsForACallRunningOnAnotherThread)
{
    MainThreadQueue queue;
    NotificationCenter center(queue);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    const ObserverToken token = center.AddObserver("N", nullptr, [&](const Notification&) {
        entered.set_value();
        released.wait();
        finished = true;
    });
    std::thread poster([&] { center.Post("N"); });
    // From here on the observer is known to be inside its call and held there.
    entered.get_future().wait();

    std::atomic<bool> finishedWhenRemoved{false};
    std::thread remover([&] {
        center.RemoveObserver(token);
        // Records what was true at the moment the removal returned. Reading the flag after the
        // joins would prove nothing, since the observer has ended by then in any case.
        finishedWhenRemoved = finished.load();
    });
    // The observer is let go only after the remover was started; joining the remover first could
    // block forever.
    release.set_value();
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedWhenRemoved);
}

TEST(NotificationCenter, MainThreadPostsRunAtOnceOnTheMainThreadAndAreQueuedFromWorkers)
{
    MainThreadQueue::SetMainThread();
    MainThreadQueue queue;
    NotificationCenter center(queue);
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    bool offMain = false;
    // The vector has no lock and relies on delivery happening on the main thread alone, which the
    // flag checks.
    center.AddObserver("DoUIUpdate", nullptr, [&](const Notification& n) {
        offMain |= std::this_thread::get_id() != mainThread;
        order.push_back(std::any_cast<int>(n.userInfo.at("n")));
    });

    center.PostOnMainThread("DoUIUpdate", nullptr, {{"n", -1}});
    EXPECT_EQ(order, std::vector<int>{-1});  // ran before the call returned
    EXPECT_EQ(queue.PendingCount(), 0u);

    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            UserInfo info{{"n", i}};
            center.PostOnMainThread("DoUIUpdate", nullptr, info);
            info["n"] = 1000;  // the posted record is a copy
        }
    });
    worker.join();
    EXPECT_EQ(order.size(), 1u);  // nothing ran on the worker
    EXPECT_EQ(queue.RunPending(), 50u);
    EXPECT_FALSE(offMain);
    // The first element is the -1 from the direct post, so the worker's number i is found at i +
    // 1. A wrong size ends the test before the indexing.
    ASSERT_EQ(order.size(), 51u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[std::size_t(i) + 1], i);
}

TEST(NotificationCenter, AQueuedPostOutlivingItsCenterIsDropped)
{
    MainThreadQueue::SetMainThread();
    MainThreadQueue queue;
    int calls = 0;
    {
        NotificationCenter center(queue);
        center.AddObserver("N", nullptr, [&](const Notification&) { ++calls; });
        // Joined inside the block, so the notification is surely queued before the center is
        // destroyed.
        std::thread([&] { center.PostOnMainThread("N"); }).join();
    }
    // The queued closure still runs and is counted, but it finds its center gone and calls no
    // observer.
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(calls, 0);
}
