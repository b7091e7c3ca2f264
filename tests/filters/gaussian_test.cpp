/*
 * Checks the Gaussian blur from its taps up to whole bitmaps, and tests the divider classes and
 * tap-sum kernels on their own. Most expected pictures come from ReferenceBlur, a plain row pass
 * followed by a column pass, whose taps are taken from the library through Taps. Several tests
 * blur the same samples with and without a StatusRecorder, because a callback decides how the
 * passes run, and some repeat this under each processor path. The luminance tests call
 * GaussianFilterRows or GaussianBlurBitmap directly. The low-level tests at the end compare with
 * integer division or with the scalar kernel.
 */
#include "filters/rank_blur.h"
#include "filters/blur_kernels.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/filter_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

using namespace pxtest;

namespace {

// The tap count follows from sigma and is needed first, because BuildGaussianKernel writes into
// memory that the caller has sized. It returns the divisor, which is the sum of the taps: 1 + 5 +
// 10 + 5 + 1 = 22 for radius 1. The `divisor` pointer must not be null.
std::vector<uint16_t> Taps(int32_t radius, int32_t *divisor) {
    const double sigma = GaussianSigma(radius);
    std::vector<uint16_t> taps(GaussianTapCount(sigma));
    *divisor = BuildGaussianKernel(taps.data(), sigma);
    return taps;
}

// Rows then columns, each a clamped correlation with the taps, truncated and limited.
// With a picture, each pass changes only its '#' pixels; `rowsOnly` receives the first
// pass's result.
std::vector<uint32_t> ReferenceBlur(const SampleImage &image, int32_t radius, uint32_t limit,
                                    const Picture &inside = {}, std::vector<uint32_t> *rowsOnly = nullptr) {
    int32_t divisor = 0;
    const auto taps = Taps(radius, &divisor);
    // The tap count is odd, so k taps lie on either side of the middle one: 5 taps give k = 2 and
    // offsets from -2 to 2.
    const int k = (int)(taps.size() - 1) / 2;
    auto pass = [&](const SampleImage &in, bool rows) {
        // `out` starts as a copy, so a pixel outside the picture keeps its value, though it is
        // still read as a neighbour of pixels inside. Reads go to `in`, so a pass never sees its
        // own results.
        SampleImage out = in;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < in.channels; ++c) {
                    // 64 bits are needed for large radii: 65537 is the largest divisor whose sum
                    // over white 16-bit samples still fits 32 bits (65537 x 65535 = 4294967295).
                    uint64_t sum = 0;
                    for (int i = -k; i <= k; ++i)
                        sum += (uint64_t)taps[i + k] * (rows ? in.at(x + i, y, c) : in.at(x, y + i, c));
                    if (inside.empty() || inside[y][x] == '#')
                        out.samples[((size_t)y * in.width + x) * in.channels + c] =
                            (uint32_t)std::min<uint64_t>(sum / divisor, limit);
                }
        return out;
    };
    // The column pass reads the truncated whole numbers of the row pass, so precision is lost
    // twice and the order matters; columns first can give other values.
    const SampleImage first = pass(image, true);
    if (rowsOnly) *rowsOnly = first.samples;
    return pass(first, false).samples;
}

}  // namespace

// The blur tests take their taps from the library, so a wrong kernel would pass them unnoticed.
// These literal taps and divisors are what catches it.
TEST(Gaussian, TapsOfKnownRadii) {
    struct Case { int32_t radius; std::vector<uint16_t> taps; int32_t divisor; };
    const Case cases[] = {
        {1, {1, 5, 10, 5, 1}, 22},
        {10, {1, 5, 13, 25, 31, 25, 13, 5, 1}, 119},
        {20, {1, 3, 8, 17, 29, 39, 44, 39, 29, 17, 8, 3, 1}, 238},
    };
    for (const Case &c : cases) {
        int32_t divisor = 0;
        EXPECT_EQ(Taps(c.radius, &divisor), c.taps) << c.radius;
        EXPECT_EQ(divisor, c.divisor) << c.radius;
    }
    EXPECT_DOUBLE_EQ(GaussianSigma(1), 0.9);
    EXPECT_DOUBLE_EQ(GaussianSigma(100), 7.5);
}

