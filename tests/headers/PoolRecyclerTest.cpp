#include "headers/PoolRecycler.h"

#include "headers/CArticleHeaderList.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace varn::test {
namespace {

TEST(PoolRecycler, EqualSharedTextsAreOneCopyUntilTheLastHolderGivesItBack)
{
    TreeList owner;
    PoolRecycler recycler(owner.list.get());
    char* first = recycler.CopySharedString("Winter.Harbour.part01.rar", 14);
    char* second = recycler.CopySharedString("Winter.Harbour", 14);
    char* other = recycler.CopySharedString("Winter.Harbor.", 14);
    EXPECT_STREQ(first, "Winter.Harbour");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_STREQ(other, "Winter.Harbor.");

    // One holder gives its share back: the other still reads the text.
    recycler.FreeSharedString(first);
    EXPECT_STREQ(second, "Winter.Harbour");
    EXPECT_EQ(recycler.CopySharedString("Winter.Harbour", 14), second);
    recycler.FreeSharedString(second);
    recycler.FreeSharedString(second);

    // The last share gone, the block serves the next request of its size
    // and an equal text is a new copy.
    void* reused = recycler.Allocate(15);
    EXPECT_EQ(reused, static_cast<void*>(second));
    char* again = recycler.CopySharedString("Winter.Harbour", 14);
    EXPECT_STREQ(again, "Winter.Harbour");
    EXPECT_NE(again, second);
    recycler.FreeSharedString(again);
    recycler.FreeSharedString(other);
    recycler.Forget();
}

// Random holders taking and giving back shares of a few texts (more than
// the recycler compares before it looks one up, some prefixes of others,
// some of one length) against a count kept here: equal texts held at once
// are one copy, and the last share given back frees the copy's block.
TEST(PoolRecycler, SharedTextsFollowTheirHoldersInAnyOrder)
{
    const std::vector<std::string> texts = {"Harbour", "Harbour.S01", "Harbour.S02", "Harbou", "Night.Garden",
                                            "Night.Gardens", "River", "Rives", "", "Empire.Atlas.Summit"};
    for (std::uint32_t seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        TreeList owner;
        PoolRecycler recycler(owner.list.get());
        std::mt19937 random(seed);
        struct Held {
            char* copy = nullptr;
            std::size_t users = 0;
        };
        std::vector<Held> model(texts.size());
        std::vector<std::pair<std::size_t, char*>> holders;
        for (int step = 0; step < 4000; ++step) {
            if (holders.empty() || random() % 5 < 3) {
                const std::size_t which = random() % texts.size();
                char* copy = recycler.CopySharedString(texts[which].c_str(), texts[which].size());
                ASSERT_STREQ(copy, texts[which].c_str());
                if (model[which].users > 0) {
                    ASSERT_EQ(copy, model[which].copy) << texts[which];
                }
                model[which].copy = copy;
                ++model[which].users;
                holders.emplace_back(which, copy);
            } else {
                const std::size_t at = random() % holders.size();
                const auto [which, copy] = holders[at];
                holders[at] = holders.back();
                holders.pop_back();
                recycler.FreeSharedString(copy);
                if (--model[which].users == 0) {
                    // The block is kept for the next request of its size.
                    void* block = recycler.Allocate(texts[which].size() + 1);
                    ASSERT_EQ(block, static_cast<void*>(copy)) << texts[which];
                    recycler.Free(block, texts[which].size() + 1);
                }
            }
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (model[i].users > 0) {
                    ASSERT_STREQ(model[i].copy, texts[i].c_str());
                }
        }
        for (const auto& [which, copy] : holders)
            recycler.FreeSharedString(copy);
        recycler.Forget();
    }
}

TEST(PoolRecycler, AGivenBackBlockServesOnlyItsOwnSizeLastGivenFirst)
{
    // Sizes on both sides of where the kept blocks change their table, a
    // block of each given back and asked for again.
    TreeList owner;
    PoolRecycler recycler(owner.list.get());
    const std::size_t sizes[] = {1, 8, 48, 200, 511, 512, 513, 1024, 1025, 5000};
    std::vector<std::vector<void*>> made;
    for (std::size_t size : sizes) {
        made.emplace_back();
        for (int i = 0; i < 3; ++i)
            made.back().push_back(recycler.Allocate(size));
    }
    for (std::size_t s = 0; s < std::size(sizes); ++s)
        for (void* block : made[s])
            recycler.Free(block, sizes[s]);
    // Asked in another order than given back: each size takes back its
    // own blocks, the last given first, and then new ones.
    for (std::size_t s = std::size(sizes); s-- > 0;) {
        for (int i = 3; i-- > 0;)
            EXPECT_EQ(recycler.Allocate(sizes[s]), made[s][std::size_t(i)]) << sizes[s];
        void* fresh = recycler.Allocate(sizes[s]);
        for (const std::vector<void*>& blocks : made)
            for (void* block : blocks)
                EXPECT_NE(fresh, block) << sizes[s];
    }
    // A shared text given back by its last holder serves its size.
    char* text = recycler.CopySharedString("0123456789", 10);
    recycler.FreeSharedString(text);
    EXPECT_EQ(recycler.Allocate(11), static_cast<void*>(text));
    // Forgotten blocks serve nothing again.
    recycler.Free(made[0][0], sizes[0]);
    recycler.Forget();
    EXPECT_NE(recycler.Allocate(sizes[0]), made[0][0]);
    recycler.Forget();
}

// Whether the page holding the address is in memory.
bool PoolRecyclerPageResident(const void* address)
{
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) / page * page);
    unsigned char state = 0;
    return ::mincore(start, page, &state) == 0 && (state & 1) != 0;
}

