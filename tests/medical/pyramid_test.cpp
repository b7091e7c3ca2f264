// Pyramid smoothing, reduction and expansion, and the multiscale enhancement built on them.
#include "medical/medical.h"
#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pxtest;

namespace {

// An 8-bit bitmap gets a grey palette, so that its samples stand for grey levels. Deeper ones
// carry the grey order instead and need no palette.
Bitmap Grey(int width, int height, int bpp, const std::vector<uint32_t> &samples) {
    if (bpp == 8) return MakeBitmap(width, height, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    return MakeBitmap(width, height, bpp, samples, BITMAP_ORDER_GRAY);
}

// A repeatable busy picture of grey levels below `top`.
std::vector<uint32_t> Noise(int count, uint32_t top, uint32_t seed = 3) {
    std::vector<uint32_t> v(static_cast<size_t>(count));
    for (auto &x : v) {
        // The multiplication wraps at 32 bits, which is well defined for unsigned numbers. The low
        // bits of such a generator repeat quickly, so the next line drops eight of them. `top`
        // must not be 0.
        seed = seed * 1664525u + 1013904223u;
        x = (seed >> 8) % top;
    }
    return v;
}

}  // namespace

TEST(Pyramid, SmoothingKernel) {
    for (int bpp : {8, 16}) {
        // The results show the weights 1, 5, 8, 5 and 1, each over 20: the single 100 gives 5, 25,
        // 40, 25 and 5.
        Bitmap row = Grey(5, 1, bpp, {0, 0, 100, 0, 0});
        EXPECT_EQ(BinomialSmoothBitmap(row.get()), 1) << bpp;
        // Horizontal pass 5, 25, 40, 25, 5; the vertical pass on one row repeats it.
        EXPECT_EQ(ReadSamples(*row), (std::vector<uint32_t>{5, 25, 40, 25, 5})) << bpp;
        Bitmap column = Grey(1, 5, bpp, {0, 0, 100, 0, 0});
        EXPECT_EQ(BinomialSmoothBitmap(column.get()), 1) << bpp;
        EXPECT_EQ(ReadSamples(*column), (std::vector<uint32_t>{5, 25, 40, 25, 5})) << bpp;
    }
    // Constant images stay constant; only the region changes; the orientation is kept.
    Bitmap flat = Grey(6, 4, 16, std::vector<uint32_t>(24, 40000));
    flat->orientation = 6;
    EXPECT_EQ(BinomialSmoothBitmap(flat.get()), 1);
    // The weights add up to 20, so the division gives 40000 back exactly. The sum before it,
    // 800000, does not fit in 16 bits.
    EXPECT_EQ(ReadSamples(*flat), std::vector<uint32_t>(24, 40000));
    EXPECT_EQ(flat->orientation, 6);
    std::vector<uint32_t> spike(5 * 5, 0);
    // Index 12 is row 2, column 2, the centre of the 5 x 5 picture and the only pixel of the
    // region below.
    spike[12] = 200;
    Bitmap b = Grey(5, 5, 8, spike);
    RECT area{2, 2, 3, 3};
    SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET);
    EXPECT_EQ(BinomialSmoothBitmap(b.get()), 1);
    std::vector<uint32_t> expected(25, 0);
    // 200 * 8 / 20 is 80 after the first pass, and 80 * 8 / 20 is 32 after the second.
    expected[12] = 200 * 8 / 20 * 8 / 20;  // only the centre, from its own row and column
    EXPECT_EQ(ReadSamples(*b), expected);
    EXPECT_EQ(BinomialSmoothBitmap16(nullptr, 0, 100), RES_FAILURE);
}

TEST(Pyramid, SmoothingProgressAndStops) {
    Bitmap b = Grey(4, 4, 16, Noise(16, 65536));
    {
        StatusRecorder recorder;
        EXPECT_EQ(BinomialSmoothBitmap(b.get()), 1);
        // Two passes of four rows each: the first reports 0 to 50, the second 51 to 100. Fractions
        // are cut, so a step of 12.5 is reported as 12, 25, 37 and 50.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 12, 25, 37, 50, 51, 63, 75, 87, 100}));
    }
    StatusRecorder stop(3, 4);
    EXPECT_EQ(BinomialSmoothBitmap(b.get()), 4);
}

