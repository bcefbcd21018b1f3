// The file tree's index of series by ID against a map: IDs handed out in
// turn, far and negative ones, a root listed again under its ID, unlisting by
// a root that is not the listed one, and far IDs moving to their positions
// once the positions reach them.
#include "headers/FileTreeSeriesIDIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace varn::test {
namespace {

struct Series {
    int n;
};

using Index = FileTreeSeriesIDIndex<Series>;

TEST(FileTreeSeriesIDIndex, FindsWhatAMapWould)
{
    std::vector<Series> roots(64);
    std::mt19937 random(11);
    Index index;
    std::map<std::int32_t, Series*> oracle;
    std::vector<std::int32_t> ids;
    std::int32_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        Series* root = &roots[random() % roots.size()];
        const unsigned kind = random() % 100;
        if (kind < 60 || ids.empty()) {
            // Mostly the next ID, now and then a far, negative or largest one.
            std::int32_t id = ++next;
            if (kind % 7 == 1)
                id = 1000000 + std::int32_t(random() % 1000);
            else if (kind % 7 == 2)
                id = -std::int32_t(random() % 50);
            else if (kind % 7 == 3)
                id = std::numeric_limits<std::int32_t>::max();
            index.List(id, root);
            oracle[id] = root;
            ids.push_back(id);
        } else if (kind < 90) {
            // An ID listed before: by its root, or by another that leaves it.
            const std::int32_t id = ids[random() % ids.size()];
            auto found = oracle.find(id);
            Series* listed = found == oracle.end() ? nullptr : found->second;
            Series* asked = kind % 2 == 0 && listed != nullptr ? listed : root;
            index.Unlist(id, asked);
            if (listed != nullptr && listed == asked)
                oracle.erase(id);
        } else {
            // An ID listed again with another root.
            const std::int32_t id = ids[random() % ids.size()];
            index.List(id, root);
            oracle[id] = root;
        }
        if (step % 500 == 0 || step == 19999) {
            for (std::int32_t id : ids) {
                auto found = oracle.find(id);
                ASSERT_EQ(index.Find(id), found == oracle.end() ? nullptr : found->second)
                    << "id " << id << " at step " << step;
            }
            ASSERT_EQ(index.Find(next + 1), nullptr);
        }
    }
    // The IDs handed out in turn are kept by position, the others by hash.
    EXPECT_GT(index.PositionCount(), std::size_t(next));
    EXPECT_GT(index.FarCount(), 0u);
}

TEST(FileTreeSeriesIDIndex, AFarIDMovesToItsPositionOnceThePositionsReachIt)
{
    Series far{1};
    std::vector<Series> roots(2);
    Index index;
    const std::int32_t farID = 5 * std::int32_t(Index::kChunk) + 7;
    index.List(farID, &far);
    EXPECT_EQ(index.FarCount(), 1u);
    EXPECT_EQ(index.Find(farID), &far);
    std::int32_t id = 0;
    while (index.PositionCount() <= std::size_t(farID)) {
        ++id;
        index.List(id, &roots[std::size_t(id) % 2]);
    }
    EXPECT_EQ(index.FarCount(), 0u);
    EXPECT_EQ(index.Find(farID), &far);
    index.Unlist(farID, &far);
    EXPECT_EQ(index.Find(farID), nullptr);
    EXPECT_EQ(index.Find(id), &roots[std::size_t(id) % 2]);
}

TEST(FileTreeSeriesIDIndex, ClearForgetsEveryRootAndItsPositions)
{
    Series root{1};
    Index index;
    index.List(3, &root);
    index.List(-2, &root);
    index.Clear();
    EXPECT_EQ(index.Find(3), nullptr);
    EXPECT_EQ(index.Find(-2), nullptr);
    EXPECT_EQ(index.PositionCount(), 0u);
    EXPECT_EQ(index.FarCount(), 0u);
}

}  // namespace
}  // namespace varn::test
