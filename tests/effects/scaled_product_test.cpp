/*
 * Checks that a built table gives a * b / 255 rounded down, in either order and through Row: 128 x
 * 128 is 16384, which gives 64.
 */
#include "effects/scaled_product.h"

#include <gtest/gtest.h>

TEST(ScaledProductTable, ProductsOnTheByteScaleRoundDown) {
    ScaledProductTable table;
    ASSERT_TRUE(table.Build());
    struct Case { uint32_t a, b, product; };
    for (Case c : {Case{0, 255, 0}, Case{255, 255, 255}, Case{255, 7, 7}, Case{128, 128, 64},
                   Case{254, 254, 253}, Case{1, 254, 0}, Case{16, 16, 1}}) {
        EXPECT_EQ(table(c.a, c.b), c.product) << c.a << " x " << c.b;
        EXPECT_EQ(table(c.b, c.a), c.product) << c.b << " x " << c.a;
        EXPECT_EQ(table.Row(c.a)[c.b], c.product);
    }
}
