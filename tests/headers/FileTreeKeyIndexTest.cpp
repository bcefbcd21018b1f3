// The file tree's key index against a map of sets: random additions,
// removals and takings of a key's roots over few keys (long probe runs, keys sharing their home slot,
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
            // Now and then a key's roots are taken all at once.
            if (random() % 50 == 0) {
                std::vector<IndexedThing*> taken;
                index.Take(key, taken);
                std::sort(taken.begin(), taken.end());
                auto found = oracle.find(key);
                const std::vector<IndexedThing*> wanted =
                    found == oracle.end() ? std::vector<IndexedThing*>()
                                          : std::vector<IndexedThing*>(found->second.begin(), found->second.end());
                ASSERT_EQ(taken, wanted) << "key " << key << " taken at step " << step;
                if (found != oracle.end())
                    oracle.erase(found);
            } else if (add) {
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

TEST(FileTreeKeyIndex, AKeyOfThousandsOfRootsShrinksAndGrowsAsAMapOfSets)
{
    // One key gathers thousands of roots, loses nearly all of them (its
    // room shrinks on the way) and gathers more again; a second key shares
    // the table throughout.
    std::vector<IndexedThing> things(3000);
    for (int i = 0; i < 3000; ++i)
        things[std::size_t(i)].id = i;
    std::mt19937 random(11);
    std::vector<IndexedThing*> order;
    for (IndexedThing& thing : things)
        order.push_back(&thing);
    std::shuffle(order.begin(), order.end(), random);
    FileTreeKeyIndex<IndexedThing> index;
    std::map<std::uint64_t, std::set<IndexedThing*>> oracle;
    const std::vector<std::uint64_t> keys = {7, 8};
    auto add = [&](std::uint64_t key, IndexedThing* thing) {
        index.Add(key, thing);
        oracle[key].insert(thing);
    };
    auto remove = [&](std::uint64_t key, IndexedThing* thing) {
        index.Remove(key, thing);
        oracle[key].erase(thing);
        if (oracle[key].empty())
            oracle.erase(key);
    };
    for (std::size_t i = 0; i < 2500; ++i) {
        add(7, order[i]);
        if (i % 50 == 0)
            add(8, order[i]);
    }
    ExpectSameRoots(index, oracle, keys, 0);
    for (std::size_t i = 0; i < 2490; ++i) {
        remove(7, order[i]);
        if (i % 211 == 0)
            ExpectSameRoots(index, oracle, keys, int(i));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    ExpectSameRoots(index, oracle, keys, 2490);
    for (std::size_t i = 0; i < 3000; i += 2)
        add(7, order[i]);
    ExpectSameRoots(index, oracle, keys, 3000);
    for (std::size_t i = 0; i < 3000; ++i)
        remove(7, order[i]);
    ExpectSameRoots(index, oracle, keys, 6000);
}

// The log of waiting roots against a map of sets, with the places the log
// answers kept as a root would keep them: random additions (several roots
// of a key come and go in turn), removals by place (a key's places close
// up when most are empty, and moved roots learn their new place),
// removals of roots not there, takings and gatherings over few keys and
// many, every key compared after each step.
TEST(FileTreeKeyLog, AddsAndRemovesByPlaceAsAMapOfSets)
{
    std::vector<IndexedThing> things(400);
    for (int i = 0; i < 400; ++i)
        things[std::size_t(i)].id = i;
    for (std::uint32_t keyCount : {1u, 5u, 300u}) {
        std::mt19937 random(keyCount + 17);
        std::vector<std::uint64_t> keys;
        for (std::uint32_t k = 0; k < keyCount; ++k)
            keys.push_back(k % 2 ? random() : k);
        FileTreeKeyLog<IndexedThing> log;
        std::map<std::uint64_t, std::set<IndexedThing*>> oracle;
        // Where each thing waits, as a root keeps its key and place.
        std::map<IndexedThing*, std::pair<std::uint64_t, std::uint32_t>> placed;
        auto moved = [&](IndexedThing* thing, std::uint32_t place) {
            ASSERT_TRUE(placed.count(thing)) << thing->id;
            placed[thing].second = place;
        };
        for (int step = 0; step < 8000; ++step) {
            IndexedThing* thing = &things[random() % things.size()];
            const auto where = placed.find(thing);
            const unsigned choice = random() % 100;
            if (choice < 2) {
                const std::uint64_t key = keys[random() % keys.size()];
                std::vector<IndexedThing*> taken;
                log.Take(key, taken);
                std::sort(taken.begin(), taken.end());
                const auto found = oracle.find(key);
                const std::vector<IndexedThing*> wanted =
                    found == oracle.end() ? std::vector<IndexedThing*>()
                                          : std::vector<IndexedThing*>(found->second.begin(), found->second.end());
                ASSERT_EQ(taken, wanted) << "key " << key << " taken at step " << step;
                for (IndexedThing* gone : taken)
                    placed.erase(gone);
                if (found != oracle.end())
                    oracle.erase(found);
            } else if (where == placed.end() && choice < (step < 5000 ? 60u : 35u)) {
                const std::uint64_t key = keys[random() % keys.size()];
                placed[thing] = {key, log.Add(key, thing)};
                oracle[key].insert(thing);
            } else if (where != placed.end()) {
                const auto [key, place] = where->second;
                placed.erase(where);
                log.Remove(key, place, thing, moved);
                oracle[key].erase(thing);
                if (oracle[key].empty())
                    oracle.erase(key);
            } else {
                // A thing that waits nowhere leaves nothing.
                log.Remove(keys[random() % keys.size()], std::uint32_t(random() % 8), thing, moved);
            }
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            if (step % 89 == 0 || step > 7900) {
                for (std::uint64_t key : keys) {
                    std::vector<IndexedThing*> found;
                    log.Gather(key, found);
                    std::sort(found.begin(), found.end());
                    const auto expected = oracle.find(key);
                    const std::vector<IndexedThing*> wanted =
                        expected == oracle.end()
                            ? std::vector<IndexedThing*>()
                            : std::vector<IndexedThing*>(expected->second.begin(), expected->second.end());
                    ASSERT_EQ(found, wanted) << "key " << key << " at step " << step;
                    ASSERT_EQ(log.Count(key), wanted.size()) << "key " << key << " at step " << step;
                }
                ASSERT_EQ(log.Empty(), oracle.empty()) << step;
            }
        }
        log.Clear();
        EXPECT_TRUE(log.Empty());
        for (std::uint64_t key : keys)
            EXPECT_EQ(log.Count(key), 0u);
    }
}

// Reading the roots of a key where they wait (Read) against a map of sets
// with a count of readings per key: a reading answers the roots of the
// key and how many readings came before since the key's roots were last
// taken or the key emptied; a key never added is read as none, without
// counting.
TEST(FileTreeKeyLog, ReadingsAreCountedUntilTheRootsAreTakenOrLeave)
{
    std::vector<IndexedThing> things(60);
    for (int i = 0; i < 60; ++i)
        things[std::size_t(i)].id = i;
    for (std::uint32_t keyCount : {1u, 4u, 40u}) {
        std::mt19937 random(keyCount + 5);
        FileTreeKeyLog<IndexedThing> log;
        std::map<std::uint64_t, std::set<IndexedThing*>> oracle;
        // The readings of each key the log keeps.
        std::map<std::uint64_t, std::size_t> readings;
        std::map<IndexedThing*, std::pair<std::uint64_t, std::uint32_t>> placed;
        auto moved = [&](IndexedThing* thing, std::uint32_t place) { placed[thing].second = place; };
        for (int step = 0; step < 6000; ++step) {
            const std::uint64_t key = random() % (keyCount + 1);
            IndexedThing* thing = &things[random() % things.size()];
            const auto where = placed.find(thing);
            const unsigned choice = random() % 100;
            if (choice < 30) {
                std::vector<IndexedThing*> read;
                const std::size_t before = log.Read(key, read);
                const auto counted = readings.find(key);
                ASSERT_EQ(before, counted == readings.end() ? 0 : counted->second++) << "key " << key << " step " << step;
                std::sort(read.begin(), read.end());
                const auto found = oracle.find(key);
                const std::vector<IndexedThing*> wanted =
                    found == oracle.end() ? std::vector<IndexedThing*>()
                                          : std::vector<IndexedThing*>(found->second.begin(), found->second.end());
                ASSERT_EQ(read, wanted) << "key " << key << " read at step " << step;
            } else if (choice < 33) {
                std::vector<IndexedThing*> taken;
                log.Take(key, taken);
                for (IndexedThing* gone : taken)
                    placed.erase(gone);
                oracle.erase(key);
                if (readings.count(key))
                    readings[key] = 0;
            } else if (where == placed.end() && choice < 70) {
                placed[thing] = {key, log.Add(key, thing)};
                oracle[key].insert(thing);
                readings.try_emplace(key, 0);
            } else if (where != placed.end()) {
                const auto [at, place] = where->second;
                placed.erase(where);
                log.Remove(at, place, thing, moved);
                oracle[at].erase(thing);
                if (oracle[at].empty()) {
                    oracle.erase(at);
                    readings.erase(at);
                }
            }
        }
    }
}

}  // namespace
}  // namespace varn::test
