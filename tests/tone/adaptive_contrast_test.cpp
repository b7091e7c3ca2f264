// Adaptive contrast against a brute-force window reference, and the stated examples on
// synthetic low-contrast patches.
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/tone_reference.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pxtest;

namespace {

// Each sample from the minimum, maximum and mean of its channel over the d x d window
// (offsets -(d - 1) / 2 .. d / 2, edges repeated).
std::vector<uint32_t> ReferenceAdaptive(const SampleImage &image, int d, uint32_t amount, uint32_t mode,
                                        int64_t largest) {
    std::vector<uint32_t> out(image.samples.size());
    const int lo = (d - 1) / 2, hi = d / 2;
    // How often each column (row) of the image appears in the window of x (y), counted
    // offset by offset, so that very wide windows stay affordable.
    const auto copies = [&](int at, int size) {
        std::vector<int64_t> n(size, 0);
        for (int k = -lo; k <= hi; ++k) ++n[std::clamp(at + k, 0, size - 1)];
        return n;
    };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.channels; ++c) {
                int64_t mn = largest, mx = 0, sum = 0;
                const std::vector<int64_t> cx = copies(x, image.width), cy = copies(y, image.height);
                for (int wy = 0; wy < image.height; ++wy)
                    for (int wx = 0; wx < image.width; ++wx) {
                        if (cx[wx] == 0 || cy[wy] == 0) continue;
                        const int64_t v = image.at(wx, wy, c);
                        mn = std::min(mn, v);
                        mx = std::max(mx, v);
                        sum += v * cx[wx] * cy[wy];
                    }
                const int64_t p = image.at(x, y, c);
                int64_t result = p;
                if (mode == 2 && mx != mn) {
                    const int64_t r = mx - mn, a = std::min<int64_t>(r * amount / 100, largest);
                    if (largest == 255)
                        result = (p - mn) * a / r - (a - r) / 2 + mn;
                    else
                        result = static_cast<int64_t>(std::clamp(
                            double(p - mn) * a / r + mn - double((a - r) / 2), 0.0, double(largest)));
                } else if (mode == 1) {
                    const int64_t m = sum / (int64_t{d} * d), R = std::max(mx - m, m - mn);
                    if (R != 0 && amount != 100) {
                        const double t = std::pow(double(std::llabs(p - m)) / R, 100.0 / amount);
                        result = static_cast<int64_t>(std::clamp(p >= m ? m + t * R : m - t * R, 0.0, double(largest)));
                    }
                }
                out[(static_cast<size_t>(y) * image.width + x) * image.channels + c] =
                    static_cast<uint32_t>(std::clamp<int64_t>(result, 0, largest));
            }
    return out;
}

SampleImage Image(int width, int height, int channels, uint32_t limit, uint32_t seed) {
    return SampleImage{width, height, channels,
                       NoiseSamples(static_cast<size_t>(width) * height * channels, limit, seed)};
}

// Two values in a checkerboard: every window of side 2 or more holds both.
std::vector<uint32_t> Checker(int width, int height, uint32_t a, uint32_t b) {
    std::vector<uint32_t> v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) v.push_back((x + y) % 2 ? b : a);
    return v;
}

}  // namespace

