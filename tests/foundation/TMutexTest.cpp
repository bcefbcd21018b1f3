/*
 * Checks the scoped lock guards, the debug check on destroying a held mutex, and waiting on a
 * condition. Whether a mutex is free is always asked from a second thread, and promises, not
 * sleeps, put the threads in the needed order.
 */
#include "foundation/TCondition.h"
#include "foundation/TMutex.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace varn;

namespace {

// Whether another thread can take the mutex right now.
bool FreeForOthers(TMutex& mutex)
{
    // The answer holds only for the moment of asking. A successful attempt is released when its
    // guard goes out of scope, so probing leaves the mutex as it was.
    bool taken = false;
    std::thread other([&] {
        SMutexTryLock attempt(mutex);
        taken = attempt.IsLocked();
    });
    other.join();
    return taken;
}

// Holds a mutex on its own thread until told to let go.
class Holder {
public:
    explicit Holder(TMutex& mutex)
        : fThread([this, &mutex] {
              mutex.Lock();
              fHeld.set_value();
              fRelease.get_future().wait();
              mutex.Unlock();
          })
    {
        // Returns only once the thread has the mutex, so a test can rely on it being held from the
        // next line on.
        fHeld.get_future().wait();
    }
    ~Holder()
    {
        // The release must come before the join, or the thread would wait for it forever.
        fRelease.set_value();
        fThread.join();
    }

private:
    std::promise<void> fHeld;
    std::promise<void> fRelease;
    // Declared last so that both promises exist before the thread starts using them.
    std::thread fThread;
};

}  // namespace

TEST(SMutexLock, EarlyUnLockIsNotRepeatedByTheDestructor)
{
    TMutex mutex;
    {
        SMutexLock lock(mutex);
        EXPECT_FALSE(FreeForOthers(mutex));
        lock.UnLock();
        lock.UnLock();
        EXPECT_TRUE(FreeForOthers(mutex));
        // Taken again behind the guard's back: the guard must leave it alone.
        mutex.Lock();
    }
    EXPECT_FALSE(FreeForOthers(mutex));
    mutex.Unlock();
    EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(SMutexTryLock, HeldElsewhereIsNeitherTakenNorReleased)
{
    TMutex mutex;
    {
        Holder holder(mutex);
        {
            SMutexTryLock attempt(mutex);
            EXPECT_FALSE(attempt.IsLocked());
            // Unlocking after a failed attempt must do nothing, as the mutex belongs to the
            // holder.
            attempt.UnLock();
        }
        EXPECT_FALSE(FreeForOthers(mutex));   // still the holder's
    }
    {
        SMutexTryLock attempt(mutex);
        EXPECT_TRUE(attempt.IsLocked());
        EXPECT_FALSE(FreeForOthers(mutex));
    }
    EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(TMutexDeathTest, DestroyingAHeldMutexIsCaughtInDebugBuilds)
{
    // This style runs the test binary anew for the dying statement instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEBUG_DEATH(
        {
            auto* mutex = new TMutex;
            mutex->Lock();
            delete mutex;
        },
        "destroyed while held");
}

TEST(TCondition, WaitReleasesTheMutexUntilSignalled)
{
    TCondition condition;
    bool ready = false;
    bool seen = false;
    std::promise<void> waiting;

    std::thread waiter([&] {
        SMutexLock lock(condition);
        // Signalled with the lock held, so the main thread can get the mutex only after Wait has
        // released it.
        waiting.set_value();
        // The loop checks ready again after each wake-up, since a wait may end without a signal.
        while (!ready)
            EXPECT_EQ(condition.Wait(), 0);
        seen = true;
    });

    waiting.get_future().wait();
    {
        // Only possible because Wait gave the mutex up.
        SMutexLock lock(condition);
        ready = true;
        EXPECT_EQ(condition.Signal(), 0);
    }
    waiter.join();
    EXPECT_TRUE(seen);
}
