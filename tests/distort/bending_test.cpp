// Bending and the conventions every distortion shares, seen through PX_BendingBitmap:
// checks and their order, orientation, the centre test, fill colours, edge modes and the
// no-fold rule, regions, progress and out-of-memory paths.
#include "distort/distort.h"
#include "support/allocation_sweep.h"
#include "support/distort_reference.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace pxtest;

namespace {

// Shared by the profile and the hand-made check of the folded disc, so both work with the same
// value.
constexpr double kPi = 3.1415926535;

// The bend's profile about a work rectangle, as the reference warp takes it.
RadialProfileFunction BendProfile(const RECT &rect, int32_t strength)
{
    // Half extents count from the middle pixel, hence the - 1 before the integer division: 21 x 21
    // gives 10, 10 and R = 14.14, while a side of 1 or 2 gives 0.
    const int hw = (rect.right - rect.left - 1) / 2, hh = (rect.bottom - rect.top - 1) / 2;
    const double R = std::sqrt(double(hw) * hw + double(hh) * hh);
    // k maps r = R to a quarter turn, so both profiles return R there and the rim joins the
    // untouched pixels without a step. s turns the percentage into a factor, 500 into 5.
    const double k = kPi / (R + R), s = std::abs(strength) * 0.01;
    // Captures by value because the profile outlives this call. The answer tells the caller what
    // to do: 0 leaves the pixel, 2 marks the profile that can fold, 1 the one that cannot.
    return [=](double r, double, double *rp) {
        if (r > R || R == 0)
            return 0;
        // Near the centre asin(r / R) / k is about 0.637 r, so r' is about (1 - 0.363 s) r. From a
        // strength of about 276 on it turns negative, and a disc around the centre folds over to
        // the far side.
        if (strength > 0) {
            *rp = (std::asin(r / R) / k - r) * s + r;
            return 2;
        }
        *rp = (std::sin(k * r) * R - r) * s + r;
        // Between 0 and R the sine arc does not fall below the straight line, so the bracket is
        // not negative, r' is at least r, and nothing folds.
        return 1;
    };
}

TEST(Bending, ChecksInOrder)
{
    // Most calls carry several wrong arguments at once, and the answer shows which is tested
    // first: pixels, size, signed data, strength, centre, flags.
    EXPECT_EQ(PX_BendingBitmap(nullptr, 100, 0, 0, 0, 0), RES_FAILURE);
    BitmapDescriptor unallocated{};
    ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 4, 4, 8), 1);
    unallocated.size = 0;  // missing pixels are found before the size
    EXPECT_EQ(PX_BendingBitmap(&unallocated, 100, 0, 0, 0, 0), RES_FAILURE);

    Bitmap b = MakeBitmap(7, 5, 24, NoiseSamples(105, 256, 1));
    const std::vector<uint32_t> before = ReadSamples(*b);
    b->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_BendingBitmap(b.get(), 9999, 99, 99, 0, 0xFF), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_BendingBitmap(b.get(), 9999, 99, 99, 0, 0xFF), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    // 501 and -501 are the first values beyond the accepted range of 500 either way.
    EXPECT_EQ(PX_BendingBitmap(b.get(), 501, 99, 99, 0, 0xFF), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(PX_BendingBitmap(b.get(), -501, 99, 99, 0, 0xFF), RES_PARAMETER_OUT_OF_RANGE);
    // The centre comes before the flags; the direction after both.
    EXPECT_EQ(PX_BendingBitmap(b.get(), 100, 99, 2, 0, 0x300), RES_PARAMETER_OUT_OF_RANGE);
    // The centre (3, 2) is valid, which uncovers the flags: 0x300 asks for both directions, 0x21
    // sets a bit outside the accepted ones, and 0x03 is an edge mode beyond 0 to 2.
    EXPECT_EQ(PX_BendingBitmap(b.get(), 100, 3, 2, 0, 0x300), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_BendingBitmap(b.get(), 100, 3, 2, 0, 0x21), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_BendingBitmap(b.get(), 100, 3, 2, 0, 0x03), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), before);
}

