/*
 * Tests the polar unwrap and wrap and the cylindrical warp by building small pictures from known
 * samples, warping them in place and reading the samples back. Expected pixels mostly come from
 * the warp formulas evaluated again here, point by point, and passed to the shared reference
 * samplers. Because those comparisons are exact, the order of operations in the formulas matters
 * as much as their value. The remaining tests pin the order of the argument checks, the effect of
 * regions, rectangles too narrow to warp, stops requested through progress reports, and failed
 * allocations. A call overwrites its bitmap, so the samples are kept apart and a new bitmap is
 * built for each fresh run.
 */
#include "distort/distort.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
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

// Cut after ten decimals, not rounded to the nearest double. Source positions derived from it feed
// exact comparisons, so adding digits could shift a position across a rounding step and change an
// expected sample.
constexpr double kPi = 3.1415926535;

// A smooth picture: a slow wave in both directions, so sampling loses little.
std::vector<uint32_t> SmoothSamples(int w, int h)
{
    std::vector<uint32_t> s;
    // Values stay between 8 and 248 (128 plus or minus 120), so they fit a byte, and times 257
    // they still fit 16 bits. Rows are appended top to bottom, which gives the index y * w + x
    // used by the tests.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.push_back(uint32_t(128 + 60 * std::sin(x * 0.15) + 60 * std::cos(y * 0.11)));
    return s;
}

