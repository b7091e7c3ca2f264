/*
 * Checks two numeric helpers: MulDiv's rounding and error answers, and that reseeding with the
 * same number replays the random sequence.
 */
#include "pxproc.h"

#include <gtest/gtest.h>

TEST(MulDiv, RoundsHalvesAwayFromZero) {
    struct Case { int32_t a, b, c, expected; };
    // 3 / -2 is -1.5 and becomes -2. A zero divisor or a result beyond 32 bits answers -1.
    const Case cases[] = {
        {50, 128, 51, 125}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {3, 1, -2, -2}, {1, 1, 3, 0},
        {2, 1, 3, 1}, {5, 7, 0, -1}, {0x7FFFFFFF, 2, 1, -1}, {-0x7FFFFFFF - 1, 1, 1, -0x7FFFFFFF - 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST(RuntimeRandom, FifteenBitRangeAndRepeatableSequence) {
    RuntimeSrand(7);
    int32_t first[8];
    for (int32_t &v : first) {
        v = RuntimeRand();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, RUNTIME_RAND_MAX);
    }
    RuntimeSrand(7);
    for (int32_t v : first) EXPECT_EQ(RuntimeRand(), v);
}