// Radius 10 has 9 taps and the bitmap 7 rows, so at row 3 the window runs from -1 to 7 and is
// clamped at the top and the bottom at once.
TEST(Gaussian, BlurMatchesSeparableReference) {
    struct Format { int bpp, order, channels; uint32_t limit; };
    const Format formats[] = {{8, BITMAP_ORDER_BGR, 1, 255}, {24, BITMAP_ORDER_BGR, 3, 255},
                              {16, BITMAP_ORDER_GRAY, 1, 65535}, {48, BITMAP_ORDER_BGR, 3, 65535}};
    const int w = 9, h = 7;
    for (const Format &f : formats)
        for (int32_t radius : {1, 10, 30}) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " radius " << radius);
            const auto samples = NoiseSamples((size_t)w * h * f.channels, f.limit + 1, radius + f.bpp);
            Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
            ASSERT_EQ(PX_GaussianFilterBitmap(bitmap.get(), radius), 1);
            EXPECT_EQ(ReadSamples(*bitmap), ReferenceBlur({w, h, f.channels, samples}, radius, f.limit));
        }
}

TEST(Gaussian, ColumnPassOnARingMatchesTheReferenceOnOddFixtures) {
    // Sizes shorter and narrower than the taps, every depth, every stored orientation
    // (the upright picture is blurred), regions on upright bitmaps; with a status callback
    // (the pass that can stop) and without (rows stored as they are done).
    for (bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "with a status callback" : "without a status callback");
    // Empty in the first round, so no recorder exists then. In the second it lives until the end
    // of the round and watches each blur in it.
    std::optional<StatusRecorder> recorder;
    if (watched) recorder.emplace();
    struct Format { int bpp, order, channels; uint32_t limit; };
    const Format formats[] = {{8, BITMAP_ORDER_BGR, 1, 255}, {24, BITMAP_ORDER_BGR, 3, 255},
                              {16, BITMAP_ORDER_GRAY, 1, 65535}, {48, BITMAP_ORDER_BGR, 3, 65535}};
    struct Size { int w, h; };
    int turn = 0;
    for (const Format &f : formats)
        for (int32_t radius : {1, 4, 10, 30})
            for (const Size &size : {Size{13, 11}, Size{1, 9}, Size{9, 1}, Size{7, 2}}) {
                // `turn` steps the orientation through 1 to 8 and offers a region to every third
                // case. A region needs at least 3 columns and 2 rows here, so the sizes 1 x 9 and
                // 9 x 1 get none and are turned instead.
                const int w = size.w, h = size.h, orientation = turn % 8 + 1;
                const bool region = turn % 3 == 0 && w > 2 && h > 1;
                ++turn;
                SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " radius " << radius << " size " << w << "x" << h
                                                << " orientation " << orientation << " region " << region);
                const auto samples = NoiseSamples((size_t)w * h * f.channels, f.limit + 1, turn);
                Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
                Picture picture;
                if (region) {
                    // The pattern below puts exactly three '#' into any five neighbouring columns
                    // of a row, since 7x takes all five remainders modulo 5. The region therefore
                    // has many short runs, and `turn` shifts them from case to case.
                    picture.assign(h, std::string(w, '.'));
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            if ((x * 7 + y * 3 + turn) % 5 < 3) picture[y][x] = '#';
                    SetPictureRegion(*bitmap, picture);
                } else {
                    // The samples are loaded upright and then turned in place, so the displayed
                    // picture is unchanged and the upright reference still holds.
                    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, orientation, 0), 1);
                }
                ASSERT_EQ(PX_GaussianFilterBitmap(bitmap.get(), radius), 1);
                // The blur has to put back the orientation it found. A bitmap with a region was
                // never turned and must still be at 1.
                EXPECT_EQ(bitmap->orientation, region ? 1 : orientation);
                ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
                // Without a region `picture` is empty, and the reference then changes every pixel.
                EXPECT_EQ(ReadSamples(*bitmap), ReferenceBlur({w, h, f.channels, samples}, radius, f.limit, picture));
            }
    }
}

