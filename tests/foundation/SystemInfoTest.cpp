/*
 * Checks the system version flags after DetermineOSParams has run, and the intersection of index
 * sets, which is empty when one set is.
 */
#include "foundation/SystemInfo.h"

#include <gtest/gtest.h>

using namespace varn;

TEST(SystemInfo, NewerSystemPathsAndIndexIntersection)
{
    DetermineOSParams();
    EXPECT_TRUE(CATALINA_10_15_ORLATER);
    EXPECT_TRUE(isOnMountainLionOrBetter());
    EXPECT_TRUE(isOnMavericksOrBetter());

    EXPECT_EQ(vhIntersectionWithIndexSet({1, 3, 5, 7}, {3, 4, 5, 9}), (std::set<std::size_t>{3, 5}));
    EXPECT_TRUE(vhIntersectionWithIndexSet({1, 2}, {}).empty());
}