TEST(Pyramid, ReduceAndExpandSizes) {
    std::vector<uint32_t> samples(7 * 5);
    for (int i = 0; i < 35; ++i) samples[i] = static_cast<uint32_t>(i);
    Bitmap b = Grey(7, 5, 16, samples);
    // Keeps every second column and row, starting with the first. An odd size rounds up, so 7 x 5
    // becomes 4 x 3. The values are the input's own, without smoothing: row 1 of the result is row
    // 2 of the source, 14, 16, 18 and 20.
    EXPECT_EQ(PyramidReduce(b.get()), 1);
    EXPECT_EQ(b->width, 4);
    EXPECT_EQ(b->height, 3);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 2, 4, 6, 14, 16, 18, 20, 28, 30, 32, 34}));

    struct Case {
        int requestWidth, requestHeight, width, height;
    };
    // A 4 x 3 picture can come from a reduction of 7 or 8 columns and 5 or 6 rows. A larger
    // request is cut to 8 x 6, and a smaller one is raised to 7 x 5.
    for (const Case &c : {Case{7, 5, 7, 5}, Case{10, 10, 8, 6}, Case{2, 2, 7, 5}}) {
        Bitmap s = Grey(4, 3, 12, std::vector<uint32_t>(12, 1234));
        EXPECT_EQ(PyramidExpand(s.get(), c.requestWidth, c.requestHeight), 1);
        EXPECT_EQ(s->width, c.width);
        EXPECT_EQ(s->height, c.height);
        EXPECT_EQ(ReadSamples(*s), std::vector<uint32_t>(static_cast<size_t>(c.width * c.height), 1234));
    }
    // A source one pixel wide takes any width: the accumulators follow the request.
    Bitmap thin = Grey(1, 2, 8, {10, 30});
    EXPECT_EQ(PyramidExpand(thin.get(), 9, 3), 1);
    EXPECT_EQ(thin->width, 9);
    EXPECT_EQ(thin->height, 3);
    // Rows are 9 samples long here, so index 8 is the end of row 0, 9 the start of row 1 and 18
    // the start of row 2.
    const std::vector<uint32_t> out = ReadSamples(*thin);
    EXPECT_EQ(out[0], 10u);
    EXPECT_EQ(out[8], 10u);
    EXPECT_EQ(out[9], 20u);   // between the rows: (10 + 30) / 2
    EXPECT_EQ(out[18], 30u);
}

TEST(Pyramid, ExpansionWeights) {
    // 2 x 2 source to 4 x 4.
    Bitmap s = Grey(2, 2, 8, {0, 100, 200, 40});
    EXPECT_EQ(PyramidExpand(s.get(), 4, 4), 1);
    const std::vector<uint32_t> out = ReadSamples(*s);
    auto at = [&](int r, int c) { return out[static_cast<size_t>(r * 4 + c)]; };
    // Positions with even row and column take the source pixels unchanged. The others are mixed
    // from their neighbours, with a missing row replaced by the nearest one: (0, 1) comes to 57.
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(0, 2), 100u);
    EXPECT_EQ(at(2, 0), 200u);
    // (0, 1): rows -1, 0, 1 at columns 0 and 1: 0.05 (0 + 200) + 0.4 (0) + 0.05 (100 + 40) + 0.4 (100).
    EXPECT_EQ(at(0, 1), static_cast<uint32_t>(std::trunc((5 * 0 + 5 * 200 + 5 * 100 + 5 * 40 + 40 * 0 + 40 * 100) * 0.01 + 0.5)));
    // (1, 1): the mean of the four.
    EXPECT_EQ(at(1, 1), 85u);
}

TEST(Pyramid, FailuresKeepTheBitmap) {
    // Each round lets one more allocation through before a refusal. The bitmap is new each time,
    // and the first round without a refusal has to succeed and ends the loop.
    for (int64_t allowed = 0; allowed < 40; ++allowed) {
        Bitmap b = Grey(7, 5, 16, Noise(35, 65536));
        const std::vector<uint32_t> before = ReadSamples(*b);
        SetKernelAllocationFailure(allowed);
        const int32_t reduce = PyramidReduce(b.get());
        const bool refused = SetKernelAllocationFailure(-1) < 0;
        if (!refused) {
            EXPECT_EQ(reduce, 1);
            break;
        }
        // Unlike an operation that can go on without its memory, the reduction has to fail on any
        // refusal, with the old size and samples still in place.
        EXPECT_EQ(reduce, RES_NO_MEMORY) << allowed;
        EXPECT_EQ(b->width, 7);
        EXPECT_EQ(ReadSamples(*b), before);
    }
    Bitmap b = Grey(4, 3, 8, Noise(12, 256));
    StatusRecorder stop(2, 9);
    // A stopped expansion returns the callback's answer, and the bitmap keeps its old width.
    EXPECT_EQ(PyramidExpand(b.get(), 8, 6), 9);
    EXPECT_EQ(b->width, 4);
}