TEST(Gaussian, OneWalkDownTheRowsMatchesTheTwoWatchedPasses) {
    // Without a status callback, rows stored in the working layout are blurred both ways
    // in one walk; with one (or with a layout the rows are converted from) the two passes
    // run. Both give the reference, under every vector path, on widths past the vectors,
    // heights under the taps and windows past the unrolled taps (radius 60).
    struct Format { int bpp, order, channels; uint32_t limit; };
    const Format formats[] = {{8, BITMAP_ORDER_BGR, 1, 255}, {24, BITMAP_ORDER_BGR, 3, 255},
                              {16, BITMAP_ORDER_GRAY, 1, 65535}, {48, BITMAP_ORDER_BGR, 3, 65535},
                              {24, BITMAP_ORDER_RGB, 3, 255}};
    struct Size { int w, h; };
    ForEachCpuPath([&](CpuPath) {
        int turn = 0;
        for (const Format &f : formats)
            for (int32_t radius : {1, 10, 30, 60})
                for (const Size &size : {Size{37, 23}, Size{70, 5}, Size{3, 40}}) {
                    ++turn;
                    const int w = size.w, h = size.h;
                    SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " order " << f.order << " radius " << radius
                                                    << " size " << w << "x" << h);
                    const auto samples = NoiseSamples((size_t)w * h * f.channels, f.limit + 1, turn);
                    const auto expected = ReferenceBlur({w, h, f.channels, samples}, radius, f.limit);
                    // The order matters: this bitmap is blurred before the recorder exists, so no
                    // callback is set, while the second one is blurred under the recorder. Both
                    // start from the same samples and must end the same.
                    Bitmap alone = MakeBitmap(w, h, f.bpp, samples, f.order);
                    ASSERT_EQ(PX_GaussianFilterBitmap(alone.get(), radius), 1);
                    EXPECT_EQ(ReadSamples(*alone), expected);
                    Bitmap watched = MakeBitmap(w, h, f.bpp, samples, f.order);
                    StatusRecorder recorder;
                    ASSERT_EQ(PX_GaussianFilterBitmap(watched.get(), radius), 1);
                    EXPECT_EQ(ReadSamples(*watched), expected);
                    EXPECT_EQ(recorder.percents.back(), 100);
                }
    });
}

TEST(Gaussian, StopInTheColumnPassKeepsTheColumnsSteppedSoFar) {
    // 0, seven row steps, 51, then one step per column: a stop at a column step keeps the
    // columns up to that one blurred both ways and the rest blurred along the rows only.
    const int w = 9, h = 7;
    const auto samples = NoiseSamples(w * h, 256, 3);
    std::vector<uint32_t> rowsOnly;
    const auto both = ReferenceBlur({w, h, 1, samples}, 1, 255, {}, &rowsOnly);
    // Call 9 reports the 51, so call 10 is the first column step. A stop at 10 keeps 1 column, at
    // 13 it keeps 4 and at 18 all 9; the picture is then complete, yet the function still returns
    // the callback's 0.
    for (int stopCall : {10, 13, 18}) {
        Bitmap bitmap = MakeBitmap(w, h, 8, samples);
        StatusRecorder recorder(stopCall, 0);
        EXPECT_EQ(PX_GaussianFilterBitmap(bitmap.get(), 1), 0);
        ASSERT_EQ((int)recorder.percents.size(), stopCall);
        EXPECT_EQ(recorder.percents[8], 51);
        const int kept = stopCall - 9;
        // Starts from the row pass over the whole picture, since a stop undoes neither that pass
        // nor the columns already done.
        std::vector<uint32_t> expected = rowsOnly;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < kept; ++x) expected[y * w + x] = both[y * w + x];
        EXPECT_EQ(ReadSamples(*bitmap), expected) << "stop at call " << stopCall;
    }
}

