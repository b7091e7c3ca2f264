#include "support/filter_reference.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pxtest;

namespace {

using BlurCall = int32_t (*)(BitmapDescriptor *, uint32_t, int32_t, int32_t, int32_t);

int32_t Radial(BitmapDescriptor *b, uint32_t dim, int32_t stress, int32_t cx, int32_t cy)
{
    return PX_RadialBlurBitmap(b, dim, stress, cx, cy);
}

int32_t Zoom(BitmapDescriptor *b, uint32_t dim, int32_t stress, int32_t cx, int32_t cy)
{
    return PX_ZoomBlurBitmap(b, dim, static_cast<uint32_t>(stress), cx, cy);
}

// Samples that read the same after a half turn about the middle of a w x h image.
std::vector<uint32_t> PointSymmetric(int w, int h, uint32_t seed)
{
    std::vector<uint32_t> s = NoiseSamples(static_cast<size_t>(w * h), 256, seed);
    for (int i = 0; i < w * h; ++i)
        s[static_cast<size_t>(w * h - 1 - i)] = s[static_cast<size_t>(i)];
    return s;
}

TEST(RadialZoomBlur, ChecksInOrder)
{
    for (BlurCall blur : {Radial, Zoom}) {
        EXPECT_EQ(blur(nullptr, 5, 10, 0, 0), RES_FAILURE);
        BitmapDescriptor unallocated{};
        ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 4, 4, 8), 1);
        unallocated.size = 0;  // the missing pixels are found before the size
        EXPECT_EQ(blur(&unallocated, 5, 10, 0, 0), RES_FAILURE);

        Bitmap bitmap = MakeBitmap(6, 5, 24, NoiseSamples(90, 256, 3));
        const std::vector<uint32_t> before = ReadSamples(*bitmap);
        for (uint32_t size : {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1}) {
            bitmap->size = size;
            EXPECT_EQ(blur(bitmap.get(), 5, -1, 99, 99), RES_INVALID_STRUCT_SIZE);
        }
        bitmap->size = PX_DESCRIPTOR_SIZE;
        bitmap->flags |= BITMAP_FLAG_SIGNED;
        EXPECT_EQ(blur(bitmap.get(), 5, -1, 99, 99), RES_SIGNED_DATA_NOT_SUPPORTED);
        bitmap->flags &= ~BITMAP_FLAG_SIGNED;
        EXPECT_EQ(ReadSamples(*bitmap), before);
    }
    Bitmap bitmap = MakeBitmap(6, 5, 8, {});
    // Stress: radial refuses a negative one, zoom one above 100, both before the no-ops.
    EXPECT_EQ(PX_RadialBlurBitmap(bitmap.get(), 0, -1, 99, 99), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ZoomBlurBitmap(bitmap.get(), 0, 101, 99, 99), RES_PARAMETER_OUT_OF_RANGE);
}

TEST(RadialZoomBlur, NoOpsReportAndIgnoreTheCallback)
{
    const std::vector<uint32_t> samples = NoiseSamples(30, 256, 4);
    struct Case {
        BlurCall blur;
        uint32_t dim;
        int32_t stress;
    } cases[] = {{Radial, 1, 10}, {Radial, 0, 10}, {Radial, 9, 0}, {Zoom, 1, 50}, {Zoom, 0, 0}};
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(6, 5, 8, samples);
        StatusRecorder recorder(2, 0);
        // The centre is far outside: no-ops come before the centre test.
        EXPECT_EQ(c.blur(bitmap.get(), c.dim, c.stress, 500, 500), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
        EXPECT_EQ(ReadSamples(*bitmap), samples);
    }
}

TEST(RadialZoomBlur, CentreMayLieOnePixelOutsideAndOrientationIsRestored)
{
    struct Case {
        int32_t cx, cy, expected;
    } cases[] = {
        {-1, 2, 1}, {6, 2, 1}, {3, -1, 1}, {3, 5, 1}, {6, 5, 1}, {-1, -1, 1},
        {-2, 2, RES_PARAMETER_OUT_OF_RANGE}, {7, 2, RES_PARAMETER_OUT_OF_RANGE},
        {3, -2, RES_PARAMETER_OUT_OF_RANGE}, {3, 6, RES_PARAMETER_OUT_OF_RANGE},
    };
    for (BlurCall blur : {Radial, Zoom}) {
        for (const Case &c : cases) {
            // Stored turned: the 6 x 5 picture is 5 x 6 in the rows.
            Bitmap bitmap = MakeBitmap(6, 5, 8, NoiseSamples(30, 256, 5));
            ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, 8, 0), 1);
            EXPECT_EQ(blur(bitmap.get(), 5, 20, c.cx, c.cy), c.expected) << c.cx << "," << c.cy;
            EXPECT_EQ(bitmap->orientation, 8);
        }
    }

    // A region that lies wholly outside the bitmap leaves an empty rectangle.
    for (BlurCall blur : {Radial, Zoom}) {
        Bitmap bitmap = MakeBitmap(6, 5, 8, {});
        const RECT outside{20, 20, 30, 30};
        ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &outside, REGION_MODE_SET), 1);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, 3, 0), 1);
        EXPECT_EQ(blur(bitmap.get(), 5, 20, 2, 2), RES_EMPTY_RANGE);
        EXPECT_EQ(bitmap->orientation, 3);
    }
}