TEST(Bending, NoOpReportsAndIgnoresTheCallback)
{
    const std::vector<uint32_t> samples = NoiseSamples(35, 256, 2);
    Bitmap b = MakeBitmap(7, 5, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    StatusRecorder recorder(2, 0);
    // Before the centre and flag tests.
    EXPECT_EQ(PX_BendingBitmap(b.get(), 0, 500, 500, 0, 0xFFFF), 1);
    // The recorder answers 0 at its second call, yet the result is 1: with strength 0 both reports
    // are made and their answers dropped.
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(Bending, CentreMayLieOnePixelOutsideAndOrientationIsRestored)
{
    // A region moves the work rectangle to columns 2..5, rows 1..3.
    const Picture region = {"........", "..####..", "..####..", "..####..", "........"};
    // Centres are picture coordinates, not offsets into the rectangle. Columns 1 and 6 and rows 0
    // and 4 lie one pixel outside it and pass; one step further is refused.
    struct Case {
        int32_t cx, cy, result;
    } cases[] = {{1, 2, 1}, {6, 2, 1}, {3, 0, 1}, {3, 4, 1}, {0, 2, RES_PARAMETER_OUT_OF_RANGE},
                 {7, 2, RES_PARAMETER_OUT_OF_RANGE}, {3, -1, RES_PARAMETER_OUT_OF_RANGE},
                 {3, 5, RES_PARAMETER_OUT_OF_RANGE}};
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(8, 5, 24, NoiseSamples(120, 256, 3));
        SetPictureRegion(*b, region);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
        const std::vector<uint32_t> before = ReadSamples(*b);
        // Radial, row and column bends run one after another on the same bitmap, since acceptance
        // depends on the centre and not on the pixels.
        for (uint32_t flags : {0x000u, 0x100u, 0x200u}) {
            EXPECT_EQ(PX_BendingBitmap(b.get(), 300, c.cx, c.cy, 0, flags), c.result) << c.cx << "," << c.cy;
            EXPECT_EQ(b->orientation, 1);
        }
        if (c.result != 1) {
            EXPECT_EQ(ReadSamples(*b), before);
        }
    }
    // Refused in another orientation: the caller's orientation and pixels come back.
    Bitmap b = MakeBitmap(8, 5, 24, NoiseSamples(120, 256, 3));
    // Only the field is set here. Column 10 is refused because 8 is the last one accepted for a
    // picture 8 wide, and any turn made for the work has to be undone on this way out too.
    b->orientation = 3;
    const std::vector<uint32_t> before = ReadSamples(*b);
    EXPECT_EQ(PX_BendingBitmap(b.get(), 300, 10, 2, 0, 0), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(b->orientation, 3);
    EXPECT_EQ(ReadSamples(*b), before);
}

TEST(Bending, WorksOnTheDisplayedPicture)
{
    // The same picture stored upside down and transposed bends the same as displayed.
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 4);
    Bitmap plain = MakeBitmap(9, 7, 24, samples);
    ASSERT_EQ(PX_BendingBitmap(plain.get(), 400, 3, 2, 0x123456, 0x10), 1);
    for (int orientation : {3, 6}) {
        Bitmap turned = MakeBitmap(9, 7, 24, samples);
        // Moves the stored pixels along with the field, so the displayed picture stays the same
        // and the centre (3, 2) still means the same spot.
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, orientation, 0), 1);
        ASSERT_EQ(PX_BendingBitmap(turned.get(), 400, 3, 2, 0x123456, 0x10), 1);
        EXPECT_EQ(turned->orientation, orientation);
        // Back to orientation 1, so that the samples can be compared one to one with those of
        // plain.
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
        EXPECT_EQ(ReadSamples(*turned), ReadSamples(*plain)) << orientation;
    }
}