// OnFailure::Unchanged holds only if a failed allocation leaves no half-blurred pixels behind,
// whichever allocation it is. So a new buffer obtained after the first pixel is stored would break
// it, unless the change is undone.
TEST(Gaussian, AllocationFailuresLeaveTheBitmapAsItWas) {
    SweepAllocationFailures("gaussian", [](BitmapDescriptor *b) { return PX_GaussianFilterBitmap(b, 2); },
                            OnFailure::Unchanged);
    // The first 2 selects the luminance mode and the last one is the divisor of the progress
    // values, as in the tests further down.
    SweepAllocationFailures("gaussian luma", [](BitmapDescriptor *b) { return GaussianBlurBitmap(b, 1, 2, 2); },
                            OnFailure::Unchanged);
    // Taps folded past the picture's reach, into 16 and into 64 bits.
    for (int32_t radius : {300, 10000})
        SweepAllocationFailures("gaussian radius " + std::to_string(radius),
                                [radius](BitmapDescriptor *b) { return PX_GaussianFilterBitmap(b, radius); },
                                OnFailure::Unchanged);
    for (int32_t type : {1, 2})
        SweepAllocationFailures("unsharp type " + std::to_string(type),
                                [type](BitmapDescriptor *b) { return PX_UnsharpMaskBitmap(b, 150, 2, 3, type); },
                                OnFailure::Unchanged);
}

TEST(Gaussian, OrientationIsRestoredAndTheDisplayedPictureBlurred) {
    const auto samples = NoiseSamples(6 * 4 * 3, 256, 11);
    Bitmap upright = MakeBitmap(6, 4, 24, samples);
    Bitmap turned;
    // The turned copy has to be made before `upright` is blurred, so that both blurs start from
    // the same picture.
    ASSERT_EQ(ChangeBitmapOrientation(turned.get(), upright.get(), PX_DESCRIPTOR_SIZE, 6, 7), 1);
    ASSERT_EQ(PX_GaussianFilterBitmap(upright.get(), 5), 1);
    ASSERT_EQ(PX_GaussianFilterBitmap(turned.get(), 5), 1);
    EXPECT_EQ(turned->orientation, 6);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright));
}

TEST(Gaussian, RadiiReachingPastTheBitmapGiveTheWholeKernelsResult) {
    // Taps past the bitmap's reach all read edge pixels: folded into the outermost one
    // (radius 300), past 16 bits (10000: 64-bit sums), over a tail of runs (100000).
    // Each matches the reference with every tap, both ways through the passes.
    struct Case { int32_t radius; int w, h, bpp, order, channels; uint32_t limit; };
    // ReferenceBlur reads each tap for each sample, so its time grows with the radius as well as
    // the area. Small bitmaps keep radius 100000 workable.
    const Case cases[] = {{300, 8, 26, 24, BITMAP_ORDER_BGR, 3, 255},   {300, 26, 8, 16, BITMAP_ORDER_GRAY, 1, 65535},
                          {10000, 8, 26, 8, BITMAP_ORDER_BGR, 1, 255},  {10000, 5, 9, 48, BITMAP_ORDER_BGR, 3, 65535},
                          {100000, 8, 26, 24, BITMAP_ORDER_RGB, 3, 255}, {100000, 3, 2, 16, BITMAP_ORDER_GRAY, 1, 65535}};
    ForEachCpuPath([&](CpuPath) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "radius " << c.radius << " bpp " << c.bpp << " " << c.w << "x" << c.h);
            const auto samples = NoiseSamples((size_t)c.w * c.h * c.channels, c.limit + 1, c.radius + c.bpp);
            const auto expected = ReferenceBlur({c.w, c.h, c.channels, samples}, c.radius, c.limit);
            Bitmap alone = MakeBitmap(c.w, c.h, c.bpp, samples, c.order);
            ASSERT_EQ(PX_GaussianFilterBitmap(alone.get(), c.radius), 1);
            EXPECT_EQ(ReadSamples(*alone), expected);
            Bitmap watched = MakeBitmap(c.w, c.h, c.bpp, samples, c.order);
            StatusRecorder recorder;
            ASSERT_EQ(PX_GaussianFilterBitmap(watched.get(), c.radius), 1);
            EXPECT_EQ(ReadSamples(*watched), expected);
        }
    });
}

TEST(Gaussian, LargestRadiusFinishesOnATinyBitmap) {
    // A flat picture stays flat whatever the radius; the call is bounded by the bitmap.
    Bitmap bitmap = MakeBitmap(8, 26, 24, std::vector<uint32_t>(8 * 26 * 3, 91));
    // ReferenceBlur is not used here, since it would have to store and walk every tap of this
    // radius. However the taps are shortened, their sum must stay equal to the divisor, or 91
    // would not come back exactly.
    ASSERT_EQ(PX_GaussianFilterBitmap(bitmap.get(), INT32_MAX), 1);
    EXPECT_EQ(ReadSamples(*bitmap), std::vector<uint32_t>(8 * 26 * 3, 91));
}

