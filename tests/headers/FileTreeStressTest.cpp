// Bounded stress: one file tree filed by four workers at once, while a
// fifth consolidates it and removes files and a view walks its series and
// collections, each call under the tree's lock.  The blocks of entries,
// series and texts the tree makes and gives back come from its recycler,
// which leans on that lock alone.
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"

#include "headers/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::test;

TEST(FileTreeStress, FourWorkersFileWhileOneConsolidatesAndRemovesAndOneWalks)
{
    TreeList f;
    ScriptedAnalyzer analyzer;
    constexpr int kWorkers = 4;
    constexpr int kPerWorker = 300;
    constexpr int kSeries = 12;
    std::vector<std::string> subjects;
    for (int s = 0; s < kSeries; ++s) {
        const std::string name = "Series " + std::to_string(s);
        for (int part = 0; part < 3; ++part) {
            subjects.push_back(name + " part" + std::to_string(part));
            analyzer.File(subjects.back(), name, "series" + std::to_string(s),
                          "series" + std::to_string(s) + ".part" + std::to_string(part) + ".rar", 64);
        }
    }
    // Made before the threads start: headers come from the list's pool.
    std::vector<std::vector<CArticleHeader*>> headers(kWorkers);
    for (int w = 0; w < kWorkers; ++w)
        for (int i = 0; i < kPerWorker; ++i) {
            const std::string id = "<w" + std::to_string(w) + "." + std::to_string(i) + ">";
            headers[std::size_t(w)].push_back(
                f.Header(id, ProgramDate(1000 + i * 7 + w), subjects[std::size_t(i * 5 + w) % subjects.size()]));
        }

    CFileTree& tree = f.Files();
    std::atomic<int> working{kWorkers};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&, w] {
            // The tree links the header to its entry under its lock.
            for (CArticleHeader* header : headers[std::size_t(w)])
                tree.AddHeader(header);
            --working;
        });
    // Every tenth file of the first worker leaves again once filed.
    std::vector<CArticleHeader*> removed;
    threads.emplace_back([&] {
        std::size_t next = 0;
        while (working.load() > 0) {
            tree.Consolidate();
            std::lock_guard<TRecursiveMutex> lock(tree.GetTreeMutex());
            for (; next < headers[0].size() && headers[0][next]->GetFileTreeEntry(); next += 10) {
                tree.HeaderGoing(headers[0][next]);
                removed.push_back(headers[0][next]);
            }
        }
        tree.Consolidate();
    });
    std::atomic<int> walks{0};
    threads.emplace_back([&] {
        while (working.load() > 0 || walks.load() == 0) {
            {
                std::lock_guard<TRecursiveMutex> lock(tree.GetTreeMutex());
                for (std::int32_t i = 1; i <= tree.GetRootCount(); ++i) {
                    CFileTreeEntry* root = tree[i];
                    for (std::int32_t c = 0; c < root->GetChildCount(); ++c)
                        EXPECT_EQ(root->GetChild(c)->GetParent(), root);
                    if (CFileSet* set = root->GetFileSet()) {
                        EXPECT_GE(set->NumHeadersInSet(), 0);
                    }
                }
            }
            ++walks;
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    // Every file still filed stands under a series whose collection lists
    // it; the removed ones stand nowhere.
    std::size_t filed = 0;
    std::lock_guard<TRecursiveMutex> lock(tree.GetTreeMutex());
    for (std::int32_t i = 1; i <= tree.GetRootCount(); ++i) {
        CFileTreeEntry* root = tree[i];
        ASSERT_NE(root->GetFileSet(), nullptr);
        EXPECT_EQ(root->GetFileSet()->NumHeadersInSet(), root->GetChildCount());
        for (std::int32_t c = 0; c < root->GetChildCount(); ++c) {
            CArticleHeader* header = root->GetChild(c)->GetHeader();
            EXPECT_EQ(header->GetFileTreeEntry(), root->GetChild(c));
            EXPECT_EQ(header->GetFileSet(), root->GetFileSet());
            ++filed;
        }
    }
    for (CArticleHeader* header : removed)
        EXPECT_EQ(header->GetFileTreeEntry(), nullptr);
    EXPECT_EQ(filed + removed.size(), std::size_t(kWorkers * kPerWorker));
    EXPECT_GT(walks.load(), 0);
}