TEST(Bending, RadialBendMatchesTheDirectWarpInEveryEdgeModeAndDepth)
{
    // 23 rows: strengths up to 250 stream through a ring, 500 holds nearly all rows.
    const int w = 19, h = 23;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 5);
        for (int32_t strength : {-500, -250, 250, 500}) {
            // The low digit is the edge mode: 0 fills what falls outside, 1 takes the nearest edge
            // pixel, 2 keeps the old pixel. 0x10 applies that mode to folded pixels too, instead
            // of sampling through the centre.
            for (uint32_t flags : {0x0u, 0x1u, 0x2u, 0x10u, 0x11u, 0x12u}) {
                // The first centre is the middle of 19 x 23. From the second, (3, 17), the corner
                // (18, 0) is 22.7 away while R is 14.2, so pixels beyond the reach of the profile
                // are compared as well.
                for (POINT c : {POINT{9, 11}, POINT{3, 17}}) {
                    Bitmap b = MakeDepthBitmap(d, w, h, samples);
                    ASSERT_EQ(PX_BendingBitmap(b.get(), strength, c.x, c.y, 0x00FF8040, flags), 1);
                    RadialWarpCase warp = WholeBitmapWarp(d, w, h, c.x, c.y, flags, 0x00FF8040);
                    // Set after WholeBitmapWarp because it needs that rectangle, and the strength
                    // on top.
                    warp.ringRows = RadialRingRows(warp.rect, strength);
                    EXPECT_EQ(ReadSamples(*b), ReferenceRadialWarp(samples, warp, BendProfile(warp.rect, strength)))
                        << d.bpp << " bits, strength " << strength << ", flags " << flags << ", centre " << c.x
                        << "," << c.y;
                }
            }
        }
    }
}

TEST(Bending, FoldedDiscFillsKeepsOrTakesTheCentre)
{
    const int w = 21, h = 21, cx = 10, cy = 10;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 6);
    // Starts from fresh samples at every call, so that results for different flags can be
    // compared.
    auto bend = [&](int32_t strength, uint32_t flags) {
        Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        EXPECT_EQ(PX_BendingBitmap(b.get(), strength, cx, cy, MAKE_COLOR_VALUE(255, 0, 0), flags), 1);
        return ReadSamples(*b);
    };
    auto at = [&](const std::vector<uint32_t> &s, int x, int y) { return s[size_t(y * w + x)]; };
    // Red 255 on a grey bitmap: (2 x 255) / 8 = 63, nothing added before the division.
    const std::vector<uint32_t> filled = bend(500, 0x10);
    // The furthest point, 3 right and 3 up, has r = 4.24 and r' = -3.25, so it is still folded.
    // The centre itself is filled here because its neighbours fold too.
    for (POINT p : {POINT{cx, cy}, POINT{cx + 1, cy}, POINT{cx - 1, cy}, POINT{cx, cy + 2}, POINT{cx + 3, cy - 3}})
        EXPECT_EQ(at(filled, p.x, p.y), 63u) << p.x << "," << p.y;
    const std::vector<uint32_t> kept = bend(500, 0x12);
    const std::vector<uint32_t> clamped = bend(500, 0x11);
    const std::vector<uint32_t> folded = bend(500, 0x00);
    for (POINT p : {POINT{cx + 1, cy}, POINT{cx, cy + 2}, POINT{cx + 3, cy - 3}}) {
        EXPECT_EQ(at(kept, p.x, p.y), at(samples, p.x, p.y));
        EXPECT_EQ(at(clamped, p.x, p.y), at(samples, cx, cy));
        EXPECT_NE(at(folded, p.x, p.y), 63u);
    }
    // Without the bit the disc shows the picture through the centre: r' = -0.817 at r = 1.
    uint8_t expected = 0;
    // Two pixels suffice: r' lies between -1 and 0, so the pixel right of the centre is sampled
    // between the centre and its left neighbour. The centre has index 1 in this short row, hence
    // the position 1 + r'.
    const uint8_t row[] = {uint8_t(at(samples, cx - 1, cy)), uint8_t(at(samples, cx, cy))};
    const double rp = (std::asin(1 / (10 * std::sqrt(2.0))) * (20 * std::sqrt(2.0) / kPi) - 1) * 5 + 1;
    SampleRowLinear8(row, 1 + rp, 1, 2, &expected);
    EXPECT_EQ(at(folded, cx + 1, cy), expected);

    // The sine profile never folds: the bit changes nothing.
    for (uint32_t edge : {0u, 1u, 2u})
        EXPECT_EQ(bend(-500, edge), bend(-500, edge | 0x10)) << edge;
}