TEST(Gaussian, LuminanceRowPassMatchesTheLumaReference) {
    // The luma of each row blurred with the taps, the colour differences kept; on rows
    // wider than the kernels' blocks (600) and with taps folded past a narrow bitmap.
    struct Case { int32_t radius; int w, h; };
    for (const Case &c : {Case{40, 600, 2}, Case{1000, 7, 3}, Case{10000, 5, 2}}) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " width " << c.w);
        const auto samples = NoiseSamples((size_t)c.w * c.h * 3, 256, c.radius);
        std::vector<uint32_t> expected;
        int32_t divisor = 0;
        const auto taps = Taps(c.radius, &divisor);
        const int k = (int)(taps.size() - 1) / 2;
        for (int y = 0; y < c.h; ++y) {
            // One row as bytes, three to a pixel; the conversions take the number of samples, not
            // of pixels. They are the library's own, so this test judges the blur between them and
            // not the colour formulas.
            std::vector<uint8_t> bgr(samples.begin() + (size_t)y * c.w * 3, samples.begin() + (size_t)(y + 1) * c.w * 3);
            std::vector<int16_t> yuv(bgr.size());
            ConvertRowBGRToYUV16(bgr.data(), yuv.data(), (uint32_t)bgr.size());
            // A copy, so the two colour differences of each pixel pass through untouched and only
            // Y is replaced.
            std::vector<int16_t> blurred = yuv;
            for (int x = 0; x < c.w; ++x) {
                uint64_t sum = 0;
                // Y is at index 2 of each triple. The pixel position is clamped before it is
                // multiplied by 3, which keeps the read in the Y channel at both ends. Y must not
                // be negative, because it is multiplied as an unsigned number.
                for (int i = -k; i <= k; ++i) sum += (uint64_t)taps[i + k] * yuv[std::clamp(x + i, 0, c.w - 1) * 3 + 2];
                blurred[x * 3 + 2] = (int16_t)std::min<uint64_t>(sum / divisor, 255);
            }
            // `bgr` stands first in both conversions: it was the source above and is the
            // destination here, so the original row is overwritten.
            ConvertRowYUV16ToBGR(bgr.data(), blurred.data(), (uint32_t)bgr.size());
            expected.insert(expected.end(), bgr.begin(), bgr.end());
        }
        Bitmap bitmap = MakeBitmap(c.w, c.h, 24, samples);
        // Only the row pass runs, so no row depends on another and the expected picture can be
        // built one row at a time.
        ASSERT_EQ(GaussianFilterRows(bitmap.get(), c.radius, 2, 0, 100), 1);
        EXPECT_EQ(ReadSamples(*bitmap), expected);
    }
}

// With a single column all taps read the same pixel, and v x divisor / divisor gives v back. The
// four rows differ, so any mixing between rows would show.
TEST(Gaussian, RowPassOnOnePixelWideBitmapChangesNothing) {
    const std::vector<uint32_t> samples = {0, 255, 17, 90};
    Bitmap bitmap = MakeBitmap(1, 4, 8, samples);
    ASSERT_EQ(GaussianFilterRows(bitmap.get(), 30, 1, 0, 100), 1);
    EXPECT_EQ(ReadSamples(*bitmap), samples);
}

