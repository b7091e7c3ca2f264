// Curve arrays, user tables and functional tables.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Marks entries a call did not write: curves hold thousandths, and no expected value in these
// tests equals this one.
constexpr int32_t kUntouched = -12345;
constexpr uint32_t kUntouchedEntry = 0xDEADBEEF;

// Runs the curve call, expects its success value 1 and returns the whole buffer, so a test can
// also look at entries that were not written. The call is given no buffer length; the length here
// must therefore exceed the largest x among the points. The default of 300 leaves spare entries
// after x 255.
std::vector<int32_t> Curve(const std::vector<CurvePoint> &points, int32_t linear, uint32_t *countOut = nullptr,
                           size_t length = 300) {
    std::vector<int32_t> curve(length, kUntouched);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(PX_GetCurvePoints(curve.data(), points.data(), static_cast<uint32_t>(points.size()), countOut,
                                linear),
              1);
    return curve;
}

// Same pattern for user tables, except that size is both the allocation and the table size told to
// the call, so it must be one the call accepts.
std::vector<uint32_t> UserTable(const std::vector<CurvePoint> &points, uint32_t size = 256,
                                uint32_t *countOut = nullptr) {
    std::vector<uint32_t> lut(size, kUntouchedEntry);
    EXPECT_EQ(PX_GetUserLookUpTable(lut.data(), size, points.data(), static_cast<int32_t>(points.size()),
                                    countOut),
              1);
    return lut;
}

}  // namespace

TEST(CurvePoints, StraightSegments) {
    uint32_t count = 0;
    const auto curve = Curve({{0, 0}, {255, 255}}, 1, &count);
    EXPECT_EQ(count, 256u);
    for (int32_t x = 0; x <= 255; ++x) ASSERT_EQ(curve[x], 1000 * x) << x;
    EXPECT_EQ(curve[256], kUntouched);

    // Thousandths truncated toward zero, also below zero.
    const auto falling = Curve({{10, 0}, {13, -1}, {16, 1}}, 1, &count);
    // The count covers every x from the first point to the last, not the points: 16 - 10 + 1 = 7.
    EXPECT_EQ(count, 7u);
    // Entries 9 to 17, one spare at either side of the span. From x 10 to 13 the line falls by a
    // third per step, so x 12 is -666.67 and becomes -666, where rounding down would give -667.
    // From 13 to 16 it rises by two thirds: -333, 333, 1000.
    EXPECT_EQ(std::vector<int32_t>(falling.begin() + 9, falling.begin() + 18),
              (std::vector<int32_t>{kUntouched, 0, -333, -666, -1000, -333, 333, 1000, kUntouched}));
}

TEST(CurvePoints, CatmullRomThroughThePoints) {
    uint32_t count = 0;
    const auto curve = Curve({{0, 0}, {128, 200}, {255, 255}}, 0, &count);
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(curve[0], 0);
    // The spline passes through its control points exactly, with no rounding loss at the middle
    // one.
    EXPECT_EQ(curve[128], 200000);
    EXPECT_EQ(curve[255], 255000);
    // Monotone data give a curve that stays between its neighbours.
    for (int32_t x = 1; x <= 255; ++x) ASSERT_GE(curve[x], curve[x - 1]) << x;

    // Two points with doubled ends: the spline's S shape.
    const auto s = Curve({{0, 0}, {255, 255}}, 0);
    // With the ends doubled, the value at fraction t of the span is 127.5 (t + 3t^2 - 2t^3). At
    // 64/255 that is about 52.06. At 192/255 it is about 203.998, which the integer division cuts
    // to 203, so rounding to nearest would fail here.
    EXPECT_EQ(s[64] / 1000, 52);
    EXPECT_EQ(s[128] / 1000, 128);
    EXPECT_EQ(s[192] / 1000, 203);
}