TEST(Bending, LoneCentrePixelIsNotFilled)
{
    // A weak bend folds only the centre itself (r' = 0): it is left as it is.
    const std::vector<uint32_t> samples = NoiseSamples(11 * 9, 200, 7);
    Bitmap b = MakeBitmap(11, 9, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_BendingBitmap(b.get(), 100, 5, 4, MAKE_COLOR_VALUE(255, 255, 255), 0x10), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    EXPECT_EQ(after[4 * 11 + 5], samples[4 * 11 + 5]);
    // The noise stays below 200, so 255 could come from the fill alone. At strength 100 the radius
    // is above 0 everywhere but at the centre, so the neighbours are sampled as usual.
    for (int y = 3; y <= 5; ++y)
        for (int x = 4; x <= 6; ++x)
            EXPECT_NE(after[size_t(y * 11 + x)], 255u) << x << "," << y;
}

TEST(Bending, FillColourFollowsTheWorkingSamples)
{
    // The folded centre pixel shows the fill colour as the working layout stores it.
    struct Case {
        int bpp, order;
        // Three 8-bit parts, or a 16-bit grey value taken as it is when COLOR_VALUE_GRAY16 is set.
        ColorValue fill;
        // Samples of one pixel in stored order: red 1, green 2, blue 3 read back as 3, 2, 1. In 48
        // bits a part is multiplied by 256, so white gives 65280 and not 65535.
        std::vector<uint32_t> expected;
    } cases[] = {
        // 5-5-5 colour works in 8-bit samples: white stays white (a plain x 256 is black).
        {16, BITMAP_ORDER_BGR, 0xFFFFFF, {0x7FFF}},
        {48, BITMAP_ORDER_BGR, 0xFFFFFF, {65280, 65280, 65280}},
        {16, BITMAP_ORDER_GRAY, COLOR_VALUE_GRAY16 | 1000, {1000}},
        {16, BITMAP_ORDER_GRAY, MAKE_COLOR_VALUE(255, 0, 0), {(2 * 255 * 256) / 8}},
        {24, BITMAP_ORDER_BGR, MAKE_COLOR_VALUE(1, 2, 3), {3, 2, 1}},
        {8, BITMAP_ORDER_BGR, MAKE_COLOR_VALUE(255, 0, 0), {63}},
    };
    for (const Case &c : cases) {
        const int spp = SamplesPerPixel(c.bpp, c.order);
        Bitmap b = c.bpp == 8 ? MakeBitmap(9, 9, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256))
                              : MakeBitmap(9, 9, c.bpp, {}, c.order);
        // Strength 500 folds the neighbours as well, which lets the centre take the fill; a weaker
        // bend would leave it alone, as in LoneCentrePixelIsNotFilled.
        ASSERT_EQ(PX_BendingBitmap(b.get(), 500, 4, 4, c.fill, 0x10), 1);
        const std::vector<uint32_t> after = ReadSamples(*b);
        // Pixel (4, 4) in rows of 9 is pixel 40, so its samples start at 40 x spp.
        const std::vector<uint32_t> centre(after.begin() + (4 * 9 + 4) * spp, after.begin() + (4 * 9 + 5) * spp);
        EXPECT_EQ(centre, c.expected) << c.bpp << " bits, order " << c.order;
    }
}