TEST(MultiScale, LevelsAndCurves) {
    // The number of halvings, rounded up, that bring the longer side to 1. 512 takes 9, a single
    // pixel takes none, and 9 goes through 5, 3 and 2 to 1 in 4 steps.
    EXPECT_EQ(EnhancementLevels(512, 300), 9);
    EXPECT_EQ(EnhancementLevels(1, 1), 0);
    EXPECT_EQ(EnhancementLevels(9, 7), 4);
    std::vector<uint32_t> curve(4096);
    BuildEnhancementCurve(curve.data(), 4096, 0, 0, 12, 0, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                          MULTISCALE_DEFAULT, MULTISCALE_DEFAULT);
    // With contrast 0 and no level flags every input maps to itself. The tests that expect the
    // picture back unchanged rely on this.
    for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(curve[i], i);
    BuildEnhancementCurve(curve.data(), 4096, 5000, 0, 12, 0, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                          MULTISCALE_DEFAULT, MULTISCALE_DEFAULT);
    EXPECT_NEAR(static_cast<double>(curve[1024]), 2048.0, 2.0);  // N/4 to about N/2
    // The fine gain falls with the level as a fraction: level 1 of 3 gets 1.7^(2/3).
    std::vector<uint32_t> fine(256);
    BuildEnhancementCurve(fine.data(), 256, 0, MULTISCALE_STRENGTHEN_FINE, 8, 1, 3, 170, MULTISCALE_DEFAULT,
                          MULTISCALE_DEFAULT);
    // The gain of 170 means 1.7. At level 1 of 3 the exponent is 2/3 and the factor about 1.42, so
    // entry 60 becomes 85.
    EXPECT_EQ(fine[60], static_cast<uint32_t>(255.0 * (60.0 / 255.0) * std::pow(1.7, 2.0 / 3.0) + 0.5));
    BuildEnhancementCurve(fine.data(), 256, 0, MULTISCALE_STRENGTHEN_FINE, 8, 3, 3, 170, MULTISCALE_DEFAULT,
                          MULTISCALE_DEFAULT);
    EXPECT_EQ(fine[60], 60u);  // past the fine levels
    BuildEnhancementCurve(fine.data(), 256, 0, MULTISCALE_WEAKEN_COARSE, 8, 7, 3, 170, 5, 140);
    // The exponent is (8 - 5 - 7 - 1) / 5 = -1, so the entry is divided by 1.4 and 100 becomes 71.
    EXPECT_EQ(fine[100], static_cast<uint32_t>(255.0 * (100.0 / 255.0) * std::pow(1.4, (8.0 - 5 - 7 - 1) / 5) + 0.5));
}

TEST(MultiScale, ChecksAndIdentity) {
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(nullptr, 0, 0, 0, 0, 0, 0), RES_NULL_POINTER);
    Bitmap b = Grey(20, 13, 12, Noise(20 * 13, 4096));
    BitmapDescriptor wrongSize = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(&wrongSize, 0, 0, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    // 20 x 13 has 5 levels.
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 100, 0, 170, MULTISCALE_DEFAULT, 140, 0x10), RES_INVALID_PARAMETER);
    // The picture has only 5 levels, so 6 is refused just as 0 is. The next two calls do the same
    // for the second level count, where 0 and 6 are again just outside 1..5.
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 100, 6, 170, MULTISCALE_DEFAULT, 140, 0x10), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 100, 3, 170, 0, 140, 0x20), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 100, 0, 170, 6, 140, 0x30), RES_INVALID_PARAMETER);

    // Contrast 0 without the level flags rebuilds the input exactly, by every method.
    const std::vector<uint32_t> before = ReadSamples(*b);
    // The methods run one after another on the same bitmap. Each has to return the samples
    // exactly, or the next one would start from a changed picture.
    for (uint32_t method : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 0, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                                 MULTISCALE_DEFAULT, method),
                  1)
            << method;
        EXPECT_EQ(ReadSamples(*b), before) << method;
        EXPECT_EQ(b->width, 20);
    }
    // 1 x 1: no levels, unchanged, the progress straight to its end.
    Bitmap one = Grey(1, 1, 16, {777});
    StatusRecorder recorder;
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(one.get(), 5000, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                             MULTISCALE_DEFAULT, MULTISCALE_DEFAULT, 0),
              1);
    EXPECT_EQ(ReadSamples(*one), (std::vector<uint32_t>{777}));
    // The contrast of 5000 would change a picture with levels. Here there is nothing to enhance,
    // and progress is still reported at its start and its end.
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
}

