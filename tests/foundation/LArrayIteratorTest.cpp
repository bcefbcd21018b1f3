/*
 * Checks an iterator that keeps its place in an array while items are inserted and removed around
 * it. The tests step to a known item, change the array and compare what the iterator visits next.
 * They also cover walking backwards, resetting to positions outside the array, and an array that
 * is destroyed before its iterator.
 */
#include "foundation/LArrayIterator.h"
#include "foundation/TArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace varn;

namespace {

// Each value equals its 1-based position, so the expected lists below can be read as positions
// too.
TArray<std::int32_t> OneToFive()
{
    TArray<std::int32_t> array;
    for (std::int32_t i = 1; i <= 5; ++i)
        array.AddItem(i);
    return array;
}

}  // namespace

TEST(LArrayIterator, StaysCorrectWhileTheArrayChanges)
{
    struct Case {
        const char* what;
        // The arguments are the count first and then the position: RemoveItemsAt(4, 2) removes
        // items 2 to 5. Inserting at 2 gives 1, 9, 2, 3, 4, 5; the iterator moves along with its
        // item 2, so the next one is 3 and the 9 is not visited.
        std::function<void(TArray<std::int32_t>&)> change;  // made while at item 2
        std::vector<std::int32_t> visitedAfter;
    };
    const std::int32_t nine = 9;
    const Case cases[] = {
        {"nothing", [](auto&) {}, {3, 4, 5}},
        {"remove current", [](auto& a) { a.RemoveItemsAt(1, 2); }, {3, 4, 5}},
        {"remove before", [](auto& a) { a.RemoveItemsAt(1, 1); }, {3, 4, 5}},
        {"remove after", [](auto& a) { a.RemoveItemsAt(1, 3); }, {4, 5}},
        {"remove current and the rest", [](auto& a) { a.RemoveItemsAt(4, 2); }, {}},
        {"remove current, then one before", [](auto& a) { a.RemoveItemsAt(1, 2); a.RemoveItemsAt(1, 1); }, {3, 4, 5}},
        {"insert after", [&](auto& a) { a.InsertItemsAt(1, 4, nine); }, {3, 9, 4, 5}},
        {"insert at current", [&](auto& a) { a.InsertItemsAt(1, 2, nine); }, {3, 4, 5}},
        {"append", [&](auto& a) { a.AddItem(nine); }, {3, 4, 5, 9}},
        // An item put where the removed one was lies at the current place: not visited.
        {"remove current, insert in its place", [&](auto& a) { a.RemoveItemsAt(1, 2); a.InsertItemsAt(1, 2, nine); }, {3, 4, 5}},
        {"remove current, insert after its place", [&](auto& a) { a.RemoveItemsAt(1, 2); a.InsertItemsAt(1, 3, nine); }, {3, 9, 4, 5}},
    };
    for (const Case& c : cases) {
        auto array = OneToFive();
        // Attached before the change, because the iterator has to follow each insertion and
        // removal as it happens.
        LArrayIterator it(array);
        std::int32_t v = 0;
        ASSERT_TRUE(it.Next(&v));
        ASSERT_TRUE(it.Next(&v));
        ASSERT_EQ(v, 2);
        c.change(array);
        std::vector<std::int32_t> seen;
        while (it.Next(&v))
            seen.push_back(v);
        EXPECT_EQ(seen, c.visitedAfter) << c.what;
    }
}

TEST(LArrayIterator, WalksBackwardsAndResets)
{
    auto array = OneToFive();
    // Starts behind the last item, so the first Previous gives 5.
    LArrayIterator it(array, LArrayIterator::kFromEnd);
    std::vector<std::int32_t> seen;
    std::int32_t v = 0;
    while (it.Previous(&v))
        seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{5, 4, 3, 2, 1}));
    // After walking off the front there is no current item.
    EXPECT_FALSE(it.Current(&v));

    // Unlike a start at either end, this makes item 3 current without a step.
    it.ResetTo(3);
    ASSERT_TRUE(it.Current(&v));
    EXPECT_EQ(v, 3);
    array.RemoveItemsAt(1, 3);  // the current item goes away
    EXPECT_FALSE(it.Current(&v));
    EXPECT_EQ(it.PtrToCurrent(), nullptr);
    // The removal left 1, 2, 4, 5 with the iterator between 2 and 4, so going back finds 2.
    ASSERT_TRUE(it.Previous(&v));
    EXPECT_EQ(v, 2);

    // The array has 4 items now. A position past them is clamped to the end, where nothing follows
    // and the last item comes before.
    it.ResetTo(9);  // beyond the count: at the end
    EXPECT_FALSE(it.Next(&v));
    std::uint32_t size = 0;
    auto* p = static_cast<std::int32_t*>(it.PtrToPrevious(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 5);
    EXPECT_EQ(size, 4u);

    it.ResetTo(-3);  // below 1: before the start
    p = static_cast<std::int32_t*>(it.PtrToNext());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 1);
}

TEST(LArrayIterator, OutlivesItsArrayWithoutTouchingIt)
{
    // On the heap, so that the array can be destroyed while the iterator is still in scope.
    auto array = std::make_unique<TArray<std::int32_t>>(OneToFive());
    LArrayIterator survivor(*array);
    {
        // Its detaching must leave the survivor attached, or the survivor would not learn that the
        // array is gone.
        LArrayIterator other(*array);  // attached and detached in between
        std::int32_t v;
        EXPECT_TRUE(other.Next(&v));
    }
    std::int32_t v = 0;
    ASSERT_TRUE(survivor.Next(&v));
    array.reset();
    EXPECT_EQ(survivor.GetArray(), nullptr);
    EXPECT_FALSE(survivor.Next(&v));
    EXPECT_FALSE(survivor.Previous(&v));
    EXPECT_FALSE(survivor.Current(&v));
    EXPECT_EQ(survivor.PtrToNext(), nullptr);
    // Resetting does not revive the iterator: the index keeps its destroyed mark instead of
    // becoming 1.
    survivor.ResetTo(1);
    EXPECT_EQ(survivor.GetCurrentIndex(), LArrayIterator::kArrayDestroyed);
    // The destructor runs after the array is gone; the sanitizers would see
    // any access to it.
}