TEST(Bending, PixelsBeyondTheHalfDiagonalAndOutsideTheRegionStay)
{
    const int w = 17, h = 13;
    const std::vector<uint32_t> samples = NoiseSamples(w * h * 3, 256, 8);
    // Centre in a corner: the far corner lies beyond R (8.0 x sqrt 2 < 16 x sqrt 2).
    Bitmap b = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_BendingBitmap(b.get(), 500, 0, 0, 0, 0), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    // Half extents of 17 x 13 are 8 and 6, so R is 10: (10, 0) may change, (11, 0) may not.
    const double R = std::sqrt(8.0 * 8 + 6 * 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::sqrt(double(x * x + y * y)) > R) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(after[size_t((y * w + x) * 3 + c)], samples[size_t((y * w + x) * 3 + c)]) << x << "," << y;
            }

    // A region with a hole: the hole keeps its pixels, yet its neighbours sample them
    // as the same bend over the full rectangle does.
    Picture region(h, std::string(w, '.'));
    // Columns 3 to 13 and rows 2 to 10, which is the rectangle {3, 2, 14, 11} below with right and
    // bottom exclusive.
    for (int y = 2; y < 11; ++y)
        for (int x = 3; x < 14; ++x)
            region[size_t(y)][size_t(x)] = '#';
    Picture holed = region;
    // The holes are the centre (8, 6) and the pixel above it. They do not shrink the rectangle, so
    // both bends share R and the edges.
    holed[6][8] = '.';
    holed[5][8] = '.';
    Bitmap full = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*full, region);
    Bitmap hole = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*hole, holed);
    ASSERT_EQ(PX_BendingBitmap(full.get(), -400, 8, 6, 0, 1), 1);
    ASSERT_EQ(PX_BendingBitmap(hole.get(), -400, 8, 6, 0, 1), 1);
    // The expected picture is the full bend with the two hole pixels put back to their old values.
    std::vector<uint32_t> expected = ReadSamples(*full);
    for (int y : {5, 6})
        for (int c = 0; c < 3; ++c)
            expected[size_t((y * w + 8) * 3 + c)] = samples[size_t((y * w + 8) * 3 + c)];
    EXPECT_EQ(ReadSamples(*hole), expected);
    // The region's own rectangle is the frame: R and the edges come from it.
    RadialWarpCase warp;
    warp.width = w;
    warp.height = h;
    warp.channels = 3;
    // Half extents are 5 and 4 here, so R is 6.4 and not the 10 of the whole picture.
    warp.rect = {3, 2, 14, 11};
    warp.cx = 8;
    warp.cy = 6;
    warp.edge = 1;
    warp.region = holed;
    warp.ringRows = RadialRingRows(warp.rect, -400);  // 14 rows cover the 9 of the rectangle
    const std::vector<uint32_t> got = ReadSamples(*hole), want = ReferenceRadialWarp(samples, warp, BendProfile(warp.rect, -400));
    // Compared sample by sample, so that a mismatch names its pixel and channel.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "pixel " << (i / 3) % w << "," << (i / 3) / w << " channel " << i % 3;
}

TEST(Bending, TinyRectanglesLeaveTheirPixels)
{
    // hw = hh = 0 makes R = 0: the profile would divide 0 by 0 at the centre.
    for (int size : {1, 2}) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(size * size * 3), 256, 9);
        for (int32_t strength : {-500, 500})
            for (uint32_t flags : {0x0u, 0x10u, 0x11u, 0x100u, 0x110u, 0x200u}) {
                // The bend has to succeed and change nothing, also with the flags that would
                // otherwise fill the centre with white.
                Bitmap b = MakeBitmap(size, size, 24, samples);
                EXPECT_EQ(PX_BendingBitmap(b.get(), strength, 0, 0, 0xFFFFFF, flags), 1);
                EXPECT_EQ(ReadSamples(*b), samples) << size << " " << strength << " " << flags;
            }
    }
}

