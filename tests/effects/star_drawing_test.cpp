#include "effects/light/light.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

StarOptions Star(int32_t x, int32_t y, uint32_t points, uint32_t side, uint32_t inner, uint32_t flags) {
    StarOptions o{};
    o.x = x;
    o.y = y;
    o.points = points;
    o.width = o.height = side;
    o.innerRadius = inner;
    o.color1 = MAKE_COLOR_VALUE(250, 20, 10);
    o.color2 = MAKE_COLOR_VALUE(10, 30, 240);
    o.opacity = 100;
    o.flags = flags;
    return o;
}

// A flat star: no shading along or across, no outline shade, full opacity.
StarOptions Flat(int32_t x, int32_t y, uint32_t points, uint32_t side, uint32_t inner, uint32_t flags) {
    return Star(x, y, points, side, inner, flags);
}

std::vector<uint32_t> Pixel(const BitmapDescriptor &b, int x, int y) {
    const auto all = ReadSamples(b);
    const int n = SamplesPerPixel(b.bitsPerPixel, b.colorOrder);
    const size_t at = (static_cast<size_t>(y) * b.width + x) * n;
    return std::vector<uint32_t>(all.begin() + at, all.begin() + at + n);
}

std::vector<uint32_t> Bgr(ColorValue c) { return {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}; }

Bitmap Grey24(int w, int h, uint32_t level = 60) {
    return MakeBitmap(w, h, 24, std::vector<uint32_t>(static_cast<size_t>(w) * h * 3, level));
}

StarShape Shape(double cx, double cy, double r, uint32_t n, double p, int32_t ridge, bool solid) {
    StarShape s{};
    s.cx = cx;
    s.cy = cy;
    s.rx = s.ry = r;
    s.n = n;
    s.p = p;
    s.ridge = ridge;
    s.solid = solid;
    return s;
}

// Degrees turn to radians through a pi of ten digits: positions agree to about 1e-9.
bool Near(StarPoint a, StarPoint b) { return std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6; }

}  // namespace

