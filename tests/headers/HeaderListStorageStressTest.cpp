#include "headers/HeaderListStorage.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CSimpleHeaderList.h"
#include "headers/PoolRecycler.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::test;

// Threads take room of many sizes, fill it and give it back while others
// do the same; no two rooms overlap.  The owner lets go while room is
// still out, and the last room given back takes the storage with it (the
// leak check sees it otherwise).
TEST(HeaderListStorageStress, ThreadsTakeAndGiveRoomWhileTheOwnerLetsGo)
{
    HeaderListStorage* store = HeaderListStorage::Make();
    std::size_t anchorRoom = 0;
    char* anchor = store->TakeRoom(16, anchorRoom);
    ASSERT_NE(anchor, nullptr);
    constexpr int kThreads = 4;
    std::atomic<int> started{0};
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            struct Taken {
                char* room;
                std::size_t capacity;
            };
            std::vector<Taken> mine;
            ++started;
            for (int i = 0; i < 4000; ++i) {
                const std::size_t size = std::size_t(8 + (i * 37 + t * 11) % 3000);
                std::size_t capacity = 0;
                char* room = store->TakeRoom(size, capacity);
                if (!room) {
                    ++damaged;
                    continue;
                }
                for (std::size_t b = 0; b < capacity; ++b)
                    room[b] = char(t + 1);
                mine.push_back(Taken{room, capacity});
                if (i % 3 == 2) {
                    const Taken gone = mine[mine.size() / 2];
                    mine.erase(mine.begin() + std::ptrdiff_t(mine.size() / 2));
                    for (std::size_t b = 0; b < gone.capacity; ++b)
                        if (gone.room[b] != char(t + 1)) {
                            ++damaged;
                            break;
                        }
                    store->GiveRoom(gone.room, gone.capacity);
                }
            }
            for (const Taken& taken : mine) {
                for (std::size_t b = 0; b < taken.capacity; ++b)
                    if (taken.room[b] != char(t + 1)) {
                        ++damaged;
                        break;
                    }
                store->GiveRoom(taken.room, taken.capacity);
            }
        });
    }
    while (started.load() < kThreads)
        std::this_thread::yield();
    store->Release();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(damaged.load(), 0);
    store->GiveRoom(anchor, anchorRoom);
}

// A collection's list grows on the placing thread while another thread
// reads it under the list's lock: every header it finds stands where it
// was appended.  Lists are then disposed on another thread than the one
// that made them, while the first goes on making lists in the same
// storage.
TEST(HeaderListStorageStress, ListsGrowWhileReadAndGoOnOtherThreads)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 3000; ++i) {
        CArticleHeader* h = f.NewHeader("g" + std::to_string(i), "<g" + std::to_string(i) + "@x>");
        f.list->AddHeader(h, "");
        headers.push_back(h);
    }
    PoolRecycler recycler(f.list.get());
    CSimpleHeaderList* growing = CSimpleHeaderList::Make(f.list.get(), &recycler);
    std::atomic<bool> done{false};
    std::atomic<int> misplaced{0};
    std::thread reader([&] {
        std::size_t probe = 0;
        while (!done.load()) {
            probe = (probe + 97) % headers.size();
            const ArrayIndexT index = growing->GetIndexOf(headers[probe]);
            if (index != 0 && index != ArrayIndexT(probe + 1))
                ++misplaced;
        }
    });
    for (CArticleHeader* h : headers)
        growing->AddArticle(h);
    done = true;
    reader.join();
    EXPECT_EQ(misplaced.load(), 0);
    ASSERT_EQ(growing->GetCount(), ArrayIndexT(headers.size()));
    for (ArrayIndexT i = 1; i <= growing->GetCount(); ++i)
        ASSERT_EQ(growing->GetArticle(i), headers[std::size_t(i - 1)]) << i;

    // Lists handed to a disposing thread one by one, with the growing one
    // last.
    std::vector<CSimpleHeaderList*> handed(200, nullptr);
    std::atomic<int> ready{0};
    std::thread disposer([&] {
        for (std::size_t i = 0; i < handed.size(); ++i) {
            while (ready.load() <= int(i))
                std::this_thread::yield();
            CSimpleHeaderList::Dispose(handed[i]);
        }
        CSimpleHeaderList::Dispose(growing);
    });
    for (std::size_t i = 0; i < handed.size(); ++i) {
        CSimpleHeaderList* list = CSimpleHeaderList::Make(f.list.get(), &recycler);
        for (std::size_t h = 0; h < 1 + i % 20; ++h)
            list->AddArticle(headers[(i * 13 + h) % headers.size()]);
        handed[i] = list;
        ++ready;
    }
    disposer.join();
    // Which of those lists are kept whole depends on how the two threads
    // interleave (a kept list taken again may outgrow what is kept): one
    // more small list, disposed here, is kept for certain.  The lists kept
    // whole hold their room until the recycler forgets them.
    CSimpleHeaderList* small = CSimpleHeaderList::Make(f.list.get(), &recycler);
    small->AddArticle(headers.front());
    CSimpleHeaderList::Dispose(small);
    EXPECT_GT(recycler.ListStorage().LiveRooms(), 0u);
    recycler.Forget();
    EXPECT_EQ(recycler.ListStorage().LiveRooms(), 0u);
}