// Horizontal bend by hand: each row on its own about the rectangle's middle.
std::vector<uint32_t> ReferenceLinearBend(const std::vector<uint32_t> &samples, int w, int h, int32_t strength,
                                          uint32_t edge, bool noFold, uint32_t fill)
{
    const RECT rect{0, 0, w, h};
    const RadialProfileFunction profile = BendProfile(rect, strength);
    const int mx = w / 2, my = h / 2;
    // Starts as a copy, so each continue below leaves the pixel at its current value. Sampling
    // reads the original row, so pixels already written do not feed into later ones.
    std::vector<uint32_t> out = samples;
    for (int y = 0; y < h; ++y) {
        const std::vector<uint8_t> row(samples.begin() + y * w, samples.begin() + (y + 1) * w);
        for (int x = 0; x < w; ++x) {
            const double dx = x - mx, dy = y - my;
            const double r = std::sqrt(dx * dx + dy * dy), theta = std::atan2(dy, dx);
            double rp = 0;
            const int how = profile(r, theta, &rp);
            if (how == 0)
                continue;
            double xs;
            // Folded pixels, including the centre with rp = 0, go by the edge mode.
            if (how == 2 && rp <= 0 && noFold) {
                // Mode 2 keeps the pixel. In mode 0 the centre is skipped as well, since its
                // neighbours decide whether it is filled.
                if (edge == 2 || (edge == 0 && dx == 0 && dy == 0))
                    continue;
                if (edge == 0) {
                    out[size_t(y * w + x)] = fill;
                    // A folded direct neighbour on the middle row fills the centre along with
                    // itself. The centre's own turn merely skips, so a fill set by the left
                    // neighbour stays.
                    if (dy == 0 && (dx == 1 || dx == -1))
                        out[size_t(y * w + mx)] = fill;
                    continue;
                }
                // Mode 1 takes the pixel in the middle column of the same row.
                xs = mx;
            } else {
                // The vertical part is dropped, so a row is sampled from itself, and a negative rp
                // changes the side. In a 15 x 11 picture at strength -500 pixel (8, 5) has r = 1
                // and rp = 3.81, so it reads at x = 10.81.
                xs = mx + rp * std::cos(theta);
                // Off the row, mode 0 fills, mode 2 leaves the pixel and mode 1 goes on with the
                // nearest end.
                if (xs < 0 || xs >= w) {
                    if (edge == 0)
                        out[size_t(y * w + x)] = fill;
                    if (edge != 1)
                        continue;
                    xs = xs < 0 ? 0 : w - 1;
                }
            }
            uint8_t v = 0;
            SampleRowLinear8(row.data(), xs, 1, w, &v);
            out[size_t(y * w + x)] = v;
        }
    }
    return out;
}

TEST(Bending, OneDimensionalBendsAlongRowsOrColumns)
{
    const int w = 15, h = 11;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 10);
    std::vector<uint32_t> transposed(samples.size());
    // Swaps the axes: pixel (x, y) moves to index x * h + y of a picture h wide and w high.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            transposed[size_t(x * h + y)] = samples[size_t(y * w + x)];
    const ColorValue white = 0xFFFFFF;
    for (int32_t strength : {-500, -120, 300, 500})
        for (uint32_t flags : {0x0u, 0x1u, 0x2u, 0x10u, 0x11u, 0x12u}) {
            // The caller's centre is only tested; bits 12-31 are ignored.
            Bitmap horizontal = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
            ASSERT_EQ(PX_BendingBitmap(horizontal.get(), strength, 0, 0, white, flags | 0x100 | 0xF000), 1);
            // The reference takes the edge mode and the no-fold bit apart, and 255 as the 8-bit
            // value of white.
            EXPECT_EQ(ReadSamples(*horizontal),
                      ReferenceLinearBend(samples, w, h, strength, flags & 0xF, flags & 0x10, 255))
                << strength << " " << flags;
            // Vertical: the same along the columns of the picture.
            Bitmap vertical = MakeBitmap(h, w, 8, transposed, BITMAP_ORDER_BGR, GreyPalette(256));
            // Bending the columns of the transposed picture and swapping the axes back has to give
            // the horizontal result exactly.
            ASSERT_EQ(PX_BendingBitmap(vertical.get(), strength, 0, 0, white, flags | 0x200), 1);
            EXPECT_EQ(vertical->orientation, 1);
            const std::vector<uint32_t> v = ReadSamples(*vertical);
            std::vector<uint32_t> back(v.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    back[size_t(y * w + x)] = v[size_t(x * h + y)];
            EXPECT_EQ(back, ReadSamples(*horizontal)) << strength << " " << flags;
        }
}