TEST(CurvePoints, OrderOfPointsDoesNotMatter) {
    const std::vector<CurvePoint> sorted = {{0, 10}, {100, 90}, {200, 30}};
    const std::vector<CurvePoint> shuffled = {{200, 30}, {0, 10}, {100, 90}};
    // Whole buffers are compared, unwritten entries included, so the written span must agree as
    // well as the values.
    for (int32_t linear : {0, 1}) EXPECT_EQ(Curve(sorted, linear), Curve(shuffled, linear)) << linear;
    EXPECT_EQ(UserTable(sorted), UserTable(shuffled));
}

TEST(CurvePoints, PointsOnOneXSpanNothing) {
    // The zero-width segment between the two points at x 50 is passed over.
    const std::vector<CurvePoint> points = {{0, 0}, {50, 100}, {50, 100}, {100, 0}};
    uint32_t count = 0;
    const auto line = Curve(points, 1, &count);
    EXPECT_EQ(count, 101u);
    // Halfway from (0, 0) to (50, 100), hence 50 in thousandths; x 75 mirrors it on the way down.
    EXPECT_EQ(line[25], 50000);
    EXPECT_EQ(line[50], 100000);
    EXPECT_EQ(line[75], 50000);
    const auto spline = Curve(points, 0);
    EXPECT_EQ(spline[0], 0);
    EXPECT_EQ(spline[50], 100000);
    EXPECT_EQ(spline[100], 0);
    const auto lut = UserTable(points);
    EXPECT_EQ(lut[50], 100u);
    // The last point is at x 100, so entry 101 is the first one left alone.
    EXPECT_EQ(lut[101], kUntouchedEntry);
}

