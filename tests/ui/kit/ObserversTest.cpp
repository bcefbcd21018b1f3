// Window observers: delivered on the main thread, gone with their owner.
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "ui/kit/Observers.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <thread>

namespace varn::ui::kit {
namespace {

// Must run on the main thread, as it processes that thread's events until the queue is empty. The
// five-second limit keeps a stuck queue from hanging the test.
void Drain()
{
    QElapsedTimer clock;
    clock.start();
    while (platform::MainThreadQueue::Shared().PendingCount() > 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

TEST(ObserversTest, WorkerPostsArriveOnTheMainThreadAndStopWithTheOwner)
{
    platform::NotificationCenter center;
    int delivered = 0;
    bool onMain = true;
    {
        Observers observers(center);
        observers.add("Changed", nullptr, [&](const platform::Notification& note) {
            // Once false this stays false, so a single delivery on another thread is still seen at
            // the end.
            onMain = onMain && platform::MainThreadQueue::InMainThread();
            delivered += std::any_cast<int>(note.userInfo.at("n"));
        });
        center.Post("Changed", nullptr, {{"n", 1}});   // main thread: at once
        EXPECT_EQ(delivered, 1);
        // The join ensures that the post was made before the count is checked.
        std::thread worker([&] { center.Post("Changed", nullptr, {{"n", 10}}); });
        worker.join();
        EXPECT_EQ(delivered, 1) << "a worker's post waits for the main thread";
        Drain();
        EXPECT_EQ(delivered, 11);

        // Handed over, then the observers go before it arrives.
        std::thread late([&] { center.Post("Changed", nullptr, {{"n", 100}}); });
        late.join();
        // Removal also holds for a post already queued: 100 is never added, and the total stays at
        // 1 + 10.
        observers.removeAll();
        EXPECT_EQ(observers.count(), 0u);
        Drain();
        EXPECT_EQ(delivered, 11);
        // This observer is left in place, so that the end of the block has to remove it.
        observers.add("Changed", nullptr, [&](const platform::Notification&) { delivered += 1000; });
    }
    center.Post("Changed");
    EXPECT_EQ(delivered, 11) << "the owner is gone";
    EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace varn::ui::kit