TEST(PoolRecycler, PagesOnlyKeptBlocksCoverGoBackWhileLiveBlocksKeepTheirBytes)
{
    TreeList owner;
    PoolRecycler recycler(owner.list.get());
    constexpr std::size_t kSize = 200;
    constexpr int kCount = 4000;
    std::vector<char*> blocks;
    for (int i = 0; i < kCount; ++i) {
        blocks.push_back(static_cast<char*>(recycler.Allocate(kSize)));
        std::memset(blocks.back(), 'a' + i % 26, kSize);
    }
    // Every hundredth block stays; the others are kept by the recycler.
    std::vector<char*> live;
    for (int i = 0; i < kCount; ++i) {
        if (i % 100 == 0)
            live.push_back(blocks[i]);
        else
            recycler.Free(blocks[i], kSize);
    }
    // Too little kept for the asked minimum: nothing goes.
    EXPECT_EQ(recycler.ReleaseUnusedPages(std::size_t(kSize) * kCount), 0u);
    const std::size_t released = recycler.ReleaseUnusedPages(0);
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Of about 780 KB kept, all but the pages of the 40 live blocks and the
    // ends of the pool's blocks go back.
    EXPECT_GE(released, std::size_t(kSize) * kCount / 2);
    EXPECT_EQ(released % page, 0u);
    for (std::size_t i = 0; i < live.size(); ++i) {
        EXPECT_TRUE(PoolRecyclerPageResident(live[i]));
        EXPECT_EQ(live[i][0], char('a' + (i * 100) % 26));
        EXPECT_EQ(live[i][kSize - 1], char('a' + (i * 100) % 26));
    }
    std::size_t gone = 0;
    for (int i = 0; i < kCount; ++i)
        if (i % 100 != 0 && !PoolRecyclerPageResident(blocks[i] + kSize / 2))
            ++gone;
    EXPECT_GT(gone, std::size_t(kCount / 2));
    // Nothing new was kept: a second call gives nothing back.
    EXPECT_EQ(recycler.ReleaseUnusedPages(0), 0u);

    // Every kept block serves again, on pages filled in anew.
    std::vector<char*> again;
    for (int i = 0; i < kCount - int(live.size()); ++i) {
        again.push_back(static_cast<char*>(recycler.Allocate(kSize)));
        std::memset(again.back(), 'z', kSize);
    }
    std::sort(again.begin(), again.end());
    std::vector<char*> freed;
    for (int i = 0; i < kCount; ++i)
        if (i % 100 != 0)
            freed.push_back(blocks[i]);
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(again, freed);
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_EQ(live[i][kSize / 2], char('a' + (i * 100) % 26));
    recycler.Forget();
}