TEST(AdaptiveContrast, ChecksInOrder) {
    Bitmap good = MakeBitmap(4, 4, 24, {});
    BitmapDescriptor small = *good, signedData = *good, unallocated = *good;
    small.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_AdaptiveContrastBitmap(nullptr, 0, 0, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_AdaptiveContrastBitmap(&small, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AdaptiveContrastBitmap(&signedData, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_AdaptiveContrastBitmap(good.get(), 0, 0, 0), RES_INVALID_PARAMETER);
    // A side above 65535 would wrap the window's sample count d x d in 32 bits.
    EXPECT_EQ(PX_AdaptiveContrastBitmap(good.get(), 65536, 200, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AdaptiveContrastBitmap(good.get(), 3, 99, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AdaptiveContrastBitmap(good.get(), 3, 200, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AdaptiveContrastBitmap(good.get(), 3, 200, 3), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AdaptiveContrastBitmap(&unallocated, 3, 200, 1), RES_FAILURE);
    // Side 1 returns at once, whatever the amount and the mode.
    StatusRecorder rec;
    EXPECT_EQ(PX_AdaptiveContrastBitmap(good.get(), 1, 0, 9), 1);
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100}));
}

TEST(AdaptiveContrast, IdentityCases) {
    struct Case { const char *name; std::vector<uint32_t> samples; uint32_t amount, mode; };
    const Case cases[] = {
        {"flat, power", std::vector<uint32_t>(7 * 5 * 3, 77), 300, 1},
        {"flat, linear", std::vector<uint32_t>(7 * 5 * 3, 77), 300, 2},
        {"power 100", NoiseSamples(7 * 5 * 3, 256, 4), 100, 1},
        {"linear 100", NoiseSamples(7 * 5 * 3, 256, 4), 100, 2},
    };
    for (const Case &c : cases)
        for (uint32_t d : {2u, 3u, 5u}) {
            Bitmap b = MakeBitmap(7, 5, 24, c.samples);
            ASSERT_EQ(PX_AdaptiveContrastBitmap(b.get(), d, c.amount, c.mode), 1);
            EXPECT_EQ(ReadSamples(*b), c.samples) << c.name << " d " << d;
        }
}

TEST(AdaptiveContrast, LowContrastPatchExamples) {
    struct Case { uint32_t a, b, amount, mode, outA, outB; };
    const Case cases[] = {
        {100, 150, 200, 2, 75, 175},   // r = 50, a = 100
        {10, 110, 1000, 2, 0, 188},    // a limited to 255: 10 - 77 = -67 written as 0
        {120, 130, 500, 2, 100, 150},  // r = 10, a = 50
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(6, 6, 0, Checker(6, 6, c.a, c.b));
        ASSERT_EQ(PX_AdaptiveContrastBitmap(b.get(), 3, c.amount, c.mode), 1);
        EXPECT_EQ(ReadSamples(*b), Checker(6, 6, c.outA, c.outB)) << c.amount;
    }
    // Power curve, amount 200: the square root of the distance to the mean. On a 4 x 1
    // image with d = 4 the window of column 1 is columns 0..3 of row 0 four times.
    Bitmap p = MakeBitmap(4, 1, 0, {0, 125, 100, 200});  // mean 1700 / 16 = 106, R = 106
    ASSERT_EQ(PX_AdaptiveContrastBitmap(p.get(), 4, 200, 1), 1);
    const double t = std::sqrt(19.0 / 106.0);
    EXPECT_EQ(ReadSamples(*p)[1], static_cast<uint32_t>(106 + t * 106));
}

TEST(AdaptiveContrast, MatchesReference) {
    struct Case { int bpp; uint32_t d, amount, mode; };
    const Case cases[] = {
        {24, 2, 250, 2}, {24, 3, 150, 1}, {24, 4, 400, 2}, {24, 5, 250, 1}, {0, 6, 300, 1},
        {0, 3, 180, 2},  {16, 3, 250, 1}, {16, 4, 300, 2}, {48, 2, 150, 1}, {48, 5, 220, 2},
        {24, 20, 200, 2},  // a window larger than the image
    };
    for (const Case &c : cases) {
        const bool deep = c.bpp == 16 || c.bpp == 48;
        const int ch = (c.bpp == 24 || c.bpp == 48) ? 3 : 1;
        // Low contrast: samples in a narrow band so that the stretch stays mostly in range.
        SampleImage image = Image(13, 11, ch, deep ? 20000 : 80, 17u + c.d);
        for (uint32_t &s : image.samples) s += deep ? 20000 : 80;
        Bitmap b = MakeBitmap(13, 11, c.bpp, image.samples, c.bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
        ASSERT_EQ(PX_AdaptiveContrastBitmap(b.get(), c.d, c.amount, c.mode), 1);
        EXPECT_EQ(ReadSamples(*b), ReferenceAdaptive(image, static_cast<int>(c.d), c.amount, c.mode, deep ? 65535 : 255))
            << "bpp " << c.bpp << " d " << c.d << " mode " << c.mode;
    }
}

TEST(AdaptiveContrast, WindowsFarWiderThanTheBitmapCostWhatTheBitmapHolds) {
    // Sides up to the largest on bitmaps of a few pixels: the edge rows and columns are
    // counted by their copies (the mean weighs them), not visited one copy at a time.
    struct Case { int w, h, bpp; uint32_t d, amount, mode; };
    const Case cases[] = {
        {10, 3, 24, 16384, 300, 1}, {10, 3, 0, 16384, 250, 2}, {3, 10, 48, 16384, 200, 1},
        {10, 3, 16, 65535, 300, 2}, {1, 7, 0, 65535, 400, 1},  {7, 5, 24, 101, 220, 1},
    };
    for (const Case &c : cases) {
        const bool deep = c.bpp == 16 || c.bpp == 48;
        const int ch = (c.bpp == 24 || c.bpp == 48) ? 3 : 1;
        SampleImage image = Image(c.w, c.h, ch, deep ? 20000 : 80, 5u + c.d);
        for (uint32_t &s : image.samples) s += deep ? 20000 : 80;
        Bitmap b = MakeBitmap(c.w, c.h, c.bpp, image.samples, c.bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
        ASSERT_EQ(PX_AdaptiveContrastBitmap(b.get(), c.d, c.amount, c.mode), 1);
        EXPECT_EQ(ReadSamples(*b), ReferenceAdaptive(image, static_cast<int>(c.d), c.amount, c.mode, deep ? 65535 : 255))
            << "bpp " << c.bpp << " d " << c.d << " size " << c.w << "x" << c.h;
    }
}

TEST(AdaptiveContrast, RegionWindowsReachOutside) {
    const SampleImage image = Image(12, 10, 3, 256, 21);
    const RECT region{2, 3, 9, 8};
    Bitmap b = MakeBitmap(12, 10, 24, image.samples);
    SetRectRegion(b.get(), region);
    const uint32_t marks = b->reserved28;
    ASSERT_EQ(PX_AdaptiveContrastBitmap(b.get(), 3, 300, 2), 1);
    EXPECT_EQ(b->reserved28, marks + 1);
    const auto expected = ReferenceAdaptive(image, 3, 300, 2, 255);
    const auto inside = RectMask(12, 10, region);
    const auto out = ReadSamples(*b);
    for (size_t i = 0; i < inside.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[3 * i + c], inside[i] ? expected[3 * i + c] : image.samples[3 * i + c]) << i;
}

TEST(AdaptiveContrast, ProgressAndStop) {
    const SampleImage image = Image(6, 5, 1, 256, 8);
    {
        Bitmap b = MakeBitmap(6, 5, 0, image.samples);
        StatusRecorder rec;
        ASSERT_EQ(PX_AdaptiveContrastBitmap(b.get(), 3, 200, 1), 1);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
    }
    for (int bpp : {0, 16}) {
        Bitmap b = MakeBitmap(6, 5, bpp, image.samples, bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
        const uint32_t marks = b->reserved28;
        StatusRecorder stop(3, 0);
        EXPECT_EQ(PX_AdaptiveContrastBitmap(b.get(), 3, 200, 2), 0);
        EXPECT_EQ(b->reserved28, marks);  // no change notification after a stop
    }
}

TEST(AdaptiveContrast, EmptyRectangleOnlyNotifies) {
    // A region with no pixel inside the bitmap: nothing changes, the change notification
    // is still sent and the answer is 1.
    const SampleImage image = Image(6, 5, 1, 256, 8);
    Bitmap b = MakeBitmap(6, 5, 0, image.samples);
    SetRectRegion(b.get(), RECT{20, 20, 30, 30});
    const uint32_t marks = b->reserved28;
    EXPECT_EQ(PX_AdaptiveContrastBitmap(b.get(), 3, 200, 1), 1);
    EXPECT_EQ(b->reserved28, marks + 1);
    EXPECT_EQ(ReadSamples(*b), image.samples);
}

TEST(AdaptiveContrast, AllocationFailuresAnswerNoMemory) {
    for (uint32_t mode : {1u, 2u})
        SweepAllocationFailures("adaptive contrast mode " + std::to_string(mode),
                                [=](BitmapDescriptor *b) { return PX_AdaptiveContrastBitmap(b, 5, 200, mode); });
}