TEST(StarDrawing, RefusesBadArgumentsInOrder) {
    Bitmap b = Grey24(20, 10);
    BitmapDescriptor wrongSize = *b, isSigned = *b;
    wrongSize.size = 1;
    isSigned.flags |= BITMAP_FLAG_SIGNED;
    const StarOptions good = Star(10, 5, 5, 8, 50, STAR_SOLID);
    EXPECT_EQ(PX_DrawStarBitmap(nullptr, &good), RES_FAILURE);
    EXPECT_EQ(PX_DrawStarBitmap(&wrongSize, nullptr), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_DrawStarBitmap(&isSigned, nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_DrawStarBitmap(b.get(), nullptr), RES_INVALID_PARAMETER);
    struct Case {
        const char *what;
        void (*change)(StarOptions &);
    };
    const Case refused[] = {
        {"x left of the bounds", [](StarOptions &o) { o.x = -1; }},
        {"x right of the bounds", [](StarOptions &o) { o.x = 21; }},
        {"y below the bounds", [](StarOptions &o) { o.y = 11; }},
        {"no points", [](StarOptions &o) { o.points = 0; }},
        {"inner radius 101", [](StarOptions &o) { o.innerRadius = 101; }},
        {"rotation", [](StarOptions &o) { o.rotation = 36001; }},
        {"tilt", [](StarOptions &o) { o.tilt = -36001; }},
        {"length shading", [](StarOptions &o) { o.lengthShading = 101; }},
        {"ridge", [](StarOptions &o) { o.ridge = -101; }},
        {"cross shading", [](StarOptions &o) { o.crossShading = -101; }},
        {"outline", [](StarOptions &o) { o.outline = 101; }},
        {"centre fill without solid", [](StarOptions &o) { o.flags = STAR_CENTRE_FILL; }},
        {"unknown flag", [](StarOptions &o) { o.flags = 2; }},
        {"width 0", [](StarOptions &o) { o.width = 0; }},
        {"height 0", [](StarOptions &o) { o.height = 0; }},
        {"opacity above 100", [](StarOptions &o) { o.opacity = 101; }},
    };
    const auto before = ReadSamples(*b);
    for (const Case &c : refused) {
        StarOptions o = good;
        c.change(o);
        EXPECT_EQ(PX_DrawStarBitmap(b.get(), &o), RES_INVALID_PARAMETER) << c.what;
    }
    EXPECT_EQ(ReadSamples(*b), before);
    const Case accepted[] = {
        {"centre on the right and bottom edges", [](StarOptions &o) { o.x = 20, o.y = 10; }},
        {"centre on the left and top edges", [](StarOptions &o) { o.x = 0, o.y = 0; }},
        {"cut out", [](StarOptions &o) { o.flags = 0; }},
        {"solid with centre fill", [](StarOptions &o) { o.flags = STAR_SOLID | STAR_CENTRE_FILL; }},
        {"limits", [](StarOptions &o) { o.rotation = -36000, o.tilt = 36000, o.ridge = 100, o.outline = -100; }},
        {"one point", [](StarOptions &o) { o.points = 1; }},
    };
    for (const Case &c : accepted) {
        StarOptions o = good;
        c.change(o);
        EXPECT_EQ(PX_DrawStarBitmap(b.get(), &o), RES_SUCCESS) << c.what;
    }
}

TEST(StarGeometry, TipsLieOnTheTurnedEllipseAndRidgesFollowTheRidgeSetting) {
    StarShape s = Shape(30, 20, 10, 5, 0.4, 0, true);
    s.rx = 20;
    std::vector<StarPointRecord> r(5);
    ASSERT_TRUE(BuildStarPointRecords(s, s.rx, s.ry, r.data()));
    for (int i = 0; i < 5; ++i) {
        const double a = i * 72 * kLightPi / 180;
        EXPECT_NEAR(r[i].axis.x, 30 + 20 * std::cos(a), 1e-6) << i;
        EXPECT_NEAR(r[i].axis.y, 20 - 10 * std::sin(a), 1e-6) << i;
        // Ridge 0: both ridge lines start at the centre, the second back to the point's tip.
        EXPECT_TRUE(Near(r[i].ridgeStart, {30, 20})) << i;
        EXPECT_TRUE(Near(r[i].ridgeEnd2, r[i].axis)) << i;
        EXPECT_TRUE(Near(r[i].ridgeEnd1, r[i].after)) << i;
        EXPECT_NEAR(r[i].edgeAngle1, r[i].edgeAngle2, 1e-9);
    }
    // Ridge 50: the second line runs to the next point's tip, from a point between the
    // centre and the inner vertex after the tip.
    s.ridge = 50;
    BuildStarPointRecords(s, s.rx, s.ry, r.data());
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Near(r[i].ridgeEnd2, r[(i + 1) % 5].axis)) << i;
        const double toStart = std::hypot(r[i].ridgeStart.x - 30, r[i].ridgeStart.y - 20);
        const double toInner = std::hypot(r[i].after.x - 30, r[i].after.y - 20);
        EXPECT_GT(toStart, 0.5);
        EXPECT_LT(toStart, toInner);
    }
    // Ridge 100: the ridge point is the inner vertex itself.
    s.ridge = -100;
    BuildStarPointRecords(s, s.rx, s.ry, r.data());
    EXPECT_TRUE(Near(r[2].ridgeStart, r[2].after));

    // The tilt turns the whole star: a quarter turn takes tip 0 straight up.
    s.ridge = 0;
    s.tilt = kLightPi / 2;
    BuildStarPointRecords(s, s.rx, s.ry, r.data());
    EXPECT_NEAR(r[0].axis.x, 30, 1e-6);
    EXPECT_NEAR(r[0].axis.y, 0, 1e-6);
}

