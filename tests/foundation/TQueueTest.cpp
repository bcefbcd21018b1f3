/*
 * Checks the linked queue that keeps its items through their own TLink base: order and count,
 * removal at each position, and removal during a walk. Most tests queue items that live on the
 * stack and take them out again before they go out of scope. The walk test uses heap items, which
 * it deletes itself, and reads the order of deletion from a string they share.
 */
#include "foundation/TQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varn;

namespace {

// Appends its name to the given string when destroyed, so that string must outlive the item.
// Without one, it leaves no trace.
struct Item : TLink {
    explicit Item(char n, std::string* deleted = nullptr) : name(n), deletedLog(deleted) {}
    ~Item() override
    {
        if (deletedLog)
            *deletedLog += name;
    }
    char name;
    std::string* deletedLog;
};

// The cast is valid only because these tests queue nothing but Items.
std::string Names(const TQueue& queue)
{
    std::string names;
    for (TLink* link = queue.GetHead(); link; link = link->GetNext())
        names += static_cast<Item*>(link)->name;
    return names;
}

}  // namespace

TEST(TQueue, PutAndGetKeepOrderAndCount)
{
    Item a('a'), b('b');
    TQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.NextGet(), nullptr);
    EXPECT_EQ(queue.NextPut(&a), nullptr);
    EXPECT_EQ(queue.NextPut(&b), &a);   // the previous tail
    EXPECT_EQ(queue.GetSize(), 2);
    EXPECT_EQ(queue.NextGet(), &a);
    // An item taken out no longer points into the queue.
    EXPECT_EQ(a.GetNext(), nullptr);
    EXPECT_EQ(queue.NextGet(), &b);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetTail(), nullptr);
}

TEST(TQueue, RemoveRepairsHeadAndTailAndRefusesStrangers)
{
    struct Case {
        char remove;
        bool removed;
        const char* left;
    } cases[] = {
        {'a', true, "bc"},
        {'b', true, "ac"},
        {'c', true, "ab"},   // the tail
        {'x', false, "abc"},
    };
    for (const Case& c : cases) {
        Item a('a'), b('b'), cc('c'), x('x'), d('d');
        Item* byName[] = {&a, &b, &cc};
        TQueue queue;
        for (Item* item : byName)
            queue.NextPut(item);
        // The letters a to c give the indexes 0 to 2, so 'c' selects cc. The stranger x is not in
        // the array and needs its own branch.
        Item* target = c.remove == 'x' ? &x : byName[c.remove - 'a'];

        EXPECT_EQ(queue.Remove(target), c.removed) << c.remove;
        EXPECT_EQ(Names(queue), c.left) << c.remove;
        EXPECT_EQ(queue.GetSize(), int(std::string(c.left).size())) << c.remove;
        EXPECT_EQ(target->GetNext(), nullptr) << c.remove;
        // A put after the removal lands behind the real last item.
        queue.NextPut(&d);
        // Shows a stale tail that the checks above would miss. After 'c' is removed, d must be
        // linked behind b to give "abd"; linked behind c, it would not be reached from the head.
        EXPECT_EQ(Names(queue), std::string(c.left) + "d") << c.remove;
        EXPECT_EQ(queue.GetTail(), &d) << c.remove;
        // Empties the queue before the stack items in it are destroyed.
        while (queue.NextGet()) {
        }
    }
}

TEST(TQueue, RemovingTheOnlyItemEmptiesTheQueue)
{
    Item a('a'), b('b');
    TQueue queue;
    queue.NextPut(&a);
    EXPECT_TRUE(queue.Remove(&a));
    EXPECT_EQ(queue.GetHead(), nullptr);
    EXPECT_EQ(queue.GetTail(), nullptr);
    // With the queue empty again, one put has to set both head and tail.
    queue.NextPut(&b);
    EXPECT_EQ(queue.GetHead(), &b);
    EXPECT_EQ(queue.GetTail(), &b);
    queue.NextGet();
}

TEST(TQueue, DoForEachMayRemoveAndDeleteTheItemItIsGiven)
{
    std::string deleted;
    TQueue queue;
    for (char n : std::string("abcd"))
        queue.NextPut(new Item(n, &deleted));

    struct Context {
        TQueue* queue;
        std::string seen;
    } context{&queue, ""};
    // The walk must have read an item's next link before the callback runs, as the callback may
    // delete the item. Keeping only c covers removal at the head, twice in a row, and behind an
    // item that stays.
    queue.DoForEach(
        [](TLink* link, void* data) {
            auto* ctx = static_cast<Context*>(data);
            auto* item = static_cast<Item*>(link);
            ctx->seen += item->name;
            if (item->name != 'c') {
                ctx->queue->Remove(item);
                delete item;
            }
        },
        &context);

    EXPECT_EQ(context.seen, "abcd");
    EXPECT_EQ(deleted, "abd");
    EXPECT_EQ(Names(queue), "c");
    // Item c is the only one the callback spared, so the test still has to delete it.
    delete queue.NextGet();
}