TEST(Gaussian, LuminanceModeRoundTripsEveryPixel) {
    // Pure red comes back as (231, 11, 0) even where the blur keeps Y; grey stays grey.
    Bitmap bitmap = MakeBitmap(3, 1, 24, {0, 0, 255, 0, 0, 255, 0, 0, 255});
    // The three pixels are equal, so the taps keep Y and the change comes from the colour
    // conversion there and back alone. Samples are stored blue, green, red, hence 0, 11, 231.
    ASSERT_EQ(GaussianFilterRows(bitmap.get(), 1, 2, 0, 100), 1);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 11, 231, 0, 11, 231, 0, 11, 231}));
    Bitmap grey = MakeBitmap(2, 1, 24, {77, 77, 77, 77, 77, 77});
    // Grey passes the same conversion unchanged, here through both passes on a bitmap that is only
    // one row high.
    ASSERT_EQ(GaussianBlurBitmap(grey.get(), 1, 2, 1), 1);
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{77, 77, 77, 77, 77, 77}));
    // Luma of a grey step blurs like the sample itself.
    Bitmap step = MakeBitmap(4, 1, 24, {0, 0, 0, 0, 0, 0, 220, 220, 220, 220, 220, 220});
    ASSERT_EQ(GaussianFilterRows(step.get(), 1, 3, 0, 100), 1);
    // Column 1: (1*0 + 5*0 + 10*0 + 5*220 + 1*220) / 22 = 60; column 2: 160.
    const auto out = ReadSamples(*step);
    // Samples 3 to 5 are column 1 and sample 7 is the green of column 2, where (10 + 5 + 1) x 220
    // / 22 = 160 with the last tap reading column 3 again. The tolerance of 1 leaves room for
    // rounding in the conversion.
    EXPECT_EQ(out[3], out[4]);
    EXPECT_NEAR((int)out[4], 60, 1);
    EXPECT_NEAR((int)out[7], 160, 1);
}

// On 48-bit colour and 8-bit grey the luminance mode must give the plain blur: the reference
// treats each channel by itself, and no trace of a colour conversion may show.
TEST(Gaussian, LuminanceBitOnGreyAndSixteenBitBlursAllChannels) {
    const auto samples = NoiseSamples(5 * 3 * 3, 65536, 4);
    Bitmap deep = MakeBitmap(5, 3, 48, samples);
    ASSERT_EQ(GaussianBlurBitmap(deep.get(), 1, 2, 1), 1);
    EXPECT_EQ(ReadSamples(*deep), ReferenceBlur({5, 3, 3, samples}, 1, 65535));
    const auto grey = NoiseSamples(15, 256, 6);
    Bitmap g = MakeBitmap(5, 3, 8, grey);
    ASSERT_EQ(GaussianBlurBitmap(g.get(), 1, 2, 1), 1);
    EXPECT_EQ(ReadSamples(*g), ReferenceBlur({5, 3, 1, grey}, 1, 255));
}

// Tests only that nothing outside changes and that something inside does. The exact values inside
// a region are compared in the ring test, where the reference is given the picture.
TEST(Gaussian, RegionLimitsTheChange) {
    const Picture picture = {"......", "..##..", "..##..", "......"};
    const auto samples = NoiseSamples(24, 256, 12);
    Bitmap bitmap = MakeBitmap(6, 4, 8, samples);
    SetPictureRegion(*bitmap, picture);
    ASSERT_EQ(PX_GaussianFilterBitmap(bitmap.get(), 1), 1);
    const auto out = ReadSamples(*bitmap);
    for (size_t i = 0; i < out.size(); ++i)
        if (picture[i / 6][i % 6] == '.') {
            EXPECT_EQ(out[i], samples[i]) << i;
        }
    EXPECT_NE(out, samples);
}

