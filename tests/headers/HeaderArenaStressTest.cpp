// Arenas on several threads taking blocks of the largest size, made ready
// ahead by the arenas' shared thread, while another thread keeps releasing
// the ready ones: every object and text holds what its thread wrote, and
// no block serves two arenas.
#include "headers/HeaderArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace varn {
namespace {

TEST(HeaderArenaStress, ArenasOnSeveralThreadsShareTheReadyBlocksWhileTheyAreReleased)
{
    constexpr int kThreads = 4;
    constexpr std::size_t kObjects = 60000;  // some 9 MB of objects a thread
    std::vector<HeaderArena> arenas(kThreads);
    std::vector<std::vector<std::uint64_t*>> objects(kThreads);
    std::vector<std::vector<char*>> texts(kThreads);
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < kObjects; ++i) {
                auto* object = static_cast<std::uint64_t*>(arenas[t].AllocateObject(152));
                const std::uint64_t mark = (std::uint64_t(t) << 32) | i;
                std::fill(object, object + 19, mark);
                objects[t].push_back(object);
                char* text = arenas[t].AllocateText(24);
                std::memset(text, 'a' + t, 23);
                text[23] = 0;
                texts[t].push_back(text);
            }
            running.fetch_sub(1);
        });
    threads.emplace_back([&] {
        while (running.load() > 0) {
            HeaderArena::ReleaseReadyBlocks();
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    std::set<const void*> distinct;
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t i = 0; i < kObjects; ++i) {
            const std::uint64_t mark = (std::uint64_t(t) << 32) | i;
            ASSERT_EQ(objects[t][i][0], mark);
            ASSERT_EQ(objects[t][i][18], mark);
            ASSERT_EQ(std::string(texts[t][i]), std::string(23, char('a' + t)));
            ASSERT_TRUE(arenas[t].Holds(objects[t][i]));
            ASSERT_TRUE(arenas[t].Holds(texts[t][i]));
            for (int other = 0; other < kThreads; ++other)
                if (other != t) {
                    ASSERT_FALSE(arenas[other].Holds(objects[t][i]));
                }
            distinct.insert(objects[t][i]);
        }
    EXPECT_EQ(distinct.size(), kThreads * kObjects);
    HeaderArena::ReleaseReadyBlocks();
    EXPECT_EQ(HeaderArena::ReadyBlockCount(), 0u);
}

}  // namespace
}  // namespace varn
