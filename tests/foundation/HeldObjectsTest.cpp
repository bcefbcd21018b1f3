// Holds on objects: an owner's release waits for the last holder, on the
// holder's thread, and runs at once when nothing holds the object.
#include "foundation/HeldObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace varn {
namespace {

TEST(HeldObjects, TheReleaseWaitsForTheLastHolder)
{
    int object = 0;
    int released = 0;
    {
        HeldObjects::Hold first(&object);
        HeldObjects::Hold second(&object);
        EXPECT_TRUE(HeldObjects::IsHeld(&object));
        EXPECT_FALSE(HeldObjects::ReleaseWhenLetGo(&object, [&] { ++released; }));
        first.reset();
        EXPECT_EQ(released, 0) << "one holder is left";
    }
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(HeldObjects::IsHeld(&object));
    // Nothing holds it now: the next release runs at once.
    EXPECT_TRUE(HeldObjects::ReleaseWhenLetGo(&object, [&] { ++released; }));
    EXPECT_EQ(released, 2);
}

TEST(HeldObjects, AHolderLettingGoOnItsOwnThreadRunsTheRelease)
{
    int object = 0;
    std::thread::id releasedOn;
    auto hold = std::make_unique<HeldObjects::Hold>(&object);
    HeldObjects::ReleaseWhenLetGo(&object, [&] { releasedOn = std::this_thread::get_id(); });
    std::thread holder([&hold] { hold.reset(); });
    const std::thread::id holderID = holder.get_id();
    holder.join();
    EXPECT_EQ(releasedOn, holderID);
}

}  // namespace
}  // namespace varn