TEST(StarGeometry, EdgeListsHoldTheStarsSamplesByRow) {
    struct Case {
        const char *what;
        bool solid;
        double p;
        bool ridges;  // any ridge samples
    };
    const Case cases[] = {{"solid", true, 0.5, true}, {"cut out", false, 0.5, true},
                          {"cut out, inner radius 100", false, 1.0, false}};
    for (const Case &c : cases) {
        const StarShape s = Shape(20, 15, 12, 6, c.p, 30, c.solid);
        std::vector<StarPointRecord> r(6);
        (c.solid ? BuildStarPointRecords : BuildStarCutoutRecords)(s, s.rx, s.ry, r.data());
        StarEdgeLists lists;
        ASSERT_EQ(BuildStarEdgeLists(s, r.data(), 40, 30, &lists), RES_SUCCESS);
        ASSERT_EQ(lists.rows, 30);
        size_t ridge = 0, edges[2] = {0, 0};
        for (int32_t row = 0; row < 30; ++row)
            for (size_t k = lists.first.get()[row]; k < lists.first.get()[row + 1]; ++k) {
                const StarEdgeNode &n = lists.nodes.get()[k];
                ASSERT_EQ(static_cast<int32_t>(n.row), row) << c.what;
                ASSERT_GE(n.column, 0);
                ASSERT_LE(n.column, 40);
                ASSERT_LT(n.point, 6);
                if (n.type == 2) ++ridge;
                else ++edges[n.type];
            }
        EXPECT_EQ(ridge > 0, c.ridges) << c.what;
        // Each edge is walked once per point, about its length in samples.
        const double edge = std::hypot(r[0].after.x - r[0].axis.x, r[0].after.y - r[0].axis.y);
        EXPECT_EQ(edges[0], 6 * static_cast<size_t>(edge)) << c.what;
        EXPECT_EQ(edges[1], edges[0]) << c.what;
    }
    // Samples outside the rectangle are dropped: a star far larger than it keeps only
    // what falls inside, without walking its whole outline.
    const StarShape huge = Shape(5, 5, 1e9, 3, 0.5, 0, true);
    std::vector<StarPointRecord> r(3);
    BuildStarPointRecords(huge, huge.rx, huge.ry, r.data());
    StarEdgeLists lists;
    ASSERT_EQ(BuildStarEdgeLists(huge, r.data(), 10, 10, &lists), RES_SUCCESS);
    EXPECT_LT(lists.first.get()[10], 100u);
}

TEST(StarDrawing, AFlatStarTakesItsColoursExactlyInsideItsFacets) {
    // Four points of radius 40 about (50, 50), centre filled: below the axis of point 0
    // lies its colour-1 facet, above it the colour-2 facet, away from ridges and outline.
    for (int bpp : {24, 48, 8, 16}) {
        Bitmap b = bpp == 24   ? Grey24(100, 100)
                   : bpp == 48 ? MakeBitmap(100, 100, 48, std::vector<uint32_t>(30000, 1234))
                   : bpp == 8  ? MakeBitmap(100, 100, 8, std::vector<uint32_t>(10000, 60), BITMAP_ORDER_BGR, GreyPalette(256))
                               : MakeBitmap(100, 100, 16, std::vector<uint32_t>(10000, 1234), BITMAP_ORDER_GRAY);
        const StarOptions o = Flat(50, 50, 4, 80, 50, STAR_SOLID | STAR_CENTRE_FILL);
        ASSERT_EQ(PX_DrawStarBitmap(b.get(), &o), RES_SUCCESS) << bpp;
        auto expect = [&](ColorValue c) -> std::vector<uint32_t> {
            const uint32_t red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
            const uint32_t grey = (2 * red + 5 * green + blue + 4) / 8;
            if (bpp == 24) return {blue, green, red};
            if (bpp == 48) return {blue * 257, green * 257, red * 257};
            return {bpp == 8 ? grey : grey * 257};
        };
        EXPECT_EQ(Pixel(*b, 70, 53), expect(o.color1)) << bpp;
        EXPECT_EQ(Pixel(*b, 70, 47), expect(o.color2)) << bpp;
        // Point 1 points up: its colour-1 facet lies clockwise of its axis, to the right.
        EXPECT_EQ(Pixel(*b, 53, 30), expect(o.color1)) << bpp;
        EXPECT_EQ(Pixel(*b, 47, 30), expect(o.color2)) << bpp;
        // Outside the ellipse nothing changes.
        const uint32_t level = bpp == 24 || bpp == 8 ? 60 : 1234;
        EXPECT_EQ(Pixel(*b, 95, 95), std::vector<uint32_t>(bpp == 24 || bpp == 48 ? 3 : 1, level)) << bpp;
    }
}