// Several calls break two rules at once, and the result tells which check runs first. The wrong
// struct size wins over the bad flag 0x20, for instance, so moving a check in the library shows up
// here.
TEST(Polar, ChecksInOrder)
{
    EXPECT_EQ(PX_PolarBitmap(nullptr, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7, 256, 1);
    Bitmap b = MakeBitmap(9, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    b->size = 1;
    EXPECT_EQ(PX_PolarBitmap(b.get(), 0, 0x20), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_PolarBitmap(b.get(), 0, 0x20), RES_PARAMETER_OUT_OF_RANGE);
    // 0x23 carries both the unknown bit 0x20 and the invalid edge mode 3. The unknown bit decides
    // the result; mode 3 alone, as in the next call, gives a different code.
    EXPECT_EQ(PX_PolarBitmap(b.get(), 0, 0x23), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(PX_PolarBitmap(b.get(), 0, 0x03), RES_INVALID_PARAMETER);
    SetPictureRegion(*b, {".........", ".###....."});
    // The shift by 100 columns and -100 rows takes the whole region off the 9 x 7 picture, so no
    // pixel is left to process. The call must report that and leave the samples alone.
    ASSERT_EQ(OffsetBitmapRegion(b.get(), 100, -100), RES_SUCCESS);
    EXPECT_EQ(PX_PolarBitmap(b.get(), 0, 0x10), RES_EMPTY_RANGE);
    EXPECT_EQ(ReadSamples(*b), samples);
    // Bits 8-31 are ignored.
    Bitmap c = MakeBitmap(9, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_PolarBitmap(c.get(), 0, 0xFFFFFF11), 1);
}

TEST(Polar, UnwrapLaysOutAngleAcrossAndDistanceDown)
{
    const int w = 33, h = 25;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 2);
    Bitmap b = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_PolarBitmap(b.get(), 0, POLAR_FLAG_TO_POLAR | EDGE_MODE_CLAMP), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    // The top row is the middle pixel (16, 12) repeated.
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(after[size_t(x * 3 + c)], samples[size_t((12 * w + 16) * 3 + c)]) << x;
    // The bottom row runs round the circle of radius m / 2 = 12: column 0 at angle 0.
    const double W1 = w - 1, rr = 12;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<const void *> array;
    for (int y = 0; y < h; ++y)
        rows.emplace_back(samples.begin() + y * w * 3, samples.begin() + (y + 1) * w * 3);
    for (const auto &row : rows)
        array.push_back(row.data());
    // These four columns are quarter turns: with W1 = 32, column 8 is angle pi / 2. Round the
    // middle (16, 12) with radius 12 they read near (28, 12), (16, 24), (4, 12) and (16, 0), so
    // the circle touches the first and last rows without leaving the picture.
    for (int i : {0, 8, 16, 24}) {
        const double alpha = i * (2 * kPi / W1);
        double xs = std::cos(alpha) * rr + 16, yr = std::sin(alpha) * rr + 12;
        xs = std::clamp(xs, 0.0, double(w - 1));
        yr = std::clamp(yr, 0.0, double(h - 1));
        uint8_t expected[3] = {};
        SampleBilinear8(array.data(), xs, yr, h, 3, w, expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(after[size_t(((h - 1) * w + i) * 3 + c)], expected[c]) << i;
    }
}

// Unwrapping and wrapping back each interpolate, so the result can only be close to the input, not
// equal. That is why this test uses the smooth picture: with noise, neighbouring samples differ
// too much for any useful tolerance.
TEST(Polar, UnwrapThenWrapRestoresTheInscribedCircle)
{
    for (int bpp : {8, 48}) {
        const int w = 61, h = 61;
        std::vector<uint32_t> samples = SmoothSamples(w, h);
        if (bpp == 48) {
            std::vector<uint32_t> deep;
            // 257 spreads a byte evenly over 16 bits (255 becomes 65535). Dividing by the same
            // scale below brings both sides back to byte steps, so one tolerance serves both
            // depths.
            for (uint32_t v : samples)
                for (int k = 0; k < 3; ++k)
                    deep.push_back(v * 257);
            samples = deep;
        }
        const int spp = bpp == 48 ? 3 : 1;
        Bitmap b = bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                            : MakeBitmap(w, h, 48, samples);
        ASSERT_EQ(PX_PolarBitmap(b.get(), 0, POLAR_FLAG_TO_POLAR | EDGE_MODE_CLAMP), 1);
        // The wrap uses the fill mode so that places outside the polar layout become visible as
        // white. The unwrap before it stays inside the picture, as its largest radius is 30 about
        // the centre (30, 30).
        ASSERT_EQ(PX_PolarBitmap(b.get(), 0xFFFFFF, EDGE_MODE_FILL), 1);
        const std::vector<uint32_t> after = ReadSamples(*b);
        const uint32_t scale = bpp == 48 ? 257 : 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double r = std::hypot(x - 30, y - 30);
                // Index of the pixel's first channel. At 48 bits the three channels were given
                // equal values, and only this one is compared.
                const size_t i = size_t((y * w + x) * spp);
                // Distance r reads polar row 2r, so r = 30 meets the last row, 60. Pixels from 26
                // to 31 are not checked, because near that limit the result may blend picture and
                // fill.
                if (r < 26) {
                    ASSERT_LE(std::abs(int(after[i] / scale) - int(samples[i] / scale)), 24) << x << "," << y;
                } else if (r > 31) {
                    // Beyond m / 2 the wrap reads below the last row: the fill.
                    ASSERT_EQ(after[i], bpp == 48 ? 65280u : 255u) << x << "," << y;
                }
            }
    }
}

// With one column W1 is 0, with one row H1 is 0, and in both cases m is 0. The formulas would then
// divide by zero, so the call has to succeed and leave the pixels as they are, in both directions.
TEST(Polar, RectanglesOnePixelAcrossStay)
{
    for (POINT size : {POINT{1, 6}, POINT{7, 1}})
        for (uint32_t flags : {0x10u, 0x0u, 0x11u, 0x01u}) {
            const std::vector<uint32_t> samples = NoiseSamples(size_t(size.x * size.y * 3), 256, 3);
            Bitmap b = MakeBitmap(size.x, size.y, 24, samples);
            EXPECT_EQ(PX_PolarBitmap(b.get(), 0x123456, flags), 1);
            EXPECT_EQ(ReadSamples(*b), samples) << size.x << "x" << size.y << " " << flags;
        }
}

TEST(Polar, RegionOnlyChangesItsPixels)
{
    const int w = 20, h = 16;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 4);
    Picture region(size_t(h), std::string(size_t(w), '.'));
    // The pattern leaves out 3 pixels in each row of 15, which keeps 168 of 210. Every side of the
    // rectangle still holds selected pixels, so the bounds of the region stay columns 3 to 17 and
    // rows 2 to 13, and the warp is centred on (10, 8).
    for (int y = 2; y < 14; ++y)
        for (int x = 3; x < 18; ++x)
            region[size_t(y)][size_t(x)] = (x + y) % 5 ? '#' : '.';
    Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*b, region);
    ASSERT_EQ(PX_PolarBitmap(b.get(), 0, 0x11), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    int changed = 0;
    for (int i = 0; i < w * h; ++i) {
        if (region[size_t(i / w)][size_t(i % w)] != '#') {
            ASSERT_EQ(after[size_t(i)], samples[size_t(i)]) << i;
        } else {
            changed += after[size_t(i)] != samples[size_t(i)];
        }
    }
    // Guards against a call that does nothing, which would pass the check on the unselected
    // pixels. The limit is well under 168 because a warped pixel can happen to receive its old
    // value.
    EXPECT_GT(changed, 50);
    // The top row of the rectangle is its middle pixel (10, 8) wherever the region lets it.
    for (int x = 3; x < 18; ++x) {
        if (region[2][size_t(x)] == '#') {
            EXPECT_EQ(after[size_t(2 * w + x)], samples[size_t(8 * w + 10)]);
        }
    }
}

// Both directions over every depth and edge mode, on every vector path, against the warp
// computed point by point: wide and tall pictures, so that the unwrap's circle meets the
// last row or column and the wrap reads beyond the polar layout.
TEST(Polar, MatchesTheDirectWarpOnEveryPath)
{
    struct Size {
        int w, h;
    } sizes[] = {{41, 23}, {19, 30}};
    // A failing ASSERT inside this lambda returns from the lambda only, not from the test. The
    // lambda captures by reference and runs within this statement.
    pxtest::ForEachCpuPath([&](CpuPath) {
        for (const Size &size : sizes)
            for (const DistortDepth &d : kDistortDepths) {
                const int w = size.w, h = size.h;
                const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 8);
                // The centre uses integer division, so 41 x 23 gives (20, 11) and 19 x 30 gives
                // (9, 15). With m = 22 and 18 the unwrap's largest radius is 11 and 9, which
                // reaches exactly row 22 in the first picture and column 18 in the second.
                const double mx = w / 2, my = h / 2, W1 = w - 1, H1 = h - 1, m = std::min(W1, H1);
                // Half the diagonal of the picture, measured between pixel centres.
                const double Rmax = std::sqrt((W1 * W1 + H1 * H1) * 0.25);
                for (bool toPolar : {true, false})
                    for (uint32_t edge : {0u, 1u, 2u}) {
                        const uint32_t flags = edge | (toPolar ? POLAR_FLAG_TO_POLAR : 0u);
                        Bitmap b = MakeDepthBitmap(d, w, h, samples);
                        ASSERT_EQ(PX_PolarBitmap(b.get(), MAKE_COLOR_VALUE(10, 20, 30), flags), 1);
                        RadialWarpCase warp = WholeBitmapWarp(d, w, h, 0, 0, edge, MAKE_COLOR_VALUE(10, 20, 30));
                        warp.ringRows = h;
                        auto source = [&](int x, int y, double *xs, double *ys) {
                            if (toPolar) {
                                const double alpha = x * (2 * kPi / W1);
                                // On paper Rmax cancels and leaves (m / 2) * y / H1, running from
                                // 0 in the top row to m / 2 in the bottom row. It is kept
                                // uncancelled because the result is compared exactly and a shorter
                                // form could round differently.
                                const double rr = (1 / (Rmax / (m * 0.5))) * (y * Rmax / H1);
                                *xs = std::cos(alpha) * rr + mx;
                                *ys = std::sin(alpha) * rr + my;
                            } else {
                                const double dx = x - mx, dy = y - my;
                                // atan2 returns angles from -pi to pi, while the polar layout
                                // counts from 0 to 2 pi from left to right. Without the added
                                // turn, the upper half of the picture would read columns left of
                                // 0.
                                double theta = std::atan2(dy, dx);
                                if (theta < 0)
                                    theta += 2 * kPi;
                                *xs = theta * (W1 / (2 * kPi));
                                *ys = std::sqrt(dx * dx + dy * dy) * (((Rmax / (m * 0.5)) / Rmax) * H1);
                            }
                            // Every pixel of the picture has a source point here; whether it lies
                            // outside the picture is left to the edge mode in the reference.
                            return true;
                        };
                        ASSERT_EQ(ReadSamples(*b), ReferencePointWarp(samples, warp, source))
                            << w << "x" << h << " " << d.bpp << " bits, flags " << flags;
                    }
            }
    });
}