TEST(ZoomBlur, AveragesAlongTheLineThroughTheCentre)
{
    // One row, centre at its left end: R = trunc(sqrt(9^2 + 1^2)) = 9 and dim 5 gives the
    // table (0,0), (1,0), (-1,0), (0,0), (0,0); pixel x takes trunc(5x / 9) entries.
    const std::vector<uint32_t> ramp = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    Bitmap plain = MakeBitmap(9, 1, 8, ramp);
    ASSERT_EQ(PX_ZoomBlurBitmap(plain.get(), 5, 0, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*plain), (std::vector<uint32_t>{0, 10, 20, 30, 35, 45, 60, 70, 77}));

    // Stress 100 stretches offset k to trunc(k x (10 x rho / R + 1)): pixel 4 reads
    // columns 4 and 4 - 5 (clamped to 0), pixel 8 columns 8, 8 - 9 -> 0, 8 + 9 -> 8, 8.
    Bitmap stretched = MakeBitmap(9, 1, 8, ramp);
    ASSERT_EQ(PX_ZoomBlurBitmap(stretched.get(), 5, 100, 0, 0), 1);
    const std::vector<uint32_t> s = ReadSamples(*stretched);
    EXPECT_EQ(s[4], 20u);
    EXPECT_EQ(s[8], 60u);

    // One column, centre at the top (R = 41): the window is 2 x 5 + 1 = 11 rows of 41,
    // so the rows go through the ring. Pixel y takes trunc(5y / 41) entries of the
    // downward table (0,0), (0,1), (0,-1): rows y, y - 1, y + 1, y, y (row 41 is row 40).
    std::vector<uint32_t> column(41);
    for (int y = 0; y < 41; ++y)
        column[static_cast<size_t>(y)] = 5u * static_cast<uint32_t>(y);
    Bitmap tall = MakeBitmap(1, 41, 8, column);
    ASSERT_EQ(PX_ZoomBlurBitmap(tall.get(), 5, 0, 0, 0), 1);
    std::vector<uint32_t> expected = column;
    for (int y = 9; y < 41; ++y) {
        const int count = 5 * y / 41;
        const int rows[5] = {y, y - 1, std::min(y + 1, 40), y, y};
        int sum = 0;
        for (int k = 0; k < count; ++k)
            sum += 5 * rows[k];
        expected[static_cast<size_t>(y)] = static_cast<uint32_t>(sum / count);
    }
    EXPECT_EQ(expected[20], 97u);
    EXPECT_EQ(expected[40], 198u);
    EXPECT_EQ(ReadSamples(*tall), expected);
}

TEST(RadialBlur, SpinsAlongTheArcStartingBeforeThePixel)
{
    // 9 x 9, centre (4, 4): R = 7; dim 7 gives step 1, stress 1 an arc of 45 degrees, and
    // 2 x trunc(7 sin 45) + 1 = 9 rows: the whole bitmap is held. Pixel (8, 4) samples four
    // points of radius 4 from -12.9 degrees on, rounded to column 8 of rows 3, 4, 5, 5.
    std::vector<uint32_t> stripes(81);
    for (int i = 0; i < 81; ++i)
        stripes[static_cast<size_t>(i)] = 10u * static_cast<uint32_t>(i / 9);
    Bitmap bitmap = MakeBitmap(9, 9, 8, stripes);
    ASSERT_EQ(PX_RadialBlurBitmap(bitmap.get(), 7, 1, 4, 4), 1);
    const std::vector<uint32_t> s = ReadSamples(*bitmap);
    EXPECT_EQ(s[4 * 9 + 8], 42u);  // (30 + 40 + 50 + 50) / 4
    EXPECT_EQ(s[4 * 9 + 0], 37u);  // the half turn: rows 5, 4, 3, 3
    EXPECT_EQ(s[4 * 9 + 4], 40u);  // the centre keeps its value
}

