/*
 * Checks the reader-writer lock first by itself, then as the guard of an object list used by
 * several threads. One thread may take the lock again in the same or a weaker mode, and readers
 * may share it. Going from read to write is refused with an error. The locks are scoped objects,
 * so the inner blocks decide when each hold ends.
 */
#include "store/TReadWriteMutex.h"
#include "store/StoreTestKinds.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

using namespace varn;
using namespace varn::test;

TEST(TReadWriteMutex, ReentrantForTheHolder)
{
    TReadWriteMutex mutex;
    {
        SWriteLock outer(mutex);
        SWriteLock inner(mutex);
        SReadLock read(mutex);
        EXPECT_TRUE(mutex.HeldExclusivelyByCaller());
    }
    EXPECT_FALSE(mutex.HeldByCaller());
    {
        SReadLock outer(mutex);
        SReadLock inner(mutex);
        EXPECT_TRUE(mutex.HeldByCaller());
        EXPECT_FALSE(mutex.HeldExclusivelyByCaller());

        // Asking to change while walking would wait for itself.
        CapturedDebugMessages debug;
        OSErr err = kNoErr;
        // The constructor of the write lock throws instead of blocking, and leaves one debug
        // message.
        try {
            SWriteLock upgrade(mutex);
        } catch (OSErr e) {
            err = e;
        }
        EXPECT_EQ(err, kAssertErr);
        EXPECT_EQ(debug.messages.size(), 1u);
    }
    // The refused request has left no hold behind.
    EXPECT_FALSE(mutex.HeldByCaller());
}

TEST(TReadWriteMutex, ReadersShareAndWritersWait)
{
    TReadWriteMutex mutex;
    std::promise<void> secondReaderIn;
    std::thread reader;
    {
        SReadLock walk(mutex);
        // Another reader gets in while this one holds the lock.
        reader = std::thread([&] {
            SReadLock other(mutex);
            secondReaderIn.set_value();
        });
        // Waits with the read lock still held. If readers shut each other out, the test would hang
        // here instead of failing.
        secondReaderIn.get_future().wait();
    }
    reader.join();

    // Concurrent changes and walks over one list leave it consistent.
    TestList list;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&list] {
            for (int i = 0; i < kPerThread; ++i) {
                // Covers both making and adding the object, so no other thread comes between the
                // two.
                SWriteLock change(list.getReadWriteMutex());
                list.AddObjectNoWrite(list.Make("x"));
            }
            SReadLock walk(list.getReadWriteMutex());
            for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
                EXPECT_NE(list.GetObject(i), nullptr);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(list.GetCount(), kThreads * kPerThread);
    // A set drops duplicates, so a size of 4 * 50 = 200 shows that no ID was given twice.
    std::set<std::int32_t> ids;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        ids.insert(list.GetObject(i)->GetID());
    EXPECT_EQ(ids.size(), std::size_t(kThreads * kPerThread));
}
