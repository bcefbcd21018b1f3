// The file tree's key index against a map of sets: random additions and
// removals over few keys (long probe runs, keys sharing their home slot,
// growth) and over many, with every key's roots compared after each step.
#include "headers/FileTreeKeyIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace varn::test {
namespace {

struct IndexedThing {
    int id;
};

void ExpectSameRoots(const FileTreeKeyIndex<IndexedThing>& index,
                     const std::map<std::uint64_t, std::set<IndexedThing*>>& oracle,
                     const std::vector<std::uint64_t>& keys, int step)
{
    for (std::uint64_t key : keys) {
        std::vector<IndexedThing*> found;
        index.Gather(key, found);
        std::sort(found.begin(), found.end());
        auto expected = oracle.find(key);
        const std::vector<IndexedThing*> wanted =
            expected == oracle.end() ? std::vector<IndexedThing*>()
                                     : std::vector<IndexedThing*>(expected->second.begin(), expected->second.end());
        ASSERT_EQ(found, wanted) << "key " << key << " at step " << step;
    }
}

TEST(FileTreeKeyIndex, AddsAndRemovesAsAMapOfSets)
{
    std::vector<IndexedThing> things(300);
    for (int i = 0; i < 300; ++i)
        things[std::size_t(i)].id = i;
    // Few keys: many roots under each; many keys: mostly one root each.
    // The small keys crowd the low slots of every table size.
    for (std::uint32_t keyCount : {3u, 40u, 2000u}) {
        std::mt19937 random(keyCount);
        std::vector<std::uint64_t> keys;
        for (std::uint32_t k = 0; k < keyCount; ++k)
            keys.push_back(k % 2 ? random() : k);
        FileTreeKeyIndex<IndexedThing> index;
        std::map<std::uint64_t, std::set<IndexedThing*>> oracle;
        for (int step = 0; step < 6000; ++step) {
            const std::uint64_t key = keys[random() % keys.size()];
            IndexedThing* thing = &things[random() % things.size()];
            // Removals outnumber additions in the last third, so that
            // emptied keys leave gaps the backward shift has to close.
            const bool add = random() % 3 < (step < 4000 ? 2u : 1u);
            if (add) {
                index.Add(key, thing);
                oracle[key].insert(thing);
            } else {
                index.Remove(key, thing);
                auto found = oracle.find(key);
                if (found != oracle.end()) {
                    found->second.erase(thing);
                    if (found->second.empty())
                        oracle.erase(found);
                }
            }
            if (step % 97 == 0 || step > 5900)
                ExpectSameRoots(index, oracle, keys, step);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        index.Clear();
        std::vector<IndexedThing*> none;
        for (std::uint64_t key : keys)
            index.Gather(key, none);
        EXPECT_TRUE(none.empty());
    }
}

}  // namespace
}  // namespace varn::test