TEST(RadialZoomBlur, ResultsAreSymmetricAboutTheCentre)
{
    // A picture that reads the same after a half turn about (8, 6) blurs into one that does
    // too, with the whole bitmap held and with the rows streaming through the ring.
    const int w = 17, h = 13;
    const std::vector<uint32_t> samples = PointSymmetric(w, h, 11);
    struct Case {
        BlurCall blur;
        uint32_t dim;
        int32_t stress;
        bool axesOnly;  // zoom directions are whole degrees: only axes and diagonals pair up
    } cases[] = {
        {Radial, 10, 5, false}, {Radial, 3, 1, false}, {Radial, 40, 30, false},
        {Zoom, 6, 0, true},     {Zoom, 8, 30, true},   {Zoom, 12, 100, true},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(w, h, 8, samples);
        ASSERT_EQ(c.blur(bitmap.get(), c.dim, c.stress, 8, 6), 1);
        const std::vector<uint32_t> s = ReadSamples(*bitmap);
        EXPECT_EQ(s[6 * w + 8], samples[6 * w + 8]) << "centre";
        int compared = 0, changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int dx = x - 8, dy = y - 6;
                if (c.axesOnly && dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy))
                    continue;
                ++compared;
                const size_t i = static_cast<size_t>(y * w + x);
                changed += s[i] != samples[i];
                EXPECT_EQ(s[i], s[static_cast<size_t>(w * h) - 1 - i])
                    << "dim " << c.dim << " stress " << c.stress << " at " << x << "," << y;
            }
        EXPECT_GT(changed, compared / 2) << "dim " << c.dim << " stress " << c.stress;
    }
}

TEST(RadialZoomBlur, WindowBeyondTheReachActsAsTheReach)
{
    // 9 x 9 about (4, 4): R = 7.
    const std::vector<uint32_t> samples = NoiseSamples(81 * 3, 256, 12);
    for (BlurCall blur : {Radial, Zoom}) {
        Bitmap atReach = MakeBitmap(9, 9, 24, samples);
        Bitmap beyond = MakeBitmap(9, 9, 24, samples);
        ASSERT_EQ(blur(atReach.get(), 7, 20, 4, 4), 1);
        ASSERT_EQ(blur(beyond.get(), 4000000000u, 20, 4, 4), 1);
        EXPECT_EQ(ReadSamples(*beyond), ReadSamples(*atReach));
        EXPECT_NE(ReadSamples(*beyond), samples);
    }
}

TEST(RadialZoomBlur, DeepSamplesAndRegions)
{
    // 16-bit grey blurs as 8-bit grey scaled by 256, up to the truncation of the means.
    const std::vector<uint32_t> noise = NoiseSamples(15 * 11, 256, 13);
    std::vector<uint32_t> deep(noise.size());
    for (size_t i = 0; i < noise.size(); ++i)
        deep[i] = noise[i] * 256;
    for (BlurCall blur : {Radial, Zoom}) {
        Bitmap narrow = MakeBitmap(15, 11, 8, noise);
        Bitmap wide = MakeBitmap(15, 11, 16, deep, BITMAP_ORDER_GRAY);
        ASSERT_EQ(blur(narrow.get(), 8, 25, 5, 6), 1);
        ASSERT_EQ(blur(wide.get(), 8, 25, 5, 6), 1);
        const std::vector<uint32_t> a = ReadSamples(*narrow), b = ReadSamples(*wide);
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(b[i] / 256, a[i]) << i;

        // With a region only its pixels change; the centre may sit one pixel outside it.
        Bitmap region = MakeBitmap(15, 11, 8, noise);
        const RECT inside{4, 3, 10, 9};
        ASSERT_EQ(SetBitmapRegionRect(region.get(), nullptr, &inside, REGION_MODE_SET), 1);
        ASSERT_EQ(blur(region.get(), 8, 25, 10, 9), 1);
        EXPECT_EQ(blur(region.get(), 8, 25, 11, 9), RES_PARAMETER_OUT_OF_RANGE);
        const std::vector<uint32_t> r = ReadSamples(*region);
        int changed = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 15; ++x) {
                const size_t i = static_cast<size_t>(y * 15 + x);
                if (x < 4 || x >= 10 || y < 3 || y >= 9) {
                    EXPECT_EQ(r[i], noise[i]) << x << "," << y;
                }
                changed += r[i] != noise[i];
            }
        EXPECT_GT(changed, 10);
    }
}

} // namespace
