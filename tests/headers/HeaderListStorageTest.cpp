#include "headers/HeaderListStorage.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CSimpleHeaderList.h"
#include "headers/PoolRecycler.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Blocks from the heap, as many as allowed; then none.
int gStorageBlocksAllowed = 0;

void* AllowedBlock(std::size_t bytes)
{
    if (gStorageBlocksAllowed <= 0)
        throw std::bad_alloc();
    --gStorageBlocksAllowed;
    return ::operator new(bytes);
}

void FreeAllowedBlock(void* block, std::size_t) noexcept
{
    ::operator delete(block);
}

const HeaderListStorage::BlockSource kAllowedBlocks = {&AllowedBlock, &FreeAllowedBlock};

// The storage, let go of at the end of the test.
struct Storage {
    explicit Storage(const HeaderListStorage::BlockSource* source = nullptr) : store(HeaderListStorage::Make(source))
    {
    }
    ~Storage() { store->Release(); }
    HeaderListStorage* store;
};

char Mark(std::size_t room, std::size_t at)
{
    return char((room * 31 + at * 7) & 0x7F);
}

}  // namespace

// Room comes in two sizes per doubling from 24 bytes on, and each request
// gets the smallest that holds it.
TEST(HeaderListStorage, EachRequestGetsTheSmallestRoomThatHoldsIt)
{
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {1, 24},    {8, 24},     {24, 24},     {25, 32},     {32, 32},      {33, 48},
        {40, 48},   {48, 48},    {49, 64},     {65, 96},     {97, 128},     {129, 192},
        {6145, 8192}, {98305, 131072}, {HeaderListStorage::kLargestRoom, HeaderListStorage::kLargestRoom},
    };
    for (const auto& [size, room] : cases)
        EXPECT_EQ(HeaderListStorage::RoomFor(size), room) << size;
}

// Room of every size, taken while other room is given back and past the
// end of several blocks (and beyond the largest size, from the heap), never
// overlaps: each keeps what was written into it.  Room given back serves
// the next request of its size, and every block goes when the last room
// comes back.
TEST(HeaderListStorage, RoomKeepsItsBytesIsReusedAndTheBlocksGoWithTheLast)
{
    Storage s;
    struct Taken {
        char* room;
        std::size_t capacity;
        std::size_t number;
    };
    std::vector<Taken> live;
    std::size_t made = 0;
    auto take = [&](std::size_t size) {
        std::size_t capacity = 0;
        char* room = s.store->TakeRoom(size, capacity);
        EXPECT_NE(room, nullptr);
        EXPECT_GE(capacity, size);
        for (std::size_t i = 0; i < capacity; ++i)
            room[i] = Mark(made, i);
        live.push_back(Taken{room, capacity, made++});
    };
    auto intact = [](const Taken& t) {
        for (std::size_t i = 0; i < t.capacity; ++i)
            if (t.room[i] != Mark(t.number, i))
                return false;
        return true;
    };
    const std::size_t sizes[] = {8, 24, 40, 48, 100, 700, 5000, HeaderListStorage::kLargestRoom,
                                 HeaderListStorage::kLargestRoom + 1, 300000};
    for (int round = 0; round < 40; ++round)
        for (std::size_t size : sizes)
            take(size + std::size_t(round % 3));
    EXPECT_GT(s.store->BlockBytes(), std::size_t(1) << 20);
    // Every other room goes back; the next request of each size gets the
    // room given back last.
    std::vector<Taken> kept;
    for (std::size_t i = 0; i < live.size(); ++i) {
        if (i % 2 == 0) {
            kept.push_back(live[i]);
            continue;
        }
        ASSERT_TRUE(intact(live[i])) << i;
        s.store->GiveRoom(live[i].room, live[i].capacity);
    }
    for (const Taken& t : kept)
        EXPECT_TRUE(intact(t)) << t.number;
    std::size_t capacity = 0;
    char* again = s.store->TakeRoom(700, capacity);
    EXPECT_EQ(capacity, HeaderListStorage::RoomFor(700));
    bool reused = false;
    for (std::size_t i = 1; i < live.size(); i += 2)
        reused = reused || live[i].room == again;
    EXPECT_TRUE(reused);
    kept.push_back(Taken{again, capacity, made});
    for (std::size_t i = 0; i < capacity; ++i)
        again[i] = Mark(made, i);
    for (const Taken& t : kept)
        EXPECT_TRUE(intact(t)) << t.number;
    EXPECT_EQ(s.store->LiveRooms(), kept.size());
    for (const Taken& t : kept)
        s.store->GiveRoom(t.room, t.capacity);
    EXPECT_EQ(s.store->LiveRooms(), 0u);
    EXPECT_EQ(s.store->BlockBytes(), 0u);
}