// Source column of the cylinder for column x of a rectangle left .. right - 1.
double CylinderSource(int x, int left, int right, int32_t value)
{
    // Both divisions are integer ones, so an odd width puts the middle on a pixel: 0 .. 23 gives
    // mid = 11 and half = 11. The rectangle needs at least two columns, since half = 0 makes both
    // profiles undefined. From there dx / half stays within -1 .. 1, as asin requires.
    const int mid = (left + right) / 2;
    const double half = (right - left) / 2, k = kPi / (half + half), s = std::abs(value) * 0.01;
    const double dx = x - mid;
    // Both profiles keep the middle and the ends at -half and half in place and bend what lies
    // between. For columns 0 .. 22, column 16 (dx = 5) reads about 14.98 at value 60, nearer the
    // middle, and about 16.88 at value -40, farther out.
    const double t = value < 0 ? std::sin(dx * k) * half : std::asin(dx / half) / k;
    const double xs = (t - dx) * s + dx + mid;
    // Only at or beyond right is the column clamped: 15.0000001 stays.
    return xs >= right ? right - 1 : (xs < left ? left : xs);
}

// The value is tested first, then value 0 ends the call early, then the direction is tested. So
// direction 7 is accepted with value 0, though it is no valid direction.
TEST(Cylindrical, ChecksInOrder)
{
    EXPECT_EQ(PX_CylindricalBitmap(nullptr, 50, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7, 256, 5);
    Bitmap b = MakeBitmap(9, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_CylindricalBitmap(b.get(), 101, 7), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(PX_CylindricalBitmap(b.get(), -101, 0), RES_PARAMETER_OUT_OF_RANGE);
    {
        // The second report is answered with 0, which lets the call go on. The early exit must
        // still report both 0 and 100, and the braces end the recorder before the next call.
        StatusRecorder recorder(2, 0);
        EXPECT_EQ(PX_CylindricalBitmap(b.get(), 0, 7), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(PX_CylindricalBitmap(b.get(), 50, 2), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CylindricalBitmap(b.get(), 50, -1), RES_INVALID_PARAMETER);
    // The emptiness test comes before the direction.
    SetPictureRegion(*b, {".........", ".###....."});
    ASSERT_EQ(OffsetBitmapRegion(b.get(), 100, -100), RES_SUCCESS);
    EXPECT_EQ(PX_CylindricalBitmap(b.get(), 50, 2), RES_EMPTY_RANGE);
    EXPECT_EQ(PX_CylindricalBitmap(b.get(), 50, 1), RES_EMPTY_RANGE);
    EXPECT_EQ(ReadSamples(*b), samples);
}

// Rows are checked against the reference formula first. The vertical direction is then checked
// against that verified result on a transposed picture, so it needs no formula of its own.
TEST(Cylindrical, ProfilesAlongRowsAndColumns)
{
    const int w = 23, h = 9;
    std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 6);
    for (int32_t value : {-100, -40, 60, 100}) {
        Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        ASSERT_EQ(PX_CylindricalBitmap(b.get(), value, 0), 1);
        const std::vector<uint32_t> after = ReadSamples(*b);
        for (int y = 0; y < h; ++y) {
            const std::vector<uint8_t> row(samples.begin() + y * w, samples.begin() + (y + 1) * w);
            for (int x = 0; x < w; ++x) {
                uint8_t expected = 0;
                SampleRowLinear8(row.data(), CylinderSource(x, 0, w, value), 1, w, &expected);
                ASSERT_EQ(after[size_t(y * w + x)], expected) << value << " at " << x << "," << y;
            }
        }
        // At +-100 the outermost columns keep their sources.
        if (std::abs(value) == 100) {
            EXPECT_EQ(after[0], samples[0]);
        }
        // Vertical: the same along the columns of the picture.
        std::vector<uint32_t> transposed(samples.size());
        // Pixel (x, y) moves to column y of row x, and the new rows are h long, hence x * h + y.
        // The comparison after the call uses the same index to turn the result back.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                transposed[size_t(x * h + y)] = samples[size_t(y * w + x)];
        Bitmap v = MakeBitmap(h, w, 8, transposed, BITMAP_ORDER_BGR, GreyPalette(256));
        ASSERT_EQ(PX_CylindricalBitmap(v.get(), value, 1), 1);
        EXPECT_EQ(v->orientation, 1);
        const std::vector<uint32_t> turned = ReadSamples(*v);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(turned[size_t(x * h + y)], after[size_t(y * w + x)]) << value;
    }
}

TEST(Cylindrical, RegionsDeepSamplesAndOnePixelWide)
{
    const int w = 20, h = 6;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 65536, 7);
    Picture region(size_t(h), std::string(size_t(w), '.'));
    // Columns 4 and 16 are multiples of 4 and drop out, so the region's bounds shrink to columns 5
    // to 15. Columns 8 and 12 are holes inside them and must keep their samples.
    for (int y = 1; y < 5; ++y)
        for (int x = 4; x < 17; ++x)
            region[size_t(y)][size_t(x)] = x % 4 ? '#' : '.';
    Bitmap b = MakeBitmap(w, h, 48, samples);
    SetPictureRegion(*b, region);
    ASSERT_EQ(PX_CylindricalBitmap(b.get(), 80, 0), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    for (int y = 0; y < h; ++y) {
        const std::vector<uint16_t> row(samples.begin() + y * w * 3, samples.begin() + (y + 1) * w * 3);
        for (int x = 0; x < w; ++x) {
            // Starts as the pixel's own samples, so a pixel outside the region is expected
            // unchanged. Inside it the sampler overwrites all three.
            uint16_t expected[3] = {uint16_t(samples[size_t((y * w + x) * 3)]), uint16_t(samples[size_t((y * w + x) * 3 + 1)]),
                                    uint16_t(samples[size_t((y * w + x) * 3 + 2)])};
            if (region[size_t(y)][size_t(x)] == '#')
                SampleRowLinear16(row.data(), CylinderSource(x, 5, 16, 80), 3, w, expected);  // columns 5 .. 15 bound the region
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(after[size_t((y * w + x) * 3 + c)], expected[c]) << x << "," << y;
        }
    }
    // half = 0: both profiles would divide 0 by 0; the pixels stay.
    const std::vector<uint32_t> column = NoiseSamples(5, 256, 8);
    for (int32_t value : {-100, 100}) {
        Bitmap one = MakeBitmap(1, 5, 8, column, BITMAP_ORDER_BGR, GreyPalette(256));
        EXPECT_EQ(PX_CylindricalBitmap(one.get(), value, 0), 1);
        EXPECT_EQ(ReadSamples(*one), column);
    }
}

// Rows are computed ahead of their turn, into the stored rows where they have the working
// layout: a stop at any row leaves every row before it as a full run makes it and every
// row after it as it was, in both directions and every edge mode.
TEST(Polar, StopLeavesTheRowsAfterItUnchanged)
{
    constexpr int w = 9, h = 37; // more rows than a band of rows computed together
    for (const int bpp : {8, 24, 48})
        for (const uint32_t flags : {0x10u, 0x11u, 0x12u, 0x00u, 0x01u}) {
            const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * (bpp == 8 ? 1 : 3)), bpp == 48 ? 65536 : 256, 5);
            const size_t rowSamples = samples.size() / h;
            Bitmap whole = bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_GRAY) : MakeBitmap(w, h, bpp, samples);
            ASSERT_EQ(PX_PolarBitmap(whole.get(), 0x102030, flags), 1);
            const std::vector<uint32_t> done = ReadSamples(*whole);
            // Stop 2 leaves one finished row and stop 30 leaves 29. At 24 bits a row has 27
            // samples, so stop 18 expects the first 459 to equal the full run and the other 540 to
            // equal the input.
            for (const int stopAt : {2, 3, 17, 18, 19, 30}) {
                Bitmap b = bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_GRAY) : MakeBitmap(w, h, bpp, samples);
                StatusRecorder recorder(stopAt, 42);
                ASSERT_EQ(PX_PolarBitmap(b.get(), 0x102030, flags), 42);
                // The start reports before any row, then one report after each row.
                const auto written = static_cast<size_t>(stopAt - 1) * rowSamples;
                const std::vector<uint32_t> after = ReadSamples(*b);
                EXPECT_TRUE(std::equal(after.begin(), after.begin() + long(written), done.begin()))
                    << bpp << " bits, flags " << flags << ", stop at " << stopAt;
                EXPECT_TRUE(std::equal(after.begin() + long(written), after.end(), samples.begin() + long(written)))
                    << bpp << " bits, flags " << flags << ", stop at " << stopAt;
            }
        }
}