TEST(Bending, FlagsWithTheHorizontalBitAreTheHorizontalBend)
{
    // 0x111: horizontal direction, edge mode 1, no-fold; equal to the same bits spelled apart.
    const std::vector<uint32_t> samples = NoiseSamples(13 * 9, 256, 11);
    Bitmap a = MakeBitmap(13, 9, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_BendingBitmap(a.get(), 450, 6, 4, 0, 0x111), 1);
    // The fill argument 0 plays no part in mode 1. Strength 450 is enough to fold, so the no-fold
    // bit does have an effect here.
    EXPECT_EQ(ReadSamples(*a), ReferenceLinearBend(samples, 13, 9, 450, 1, true, 0));
}

TEST(Bending, CallbackStopEndsWithItsAnswerAndKeepsWrittenRows)
{
    const int w = 9, h = 12;
    const std::vector<uint32_t> samples = NoiseSamples(w * h * 3, 256, 12);
    Bitmap done = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_BendingBitmap(done.get(), 300, 4, 6, 0, 0), 1);
    for (uint32_t flags : {0x000u, 0x100u}) {
        Bitmap b = MakeBitmap(w, h, 24, samples);
        StatusRecorder recorder(3, -77);
        // The answer given at the third report becomes the result unchanged, and the count of 3
        // shows that no report follows it.
        EXPECT_EQ(PX_BendingBitmap(b.get(), 300, 4, 6, 0, flags), -77);
        ASSERT_EQ(recorder.percents.size(), 3u);
        EXPECT_EQ(recorder.percents.front(), 0);
        const std::vector<uint32_t> after = ReadSamples(*b);
        // The rows after the stop are untouched.
        EXPECT_TRUE(std::equal(after.end() - w * 3, after.end(), samples.end() - w * 3));
        // done holds the radial bend, so the first row can be compared for that direction only.
        // Its equality shows that a stop does not undo rows already written.
        if (flags == 0) {
            const std::vector<uint32_t> whole = ReadSamples(*done);
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + w * 3, whole.begin()));
        }
    }
    Bitmap b = MakeBitmap(w, h, 24, samples);
    StatusRecorder recorder;
    ASSERT_EQ(PX_BendingBitmap(b.get(), 300, 4, 6, 0, 0), 1);
    // An uninterrupted bend reports 0 first and 100 last; the steps between are left open.
    EXPECT_EQ(recorder.percents.front(), 0);
    EXPECT_EQ(recorder.percents.back(), 100);
}

TEST(Bending, OutOfMemoryPathsFreeWhatTheyTook)
{
    // The three sweeps cover the radial bend with the no-fold bit, the bend along rows with edge
    // mode 1 and the bend along columns, so memory taken for one direction alone is reached as
    // well.
    SweepAllocationFailures(
        "bend", [](BitmapDescriptor *b) { return PX_BendingBitmap(b, 300, 3, 3, 0xFF, 0x10); }, OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "bend rows", [](BitmapDescriptor *b) { return PX_BendingBitmap(b, -300, 3, 3, 0, 0x101); },
        OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "bend columns", [](BitmapDescriptor *b) { return PX_BendingBitmap(b, 300, 3, 3, 0, 0x200); },
        OnFailure::UnchangedWhenTurned);
}

}  // namespace