TEST(StarDrawing, StylesLeaveTheirUndrawnPartsToTheImage) {
    struct Case {
        const char *what;
        uint32_t flags;
        bool centre, between, point;  // changed or not
    };
    // About (50, 50), radius 40, inner radius 16, tips of the solid star at 0, 90, ...
    // degrees (the cut-out star's at 45, 135, ...): the centre lies inside the inner ellipse,
    // (68, 32) at 45 degrees beyond the solid star's inner vertex and inside the cut-out
    // star, (80, 52) in the solid star's point and the cut-out star's wedge.
    const Case cases[] = {
        {"solid", STAR_SOLID, false, false, true},
        {"solid with centre fill", STAR_SOLID | STAR_CENTRE_FILL, true, false, true},
        {"cut out", 0, false, false, true},
    };
    const auto grey = Bgr(MAKE_COLOR_VALUE(60, 60, 60));
    for (const Case &c : cases) {
        Bitmap b = Grey24(100, 100);
        StarOptions o = Flat(50, 50, 4, 80, 40, c.flags);
        o.ridge = 100;  // ridge lines along the edges, away from the tested pixels
        ASSERT_EQ(PX_DrawStarBitmap(b.get(), &o), RES_SUCCESS) << c.what;
        EXPECT_EQ(Pixel(*b, 52, 53) != grey, c.centre) << c.what;
        EXPECT_EQ(Pixel(*b, 68, 32) != grey, c.between) << c.what;
        EXPECT_EQ(Pixel(*b, 80, 52) != grey, c.point) << c.what;
    }
}

TEST(StarDrawing, OpacityZeroAndNegativeRotationsAndOnePoint) {
    Bitmap untouched = Grey24(40, 30);
    StarOptions o = Star(20, 15, 5, 30, 40, STAR_SOLID);
    o.opacity = 0;
    o.lengthShading = -40;
    o.outline = 30;
    ASSERT_EQ(PX_DrawStarBitmap(untouched.get(), &o), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*untouched), ReadSamples(*Grey24(40, 30)));

    // A rotation of -9000 is a rotation of 27000; the tilt likewise.
    Bitmap minus = Grey24(40, 30), plus = Grey24(40, 30);
    o.opacity = 80;
    o.rotation = -9000;
    o.tilt = -4500;
    ASSERT_EQ(PX_DrawStarBitmap(minus.get(), &o), RES_SUCCESS);
    o.rotation = 27000;
    o.tilt = 31500;
    ASSERT_EQ(PX_DrawStarBitmap(plus.get(), &o), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*minus), ReadSamples(*plus));
    EXPECT_NE(ReadSamples(*minus), ReadSamples(*Grey24(40, 30)));

    // One point: a single wedge from the tip round to itself.
    for (uint32_t flags : {0u, STAR_SOLID, STAR_SOLID | STAR_CENTRE_FILL}) {
        Bitmap one = Grey24(40, 30);
        StarOptions single = Star(20, 15, 1, 24, 50, flags);
        single.ridge = 50;
        ASSERT_EQ(PX_DrawStarBitmap(one.get(), &single), RES_SUCCESS) << flags;
        EXPECT_NE(ReadSamples(*one), ReadSamples(*Grey24(40, 30))) << flags;
    }
}

