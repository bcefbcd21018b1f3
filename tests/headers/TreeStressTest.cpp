// Bounded stress: the program's thread tree threaded by four workers at
// once while two views walk it, each under the tree's lock.
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::test;

TEST(TreeStress, FourWorkersThreadWhileTwoViewsWalk)
{
    TreeList f;
    CArticleHeader* top = f.Header("<top>", 1, "top");
    std::string none;
    top->SetThreadTreeEntry(f.Threads().AddHeaderReferences(top, none.data()));
    constexpr int kWorkers = 4;
    constexpr int kPerWorker = 250;
    // Made before the threads start: headers come from the list's pool.
    std::vector<std::vector<CArticleHeader*>> headers(kWorkers);
    for (int w = 0; w < kWorkers; ++w)
        for (int i = 0; i < kPerWorker; ++i) {
            const std::string id = "<w" + std::to_string(w) + "." + std::to_string(i) + ">";
            headers[std::size_t(w)].push_back(f.Header(id, ProgramDate(i + 2), "w"));
        }

    std::atomic<int> working{kWorkers};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWorker; ++i) {
                // Replies to the top, to the worker's own posts and to the
                // next worker's, which may not be there yet (never in a
                // circle).
                std::string refs = "<top>";
                if (i > 0)
                    refs += " <w" + std::to_string(w) + "." + std::to_string(i / 2) + ">";
                if (i % 5 == 0 && w + 1 < kWorkers)
                    refs = "<top> <w" + std::to_string(w + 1) + "." + std::to_string(i) + ">";
                CArticleHeader* header = headers[std::size_t(w)][std::size_t(i)];
                header->SetThreadTreeEntry(f.Threads().AddHeaderReferences(header, refs.data()));
            }
            --working;
        });
    std::atomic<int> walks{0};
    for (int v = 0; v < 2; ++v)
        threads.emplace_back([&] {
            while (working.load() > 0 || walks.load() == 0) {
                {
                    SThreadTreeLock lock(f.Threads());
                    CThreadTreeEntry* root = f.Threads().Find("<top>");
                    if (root != nullptr)
                        root->VisitPreorder([](const CThreadTreeEntry*) { return false; });
                }
                ++walks;
                std::this_thread::yield();
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    std::size_t threaded = 0;
    SThreadTreeLock lock(f.Threads());
    f.Threads().Find("<top>")->VisitPreorder([&](const CThreadTreeEntry* entry) {
        threaded += entry->GetHeader() ? 1 : 0;
        return false;
    });
    EXPECT_EQ(threaded, std::size_t(kWorkers * kPerWorker + 1));
    EXPECT_GT(walks.load(), 0);
}