TEST(Gaussian, ChecksAndRadiiBelowOne) {
    Bitmap good = MakeBitmap(3, 3, 8, {});
    // Each faulty descriptor is separate from `good`, which has to stay valid for the radius
    // checks below.
    BitmapDescriptor small = *good, signedData = *good, empty{};
    small.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    EXPECT_EQ(PX_GaussianFilterBitmap(nullptr, 1), RES_NULL_POINTER);
    EXPECT_EQ(PX_GaussianFilterBitmap(&small, 1), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GaussianFilterBitmap(&signedData, 1), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_GaussianFilterBitmap(&empty, 1), RES_FAILURE);
    // Negative radii would give a single tap (-8) or a negative tap count (-18).
    for (int32_t radius : {0, -1, -8, -18, -1000})
        EXPECT_EQ(PX_GaussianFilterBitmap(good.get(), radius), RES_INVALID_PARAMETER) << radius;
    // The entry points differ on null: PX_GaussianFilterBitmap answers RES_NULL_POINTER,
    // GaussianBlurBitmap RES_FAILURE. Mode 4 lies outside 1 to 3, the modes the other tests use.
    EXPECT_EQ(GaussianBlurBitmap(nullptr, 1, 1, 1), RES_FAILURE);
    EXPECT_EQ(GaussianBlurBitmap(good.get(), 1, 4, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(GaussianFilterRows(good.get(), -5, 1, 0, 100), RES_INVALID_PARAMETER);
}

// With a divisor of 2 the run ends at 100 / 2 = 50, so a caller can use the blur as one half of a
// longer job. Both 25 and 26, the values around the middle of that range, must be reported.
TEST(Gaussian, ProgressIsScaledByTheDivisor) {
    Bitmap bitmap = MakeBitmap(4, 4, 8, NoiseSamples(16, 256, 1));
    StatusRecorder recorder;
    ASSERT_EQ(GaussianBlurBitmap(bitmap.get(), 1, 1, 2), 1);
    ASSERT_FALSE(recorder.percents.empty());
    EXPECT_EQ(recorder.percents.front(), 0);
    EXPECT_NE(std::find(recorder.percents.begin(), recorder.percents.end(), 25), recorder.percents.end());
    EXPECT_NE(std::find(recorder.percents.begin(), recorder.percents.end(), 26), recorder.percents.end());
    EXPECT_EQ(recorder.percents.back(), 50);
}

namespace {

template <typename Divider>
void ExpectDividerMatchesIntegerDivision() {
    // Covers 1, powers of two and their neighbours, divisors of real kernels such as 22 and 119,
    // and values with the top bit set, where dividing by multiplication is most likely to lack a
    // bit. 0 is left out, as the check itself divides by `d`.
    const uint32_t divisors[] = {1, 2, 3, 5, 7, 10, 16, 22, 119, 255, 256, 257, 1000, 4096, 65535, 65536, 65537,
                                 1u << 20, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
    // Carried on through all divisors, so each one meets other numerators. The fixed start makes a
    // failure repeatable, and the unsigned multiplication below wraps to cover the 32-bit range.
    uint32_t state = 99;
    for (uint32_t d : divisors) {
        const Divider divide(d);
        // For large divisors some of these wrap, for example 2 x 0x80000000 to 0. The wrapped
        // value is still a proper numerator, because the expected quotient is computed from the
        // same `n`.
        const uint32_t edges[] = {0, 1, d - 1, d, d + 1, 2 * d - 1, 2 * d, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
        for (uint32_t n : edges) EXPECT_EQ(divide.Divide(n), n / d) << n << " / " << d;
        for (int i = 0; i < 20000; ++i) {
            state = state * 1664525u + 1013904223u;
            ASSERT_EQ(divide.Divide(state), state / d) << state << " / " << d;
        }
    }
}

TEST(ExactDivider32, MatchesIntegerDivision) { ExpectDividerMatchesIntegerDivision<ExactDivider32>(); }

TEST(VectorDivider32, MatchesIntegerDivision) { ExpectDividerMatchesIntegerDivision<VectorDivider32>(); }

TEST(VectorDivider16, MatchesIntegerDivisionForEveryNumerator) {
    for (uint32_t d : {1u, 2u, 3u, 7u, 22u, 119u, 255u, 256u, 257u, 1000u, 32768u, 65535u}) {
        const VectorDivider16 divide(d);
        for (uint32_t n = 0; n <= 65535; ++n) {
            // `t` is the high half of the product. Halving or dropping n - t first avoids the sum
            // t + n, which can need 17 bits. With a multiplier of at most 16 bits `t` cannot
            // exceed `n`, so the subtraction does not wrap and each later step fits a 16-bit lane.
            const uint32_t t = (divide.multiplier * n) >> 16;
            ASSERT_EQ((t + ((n - t) >> divide.shift1)) >> divide.shift2, n / d) << n << " / " << d;
        }
    }
}

TEST(TapSumKernels, EightBitPathsMatchTheScalarOneForEveryTapShape) {
    // 16-bit sums up to their bound, tap pairs into 32 bits with an odd and an even count
    // of outer taps, zero taps, and taps past 32767 that the pairs cannot take.
    struct Case { std::vector<uint16_t> half; };  // taps 0 .. k; the rest mirror them
    // {0, 0, 257} reaches the 16-bit bound exactly: 255 x 257 = 65535. The eight ones with 249 in
    // the middle add up to 265, and 255 x 265 = 67575 is past it. 40000 and 65535 do not fit a
    // signed 16-bit tap.
    const Case cases[] = {
        {{1, 5, 10}},           {{0, 0, 257}},          {{1, 1, 1, 1, 1, 1, 1, 1, 249}},
        {{1, 3, 6, 11, 19, 30, 41, 49, 52}},            {{1, 5, 13, 25, 31}},
        {{2, 0, 700}},          {{1, 2, 3, 4}},         {{32767, 1, 32767}},
        {{40000, 3, 9}},        {{0}},                  {{65535}},
        {{1, 2, 3, 400}},       {{300, 1}},
    };
    for (const Case &c : cases) {
        const int32_t k = (int32_t)c.half.size() - 1;
        std::vector<uint16_t> taps(c.half);
        // Mirrors all taps but the middle one: {1, 5, 10} becomes 1, 5, 10, 5, 1.
        for (int32_t i = k - 1; i >= 0; --i) taps.push_back(c.half[i]);
        uint64_t divisor = 0;
        for (uint16_t t : taps) divisor += t;
        // The all-zero taps would otherwise ask for a division by zero; with 1 they give an output
        // of 0.
        if (divisor == 0) divisor = 1;
        SCOPED_TRACE(testing::Message() << "k " << k << " divisor " << divisor);
        ExpectPathsMatchScalar(1, [&](uint8_t *row, size_t n) {
            // The input depends only on `n` and `k`, so each path gets the same bytes for a given
            // length. Without that a difference between paths would prove nothing.
            std::vector<uint8_t> input = RandomBytes(n + 2 * k + 1, (uint32_t)(n + k));
            // Every third length is all white, which drives the sums to their maximum; random
            // bytes would hardly get there.
            if (n % 3 == 0) std::fill(input.begin(), input.end(), 255);
            std::vector<const uint8_t *> sources(2 * k + 1);
            // The sources are one buffer shifted by a byte each, like the neighbours in a grey
            // row. The last starts at 2k and is read for `n` bytes, which the n + 2k + 1 bytes
            // cover.
            for (int32_t i = 0; i <= 2 * k; ++i) sources[i] = input.data() + i;
            std::vector<uint32_t> sums(n + 1);
            PickKernel(kTapSum8)(sources.data(), k, taps.data(), sums.data(), n, (uint32_t)divisor, 255, row);
        });
    }
}

TEST(TapSumKernels, EveryPathMatchesTheScalarOne) {
    // Five sources of random samples under symmetric taps, 32-bit sums, every length.
    const uint16_t taps[] = {1, 5, 10, 5, 1};
    ExpectPathsMatchScalar(1, [&](uint8_t *row, size_t n) {
        std::vector<uint8_t> input = RandomBytes(n + 8, (uint32_t)n);
        const uint8_t *sources[5];
        for (int i = 0; i < 5; ++i) sources[i] = input.data() + i;
        std::vector<uint32_t> sums(n + 1);
        PickKernel(kTapSum8)(sources, 2, taps, sums.data(), n, 22, 255, row);
    });
    ExpectPathsMatchScalar(2, [&](uint8_t *row, size_t n) {
        std::vector<uint8_t> bytes = RandomBytes(2 * n + 16, (uint32_t)n + 7);
        // n + 8 samples take exactly the 2n + 16 random bytes. The highest source starts at 4, so
        // the reads end at n + 4.
        std::vector<uint16_t> input(n + 8);
        std::memcpy(input.data(), bytes.data(), 2 * input.size());
        const uint16_t *sources[5];
        for (int i = 0; i < 5; ++i) sources[i] = input.data() + i;
        std::vector<uint32_t> sums(n + 1);
        // The kernel writes 16-bit values, but `row` is a byte pointer with no promise of
        // alignment for them. The result is built here and copied over as 2n bytes.
        std::vector<uint16_t> out(n + 1);
        PickKernel(kTapSum16)(sources, 2, taps, sums.data(), n, 22, 65535, out.data());
        std::memcpy(row, out.data(), 2 * n);
    });
}

}  // namespace