TEST(StarDrawing, OnlyRegionPixelsChangeAndTheCentreIsInBitmapCoordinates) {
    Bitmap whole = Grey24(60, 40), part = Grey24(60, 40);
    const RECT inside{20, 10, 50, 35};
    ASSERT_EQ(SetBitmapRegionRect(part.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    StarOptions o = Star(33, 22, 6, 36, 45, STAR_SOLID);
    o.crossShading = 50;
    o.lengthShading = -30;
    o.outline = 20;
    o.ridge = 25;
    ASSERT_EQ(PX_DrawStarBitmap(part.get(), &o), RES_SUCCESS);
    o.x = 5;  // left of the region's bounds
    EXPECT_EQ(PX_DrawStarBitmap(part.get(), &o), RES_INVALID_PARAMETER);
    // Against the same star drawn without a region: equal inside, untouched outside,
    // where the star still reaches (its ellipse passes x = 15).
    const auto got = ReadSamples(*part), plain = ReadSamples(*Grey24(60, 40));
    o.x = 33;
    Bitmap clipped = Grey24(30, 25);
    // The same star on a bitmap of just the region's size, centre moved with it.
    o.x -= 20;
    o.y -= 10;
    ASSERT_EQ(PX_DrawStarBitmap(clipped.get(), &o), RES_SUCCESS);
    const auto small = ReadSamples(*clipped);
    bool anyChanged = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            for (int k = 0; k < 3; ++k) {
                const size_t at = (static_cast<size_t>(y) * 60 + x) * 3 + k;
                const bool in = x >= 20 && x < 50 && y >= 10 && y < 35;
                if (!in) ASSERT_EQ(got[at], plain[at]) << x << "," << y;
                else ASSERT_EQ(got[at], small[(static_cast<size_t>(y - 10) * 30 + (x - 20)) * 3 + k]) << x << "," << y;
                anyChanged = anyChanged || got[at] != plain[at];
            }
    EXPECT_TRUE(anyChanged);
}

TEST(StarDrawing, StopsInTheCoveragePassesLeaveTheImageAndProgressRunsToTheEnd) {
    StarOptions o = Star(25, 25, 5, 40, 40, STAR_SOLID);
    std::vector<int32_t> percents;
    {
        Bitmap b = Grey24(50, 50);
        StatusRecorder recorder;
        ASSERT_EQ(PX_DrawStarBitmap(b.get(), &o), RES_SUCCESS);
        percents = recorder.percents;
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // Ten steps a row: the ridges take up to 10 percent, the facets up to 90, and only the
    // mix after that writes the image.
    auto callAt = [&](auto first) {
        return static_cast<int>(std::find_if(percents.begin(), percents.end(), first) - percents.begin()) + 1;
    };
    const int lastFacet = static_cast<int>(std::upper_bound(percents.begin(), percents.end(), 90) - percents.begin());
    for (int stopAt : {callAt([](int32_t p) { return p >= 1; }), callAt([](int32_t p) { return p >= 10; }),
                       callAt([](int32_t p) { return p >= 50; }), lastFacet}) {
        Bitmap b = Grey24(50, 50);
        StatusRecorder recorder(stopAt, -3);
        EXPECT_EQ(PX_DrawStarBitmap(b.get(), &o), -3) << stopAt;
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*Grey24(50, 50))) << stopAt;
    }
    Bitmap b = Grey24(50, 50);
    StatusRecorder late(callAt([](int32_t p) { return p >= 97; }), 0);  // rows mixed so far stay
    EXPECT_EQ(PX_DrawStarBitmap(b.get(), &o), 0);
    EXPECT_NE(ReadSamples(*b), ReadSamples(*Grey24(50, 50)));
}

TEST(EffectsAllocation, StarDrawing) {
    SweepAllocationFailures("star drawing", [](BitmapDescriptor *b) {
        StarOptions o = Star(4, 3, 5, 8, 40, STAR_SOLID);
        o.ridge = 30;
        o.lengthShading = 20;
        return PX_DrawStarBitmap(b, &o);
    }, OnFailure::Unchanged);
}