TEST(PoolRecycler, PagesOfKeptBlocksGoBackForSmallAndLargerSizes)
{
    // Blocks kept in the table by size and blocks kept by hash alike.
    for (std::size_t size : {std::size_t(48), std::size_t(504), std::size_t(512), std::size_t(800)}) {
        TreeList owner;
        PoolRecycler recycler(owner.list.get());
        const int count = int(std::size_t(400000) / size);
        std::vector<char*> blocks;
        for (int i = 0; i < count; ++i) {
            blocks.push_back(static_cast<char*>(recycler.Allocate(size)));
            std::memset(blocks.back(), 'b', size);
        }
        for (char* block : blocks)
            recycler.Free(block, size);
        EXPECT_GE(recycler.ReleaseUnusedPages(0), std::size_t(count) * size / 2) << size;
        recycler.Forget();
    }
}

TEST(PoolRecycler, BlocksMadeManyAtATimeNeverOverlapAndGivenBackOnesServeFirst)
{
    // Both ways of keeping calls apart, over sizes on both sides of the
    // blocks made a few at a time (below 512 bytes) and of the unit of 8:
    // a random run of requests and returns, checked against a model of
    // which blocks are live and which are kept by size.
    for (PoolRecycler::Calls calls : {PoolRecycler::Calls::kLocked, PoolRecycler::Calls::kSerializedByCaller}) {
        TreeList owner;
        PoolRecycler recycler(owner.list.get(), calls);
        const std::size_t sizes[] = {1, 7, 8, 9, 44, 48, 200, 504, 511, 512, 1024, 3000};
        std::mt19937 random(17);
        struct Live {
            std::size_t size;
            unsigned char fill;
        };
        std::map<char*, Live> live;
        std::map<std::size_t, std::vector<char*>> kept;
        for (int step = 0; step < 6000; ++step) {
            const std::size_t size = sizes[random() % std::size(sizes)];
            if (random() % 3 != 0 || live.empty()) {
                char* block = static_cast<char*>(recycler.Allocate(size));
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
                std::vector<char*>& same = kept[size];
                if (!same.empty()) {
                    // The last block of this size given back comes first.
                    EXPECT_EQ(block, same.back()) << size;
                    same.pop_back();
                }
                ASSERT_EQ(live.count(block), 0u);
                const auto fill = static_cast<unsigned char>(step);
                std::memset(block, fill, size);
                live.emplace(block, Live{size, fill});
            } else {
                auto at = live.begin();
                std::advance(at, random() % live.size());
                recycler.Free(at->first, at->second.size);
                kept[at->second.size].push_back(at->first);
                live.erase(at);
            }
        }
        // No two live blocks share a byte, and each still holds its fill.
        char* end = nullptr;
        for (const auto& [block, what] : live) {
            EXPECT_GE(block, end);
            end = block + what.size;
            for (std::size_t i = 0; i < what.size; ++i)
                ASSERT_EQ(static_cast<unsigned char>(block[i]), what.fill);
        }
        recycler.Forget();
    }
}

TEST(PoolRecycler, TheListMakesAsManyObjectsAsAskedEachOfItsOwn)
{
    TreeList owner;
    for (std::size_t size : {std::size_t(8), std::size_t(48), std::size_t(200), std::size_t(1024), std::size_t(2000)}) {
        void* blocks[9] = {};
        ASSERT_EQ(owner.list->AllocateObjects(size, blocks, std::size(blocks)), std::size(blocks)) << size;
        std::vector<char*> sorted;
        for (void* block : blocks) {
            ASSERT_NE(block, nullptr);
            std::memset(block, 0x5A, size);
            sorted.push_back(static_cast<char*>(block));
        }
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i)
            EXPECT_GE(sorted[i], sorted[i - 1] + size) << size;
    }
}

}  // namespace
}  // namespace varn::test