TEST(PolarCylindrical, StopAndOutOfMemory)
{
    const std::vector<uint32_t> samples = NoiseSamples(8 * 10 * 3, 256, 9);
    for (int op = 0; op < 2; ++op) {
        Bitmap b = MakeBitmap(8, 10, 24, samples);
        StatusRecorder recorder(3, 42);
        const int32_t result = op == 0 ? PX_PolarBitmap(b.get(), 0, 0x10) : PX_CylindricalBitmap(b.get(), 50, 0);
        EXPECT_EQ(result, 42);
        const std::vector<uint32_t> after = ReadSamples(*b);
        // Only the last row is compared, because a stop at the third report comes long before
        // either operation has reached row 9.
        EXPECT_TRUE(std::equal(after.end() - 8 * 3, after.end(), samples.end() - 8 * 3));
    }
    // The four sweeps cover the unwrap, the wrap, and the cylinder along rows and along columns,
    // so that each direction meets failing allocations.
    SweepAllocationFailures(
        "polar", [](BitmapDescriptor *b) { return PX_PolarBitmap(b, 0xFF, 0x11); }, OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "polar back", [](BitmapDescriptor *b) { return PX_PolarBitmap(b, 0xFF, 0x0); }, OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "cylinder", [](BitmapDescriptor *b) { return PX_CylindricalBitmap(b, -70, 0); }, OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "cylinder columns", [](BitmapDescriptor *b) { return PX_CylindricalBitmap(b, 70, 1); },
        OnFailure::UnchangedWhenTurned);
}

}  // namespace