TEST(CurvePoints, Checks) {
    std::vector<int32_t> curve(10);
    const std::vector<CurvePoint> two = {{0, 0}, {5, 5}};
    // An x is used as an index into the output, so -1 would fall before its start.
    const std::vector<CurvePoint> negative = {{0, 0}, {-1, 5}};
    EXPECT_EQ(PX_GetCurvePoints(nullptr, two.data(), 2, nullptr, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetCurvePoints(curve.data(), nullptr, 2, nullptr, 0), RES_INVALID_PARAMETER);
    // A single point is refused here, while the user table call accepts it and returns 1.
    EXPECT_EQ(PX_GetCurvePoints(curve.data(), two.data(), 1, nullptr, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetCurvePoints(curve.data(), negative.data(), 2, nullptr, 1), RES_INVALID_PARAMETER);
}

TEST(UserLookUpTable, SplineLimitedToTheTable) {
    uint32_t count = 0;
    const auto lut = UserTable({{0, 0}, {255, 255}}, 256, &count);
    EXPECT_EQ(count, 256u);
    struct Pin { int x; uint32_t v; };
    // These are the whole parts of the two-point spline in thousandths; x 192 again gives 203 and
    // not 204.
    for (const Pin &p : {Pin{0, 0}, Pin{64, 52}, Pin{128, 128}, Pin{192, 203}, Pin{255, 255}})
        EXPECT_EQ(lut[p.x], p.v) << p.x;
    EXPECT_EQ(UserTable({{0, 0}, {128, 200}, {255, 255}})[128], 200u);

    // A bump overshoots above the top and below 0 beside it: the table is cut, the curve not.
    const std::vector<CurvePoint> bump = {{0, 0}, {10, 4095}, {20, 4095}, {30, 0}, {40, 0}, {50, 4095}};
    const auto table = UserTable(bump, 4096);
    // The same points without the limit. Midway between equal neighbours the spline gives (9 x
    // 4095 + 9 x 4095) / 16, about 4607 at x 15, and -(4095 + 4095) / 16, about -512 at x 35.
    const auto curve = Curve(bump, 0);
    EXPECT_GT(*std::max_element(curve.begin() + 10, curve.begin() + 21), 4095000);
    EXPECT_LT(*std::min_element(curve.begin() + 30, curve.begin() + 41), 0);
    EXPECT_EQ(*std::max_element(table.begin() + 10, table.begin() + 21), 4095u);
    EXPECT_EQ(*std::min_element(table.begin() + 30, table.begin() + 41), 0u);
    EXPECT_EQ(table[51], kUntouchedEntry);
}

TEST(UserLookUpTable, Checks) {
    // Large enough for both table sizes used below, so the same buffer serves the 256 and the 4096
    // calls.
    std::vector<uint32_t> lut(4096, kUntouchedEntry);
    const std::vector<CurvePoint> two = {{0, 0}, {5, 5}};
    EXPECT_EQ(PX_GetUserLookUpTable(nullptr, 256, two.data(), 2, nullptr), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetUserLookUpTable(lut.data(), 256, nullptr, 2, nullptr), RES_INVALID_PARAMETER);
    // 1024 would fit the buffer and is still refused. 65535 would not fit, so its refusal has to
    // come before any write.
    for (uint32_t size : {0u, 255u, 1024u, 65535u})
        EXPECT_EQ(PX_GetUserLookUpTable(lut.data(), size, two.data(), 2, nullptr), RES_INVALID_PARAMETER) << size;

    // Fewer than two points: nothing written, count 1.
    uint32_t count = 0;
    EXPECT_EQ(PX_GetUserLookUpTable(lut.data(), 256, two.data(), 1, &count), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(lut[0], kUntouchedEntry);

    // Control points must name entries of the table (they would be written past its end).
    const std::vector<CurvePoint> beyond = {{0, 0}, {256, 255}};
    const std::vector<CurvePoint> before = {{-3, 0}, {255, 255}};
    EXPECT_EQ(PX_GetUserLookUpTable(lut.data(), 256, beyond.data(), 2, &count), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetUserLookUpTable(lut.data(), 256, before.data(), 2, &count), RES_INVALID_PARAMETER);
    // The points refused for 256 entries are accepted here: the limit on x follows the table size,
    // and index 256 now exists.
    EXPECT_EQ(PX_GetUserLookUpTable(lut.data(), 4096, beyond.data(), 2, &count), 1);
    EXPECT_EQ(lut[0], 0u);
    EXPECT_EQ(lut[256], 255u);
}

TEST(FunctionalLookupTable, Curves) {
    struct Case {
        uint32_t type;
        int32_t factor;
        // Pairs of table index and expected entry.
        std::vector<std::pair<int, uint32_t>> pins;
    };
    // Both ends stay at 0 and 255 while the middle bends: at 128 the exponential falls below the
    // identity (96) and the logarithm rises above it (149). The sigmoid has the same pins for 50
    // and -50, so the sign of its factor makes no difference.
    const Case cases[] = {
        {FUNCTIONAL_LUT_EXPONENTIAL, 10, {{0, 0}, {128, 96}, {255, 255}}},
        {FUNCTIONAL_LUT_LOGARITHMIC, 10, {{0, 0}, {128, 149}, {255, 255}}},
        {FUNCTIONAL_LUT_SIGMOID, 50, {{0, 0}, {64, 18}, {127, 126}, {128, 128}, {192, 237}, {255, 255}}},
        {FUNCTIONAL_LUT_SIGMOID, -50, {{0, 0}, {64, 18}, {127, 126}, {128, 128}, {192, 237}, {255, 255}}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> lut(256, kUntouchedEntry);
        ASSERT_EQ(PX_GetFunctionalLookupTable(lut.data(), 256, 0, 255, c.factor, c.type), 1);
        for (const auto &[x, v] : c.pins) EXPECT_EQ(lut[x], v) << c.type << " " << c.factor << " at " << x;
    }
}

TEST(FunctionalLookupTable, LinearAndIdentity) {
    // Factor 0 writes the identity over the range whatever the type (but 2).
    for (uint32_t type : {0u, 1u, 3u, 9u}) {
        std::vector<uint32_t> lut(4096, kUntouchedEntry);
        ASSERT_EQ(PX_GetFunctionalLookupTable(lut.data(), 4096, 100, 200, 0, type), 1) << type;
        // Each entry gets its own index, not its offset from the start of the range.
        for (uint32_t x = 100; x <= 200; ++x) ASSERT_EQ(lut[x], x) << type;
        EXPECT_EQ(lut[99], kUntouchedEntry);
        EXPECT_EQ(lut[201], kUntouchedEntry);
    }
    // Type 2 draws a line between the values already at both ends, limited to the table.
    std::vector<uint32_t> lut(256, 7);
    lut[0] = 255;
    lut[255] = 0;
    // The factor of 5 does not bend the line: every entry is still exactly 255 - x.
    ASSERT_EQ(PX_GetFunctionalLookupTable(lut.data(), 256, 0, 255, 5, FUNCTIONAL_LUT_LINEAR), 1);
    for (uint32_t x = 0; x <= 255; ++x) ASSERT_EQ(lut[x], 255 - x);
    // 1000 is more than a 256-entry table may hold. The line is formed from the full value and
    // limited afterwards: 1000 - 8 x 100 = 200 at x 18. Limiting the end to 255 first would give
    // about 51 there.
    lut[10] = 1000;
    lut[20] = 0;
    ASSERT_EQ(PX_GetFunctionalLookupTable(lut.data(), 256, 10, 20, 0, FUNCTIONAL_LUT_LINEAR), 1);
    EXPECT_EQ(lut[10], 255u);
    EXPECT_EQ(lut[15], 255u);  // 500 limited
    EXPECT_EQ(lut[18], 200u);
}

TEST(FunctionalLookupTable, Checks) {
    std::vector<uint32_t> lut(256, kUntouchedEntry);
    // Shared by all cases, including the two that succeed and write to it; only return values are
    // compared, so the leftover contents do not matter.
    uint32_t *t = lut.data();
    struct Case {
        uint32_t *lut;
        uint32_t size, start, end;
        int32_t factor;
        uint32_t type;
        int32_t expected;
    };
    // Type 4 is refused with factor 1 but accepted with factor 0, where the type is not needed to
    // write the identity. A negative factor is refused for type 1 and accepted for type 0.
    const Case cases[] = {
        {nullptr, 7, 5, 4, 1, 9, RES_INVALID_PARAMETER},  // start above end first
        {nullptr, 256, 0, 255, 1, 0, RES_INVALID_PARAMETER},
        {t, 512, 0, 255, 1, 0, RES_INVALID_PARAMETER},
        {t, 256, 0, 255, 1, 4, RES_INVALID_PARAMETER},
        {t, 256, 0, 255, 0, 4, 1},
        {t, 256, 0, 255, -1, 1, RES_INVALID_PARAMETER},
        {t, 256, 0, 256, 1, 0, RES_INVALID_PARAMETER},     // the range must lie in the table
        {t, 256, 0, 255, -10, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PX_GetFunctionalLookupTable(c.lut, c.size, c.start, c.end, c.factor, c.type), c.expected)
            << c.size << " " << c.start << " " << c.end << " " << c.factor << " " << c.type;

    // A range of one entry writes that entry alone.
    for (uint32_t type : {0u, 1u, 3u}) {
        std::vector<uint32_t> one(256, kUntouchedEntry);
        // Start equals end, so the range has zero width and nothing can be scaled by it; the entry
        // simply receives its index. Type 2 is left out because it takes its end values from the
        // table itself.
        ASSERT_EQ(PX_GetFunctionalLookupTable(one.data(), 256, 40, 40, 10, type), 1);
        EXPECT_EQ(one[40], 40u);
        EXPECT_EQ(one[39], kUntouchedEntry);
        EXPECT_EQ(one[41], kUntouchedEntry);
    }
}
