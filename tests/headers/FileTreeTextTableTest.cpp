#include "headers/FileTreeTextTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace varn::test {
namespace {

// Texts entered, looked up and taken out in a random order, through
// several growths and with the probe runs that share home slots broken up
// by removals, answer as a map of the same texts does.
TEST(FileTreeTextTable, AnswersAsAMapThroughGrowthAndRemovals)
{
    std::mt19937 random(20261217);
    // A pool of texts, some of them differing only in their last byte or
    // in length, and some equal to others at another address.
    std::vector<std::unique_ptr<std::string>> pool;
    for (int i = 0; i < 900; ++i) {
        std::string text = "Harbour." + std::to_string(i % 300);
        if (i >= 300)
            text += i >= 600 ? "x" : "";
        if (i >= 600)
            text.back() = char('a' + i % 7);
        pool.push_back(std::make_unique<std::string>(text));
    }
    FileTreeTextTable table;
    std::map<std::string, const std::string*> oracle;
    for (int step = 0; step < 20000; ++step) {
        const std::string& text = *pool[random() % pool.size()];
        const auto known = oracle.find(text);
        // Only texts not yet in are entered (as the tree does); an entered
        // one is taken out by its entered copy half the times it comes up.
        if (known == oracle.end()) {
            if (random() % 3 != 0 || oracle.size() < 100) {
                table.Insert(std::string_view(text.data(), text.size()));
                oracle.emplace(text, &text);
            }
        } else if (random() % 2 == 0) {
            ASSERT_TRUE(table.Erase(std::string_view(known->second->data(), known->second->size())));
            oracle.erase(known);
        }
        ASSERT_EQ(table.Size(), oracle.size());
        if (step % 97 == 0)
            for (const auto& entry : pool) {
                const auto expected = oracle.find(*entry);
                const char* found = table.Find(*entry);
                ASSERT_EQ(found, expected == oracle.end() ? nullptr : expected->second->data()) << *entry;
            }
    }
}

TEST(FileTreeTextTable, TakesOutOnlyTheEnteredCopy)
{
    const std::string entered = "Winter.Harbour";
    const std::string other = "Winter.Harbour";
    FileTreeTextTable table;
    EXPECT_EQ(table.Find(entered), nullptr);
    EXPECT_FALSE(table.Erase(entered));
    table.Insert(entered);
    EXPECT_EQ(table.Find(other), entered.data());
    // Equal contents at another address were never entered.
    EXPECT_FALSE(table.Erase(other));
    EXPECT_EQ(table.Find(other), entered.data());
    EXPECT_TRUE(table.Erase(entered));
    EXPECT_EQ(table.Find(other), nullptr);
    EXPECT_EQ(table.Size(), 0u);
    table.Insert(other);
    table.Clear();
    EXPECT_EQ(table.Find(other), nullptr);
}

}  // namespace
}  // namespace varn::test