TEST(MultiScale, EnhancesDetailInsideTheRegion) {
    // A flat field with one raised square: contrast raises the step at its edge.
    std::vector<uint32_t> samples(16 * 16, 1000);
    // The square covers rows and columns 6 to 9 and is 400 above its surroundings.
    for (int y = 6; y < 10; ++y)
        for (int x = 6; x < 10; ++x) samples[static_cast<size_t>(y * 16 + x)] = 1400;
    Bitmap b = Grey(16, 16, 16, samples);
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 5000, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                             MULTISCALE_DEFAULT, 0x30),
              1);
    const std::vector<uint32_t> out = ReadSamples(*b);
    // Compares a pixel inside the square with the far corner. The step was 400, so any larger
    // difference shows that the contrast was raised.
    EXPECT_GT(static_cast<int>(out[7 * 16 + 7]) - static_cast<int>(out[0]), 400);

    // Only the region changes.
    Bitmap r = Grey(16, 16, 16, samples);
    // Rows and columns 4 to 11, which hold the whole square and a margin of two pixels around it.
    RECT area{4, 4, 12, 12};
    SetBitmapRegionRect(r.get(), nullptr, &area, REGION_MODE_SET);
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(r.get(), 5000, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                             MULTISCALE_DEFAULT, 0),
              1);
    const std::vector<uint32_t> inside = ReadSamples(*r);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (x < 4 || x >= 12 || y < 4 || y >= 12) {
                ASSERT_EQ(inside[static_cast<size_t>(y * 16 + x)], 1000u);
            }
    // Checks that the pixels inside did change. Without it, an operation that did nothing at all
    // would pass the loop above.
    EXPECT_NE(inside[7 * 16 + 7], 1400u);
}

TEST(MultiScale, SignedDataSignedAgain) {
    // Signed 12-bit data: enhanced in the offset reading, then signed again. Contrast 0
    // gives the input back exactly, also inside a region with pixels outside it.
    std::vector<uint32_t> samples = Noise(10 * 8, 4096, 11);
    Bitmap b = Grey(10, 8, 12, samples);
    // The noise covers all 12-bit patterns, so patterns from 2048 up now stand for negative
    // values.
    b->flags |= BITMAP_FLAG_SIGNED;
    RECT area{2, 1, 8, 6};
    SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET);
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 0, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                             MULTISCALE_DEFAULT, 0),
              1);
    EXPECT_TRUE(b->flags & BITMAP_FLAG_SIGNED);
    EXPECT_EQ(ReadSamples(*b), samples);
    // A stop inside the worker leaves the signed data as they were.
    StatusRecorder stop(18, 3);
    // By this time the data are in the offset reading. A stop therefore has to undo that
    // conversion too, or the samples and the sign flag would no longer fit together.
    EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 5000, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                             MULTISCALE_DEFAULT, 0),
              3);
    EXPECT_TRUE(b->flags & BITMAP_FLAG_SIGNED);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(MultiScale, ProgressStopsAndMemory) {
    const std::vector<uint32_t> samples = Noise(12 * 9, 65536);
    Bitmap b = Grey(12, 9, 16, samples);
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_MultiScaleEnhancementBitmap(b.get(), 3000, 2, 150, 2, 120, 0x30), 1);
        // The checks below read the first and last report, which is undefined for an empty list,
        // so the test has to end here if there are none.
        ASSERT_FALSE(recorder.percents.empty());
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
        // Reports may repeat a percentage but must not fall, even though the work goes through
        // several levels and stages.
        for (size_t i = 1; i < recorder.percents.size(); ++i) EXPECT_GE(recorder.percents[i], recorder.percents[i - 1]);
    }
    // Stops at reports 1, 4, 7 and 10. Wherever the stop falls, the callback's answer comes back
    // and the picture is still the original.
    for (int call = 1; call < 12; call += 3) {
        Bitmap c = Grey(12, 9, 16, samples);
        StatusRecorder stop(call, 5);
        EXPECT_EQ(PX_MultiScaleEnhancementBitmap(c.get(), 3000, 2, 150, 2, 120, 0x30), 5) << call;
        EXPECT_EQ(ReadSamples(*c), samples) << call;
    }
    // Runs the enhancement with one of the level flags set and the default level counts, so the
    // choice of levels adapts to whatever bitmap the sweep passes in.
    SweepAllocationFailures("multiscale enhancement", [](BitmapDescriptor *d) {
        return PX_MultiScaleEnhancementBitmap(d, 4000, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                              MULTISCALE_DEFAULT, 0x10);
    });
}