// A block kept in the storage keeps its first min(old, new) bytes through
// every resize, up and down across room sizes, and gives all its room back
// when it goes.
TEST(HeaderListStorage, ABlockInTheStorageKeepsItsBytesThroughResizes)
{
    Storage s;
    MemBlock* block = MemBlock::NewIn(*s.store, 3);
    ASSERT_NE(block, nullptr);
    std::size_t filled = 0;
    const std::size_t sizes[] = {3, 24, 25, 48, 200, 6000, 150000, 400, 7, 0, 90, 33, 24};
    for (std::size_t size : sizes) {
        const std::size_t kept = std::min(filled, size);
        ASSERT_EQ(block->Resize(size), kNoErr) << size;
        ASSERT_EQ(block->Size(), size);
        for (std::size_t i = 0; i < kept; ++i)
            ASSERT_EQ(block->Data()[i], Mark(0, i)) << size << " at " << i;
        for (std::size_t i = kept; i < size; ++i)
            block->Data()[i] = Mark(0, i);
        filled = size;
    }
    EXPECT_EQ(s.store->LiveRooms(), 2u);
    MemBlock::Dispose(block);
    EXPECT_EQ(s.store->LiveRooms(), 0u);
    // A block without bytes holds only its own room.
    MemBlock* empty = MemBlock::NewIn(*s.store, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Data(), nullptr);
    EXPECT_EQ(s.store->LiveRooms(), 1u);
    MemBlock::Dispose(empty);
    EXPECT_EQ(s.store->LiveRooms(), 0u);
}

// When the storage has no room to give, a growing list throws the memory
// error and stays as it was: the same headers, count and allocation.  A
// list made without a recycler keeps its array in the heap as before.
TEST(HeaderListStorage, AListTheStorageCannotGrowStaysAsItWas)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    gStorageBlocksAllowed = 1;
    {
        PoolRecycler recycler(f.list.get(), PoolRecycler::Calls::kLocked, &kAllowedBlocks);
        CSimpleHeaderList* list = CSimpleHeaderList::Make(f.list.get(), &recycler);
        std::vector<CArticleHeader*> added;
        bool refused = false;
        for (int i = 0; i < 5000 && !refused; ++i) {
            CArticleHeader* h = f.NewHeader("n" + std::to_string(i), "<n" + std::to_string(i) + "@x>");
            f.list->AddHeader(h, "");
            const ArrayIndexT count = list->GetCount();
            const std::uint32_t allocated = list->GetBytesAllocated();
            try {
                list->AddArticle(h);
                added.push_back(h);
            } catch (const OSErr& err) {
                EXPECT_EQ(err, kMemFullErr);
                refused = true;
                EXPECT_EQ(list->GetCount(), count);
                EXPECT_EQ(list->GetBytesAllocated(), allocated);
            }
        }
        ASSERT_TRUE(refused);
        ASSERT_EQ(list->GetCount(), ArrayIndexT(added.size()));
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            EXPECT_EQ(list->GetArticle(i), added[std::size_t(i - 1)]) << i;
        // Room given back serves again: the list still shrinks and goes.
        EXPECT_TRUE(list->RemoveIfListed(added.front()));
        EXPECT_EQ(list->GetArticle(1), added[1]);
        CSimpleHeaderList::Dispose(list);
        recycler.Forget();
    }
    gStorageBlocksAllowed = 0;
    CSimpleHeaderList* heapList = CSimpleHeaderList::Make(f.list.get());
    CArticleHeader* h = f.NewHeader("heap", "<heap@x>");
    f.list->AddHeader(h, "");
    heapList->AddArticle(h);
    EXPECT_EQ(heapList->GetArticle(1), h);
    CSimpleHeaderList::Dispose(heapList);
}
