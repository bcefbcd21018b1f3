// Bounded stress: one object list used from six threads at once (adds,
// walks, changes and commits), then read back from its file.
#include "store/CVarnObjectList.h"
#include "store/StoreTestKinds.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::test;

// Two threads add, two walk, one changes values and one commits. The adds are never undone, so the
// final count is fixed however the threads interleave: 20 seeds + 2 * 60 adds = 140.
TEST(StoreStress, AListTakesAddsWalksChangesAndCommitsFromSixThreads)
{
    IsolatedHome home;
    const std::filesystem::path file = home / "Items";
    constexpr int kSeeds = 20;
    constexpr int kRounds = 60;
    {
        // The list lives in an inner block so that its destructor closes it before the file is
        // opened again below.
        TestList list;
        list.SetURL(file);
        list.IncrementOpenCount();
        for (int i = 0; i < kSeeds; ++i)
            list.AddObject(list.Make(("seed" + std::to_string(i)).c_str()));

        std::atomic<int> walked{0};
        std::vector<std::thread> threads;
        // The thread number is captured by value, as t moves on while the thread runs.
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i)
                    list.AddObject(list.Make(("t" + std::to_string(t) + "-" + std::to_string(i)).c_str()));
            });
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    // Held for the whole walk, so the count and the positions cannot change
                    // between two steps.
                    SReadLock lock(list.getReadWriteMutex());
                    for (ArrayIndexT j = 1; j <= list.GetCount(); ++j) {
                        std::int32_t value = 0;
                        list.GetObject(j)->getValue(kPropValue, 'long', &value, sizeof value);
                    }
                    ++walked;
                }
            });
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                {
                    SWriteLock lock(list.getReadWriteMutex());
                    // Never 0, because the check at the end counts the items whose value is not 0.
                    const std::int32_t value = i + 1;
                    // Goes round positions 1 to 20: i = 19 gives 20, and i = 20 gives 1 again. The
                    // final count of 20 relies on these positions keeping the same objects while
                    // others are added.
                    list.Item(ArrayIndexT(1 + i % kSeeds))->setValue(kPropValue, 'long', &value);
                }
                // The write lock has ended with its block, so commits overlap with the other
                // threads' work.
                list.CommitChanges(false);
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds / 4; ++i)
                list.CommitChanges(true);
        });
        for (std::thread& thread : threads)
            thread.join();
        // Counts whole walks, 60 from each of the two walkers.
        EXPECT_EQ(walked.load(), 2 * kRounds);
        EXPECT_EQ(list.GetCount(), kSeeds + 2 * kRounds);
        list.CommitChanges(true);
    }
    // Everything reached the file.
    TestList again;
    again.SetURL(file);
    again.IncrementOpenCount();
    EXPECT_EQ(again.GetCount(), kSeeds + 2 * kRounds);
    std::int32_t changed = 0;
    for (ArrayIndexT i = 1; i <= again.GetCount(); ++i)
        changed += again.Item(i)->value != 0 ? 1 : 0;
    EXPECT_EQ(changed, kSeeds);
}
