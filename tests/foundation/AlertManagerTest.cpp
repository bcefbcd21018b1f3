/*
 * Checks the two ways an alert can take through the shared AlertManager. On the main thread the
 * presenter is asked directly and its answer is returned; on a worker the alert becomes a
 * notification that waits in the main thread queue, and the caller gets false at once.
 */
#include "foundation/AlertManager.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace varn;

namespace {

// Gives the same fixed answer each time and records every question, so the test can count how
// often it was asked.
class Answering : public AlertPresenter {
public:
    explicit Answering(bool answer) : fAnswer(answer) {}
    bool DisplayAlertWithCancel(std::int16_t alert, std::int16_t buttonText) override
    {
        asked.push_back({alert, buttonText});
        return fAnswer;
    }
    std::vector<std::pair<int, int>> asked;

private:
    bool fAnswer;
};

}  // namespace

TEST(AlertManager, TheMainThreadAsksThePresenterAWorkerPostsTheAlert)
{
    platform::MainThreadQueue::SetMainThread();
    AlertManager& manager = AlertManager::sharedAlertManager();
    Answering yes(true);
    // The manager is shared, so the previous presenter is kept and put back at the end; yes lives
    // only as long as this test.
    AlertPresenter* before = manager.SetPresenter(nullptr);
    EXPECT_FALSE(manager.displayAlertWithCancel(1, 4));
    manager.SetPresenter(&yes);
    EXPECT_TRUE(manager.displayAlertWithCancel(1, 4));
    EXPECT_EQ(yes.asked, (std::vector<std::pair<int, int>>{{1, 4}}));

    std::vector<int> posted;
    auto& center = platform::NotificationCenter::Default();
    const platform::ObserverToken token =
        center.AddObserver(kDoUIAlertNotification, nullptr, [&](const platform::Notification& note) {
            UIAlert alert;
            if (UThreadUIUpdate::GetUIAlert(note, alert))
                posted.push_back(alert.alertNumber);
        });
    // Starts as true, so that a false afterwards must have come from the call.
    bool answer = true;
    std::thread worker([&] { answer = manager.displayAlertWithCancel(7, 4); });
    worker.join();
    // Nothing may be delivered on the worker; the observer runs only when the main thread empties
    // its queue.
    EXPECT_TRUE(posted.empty());
    platform::MainThreadQueue::Shared().RunPending();
    center.RemoveObserver(token);
    EXPECT_FALSE(answer);
    EXPECT_EQ(posted, std::vector<int>{7});
    EXPECT_EQ(yes.asked.size(), 1u);
    manager.SetPresenter(before);
}
