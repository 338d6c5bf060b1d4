// The compiled-in integer minimum and maximum.
#include <gtest/gtest.h>

#include <climits>

#include "base/morvel.h"

TEST(Morvel, MaxAndMin)
{
    struct Case {
        int32_t a, b, max, min;
    };
    // INT_MIN against INT_MAX catches a comparison done by subtracting, whose difference would not
    // fit in 32 bits; the first case covers equal arguments.
    const Case cases[] = { { 3, 3, 3, 3 }, { 1, 2, 2, 1 }, { 2, 1, 2, 1 }, { -7, -3, -3, -7 },
        { INT_MIN, INT_MAX, INT_MAX, INT_MIN } };
    for (const Case& c : cases) {
        EXPECT_EQ(Max(c.a, c.b), c.max) << c.a << "," << c.b;
        EXPECT_EQ(Min(c.a, c.b), c.min) << c.a << "," << c.b;
    }
}
