/*
 * Checks red-eye removal from its colour conversion up. Four helpers push one pixel through the
 * row converters between BGR samples and 8-bit Lab bytes, and later tests build expected pictures
 * with them. A pixel whose a* reaches the threshold less 128 takes the a* and b* of the given
 * colour and keeps its own lightness, scaled by a percentage; other pixels must keep their samples
 * bit for bit. Regions, orientation, refusal of grey, stopping and allocation failures are covered
 * as well.
 */
#include "analysis/analysis.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>

using namespace pxtest;

namespace {

using Lab = std::array<int, 3>;  // b*, a*, L*

// The first two bytes are signed, so a byte of 171 reads as -85, while L* is taken unsigned. The
// converter returns a count of pixels, and three samples make one.
Lab ToLab8(uint32_t b, uint32_t g, uint32_t r) {
    const uint8_t px[3] = {uint8_t(b), uint8_t(g), uint8_t(r)};
    uint8_t lab[3];
    EXPECT_EQ(ConvertRowBGRToLab8(px, lab, 3), 1u);
    return {int8_t(lab[0]), int8_t(lab[1]), lab[2]};
}

// Deep samples still give 8-bit Lab bytes, so much of their precision is lost here.
Lab ToLab16(uint32_t b, uint32_t g, uint32_t r) {
    const uint16_t px[3] = {uint16_t(b), uint16_t(g), uint16_t(r)};
    uint8_t lab[3];
    EXPECT_EQ(ConvertRowBGR16ToLab8(px, lab, 3), 1u);
    return {int8_t(lab[0]), int8_t(lab[1]), lab[2]};
}

// Casting through int8_t keeps the bit pattern of a negative value: -85 goes in as 171.
std::vector<uint32_t> FromLab8(const Lab &v) {
    const uint8_t lab[3] = {uint8_t(int8_t(v[0])), uint8_t(int8_t(v[1])), uint8_t(v[2])};
    uint8_t px[3];
    ConvertRowLabToBGR8(px, lab, 3);
    return {px[0], px[1], px[2]};
}

std::vector<uint32_t> FromLab16(const Lab &v) {
    const uint8_t lab[3] = {uint8_t(int8_t(v[0])), uint8_t(int8_t(v[1])), uint8_t(v[2])};
    uint16_t px[3];
    ConvertRowLabToBGR16(px, lab, 3);
    return {px[0], px[1], px[2]};
}

// Red pixels (a* far above 0) among near-neutral ones with samples no 8-bit value keeps.
const std::vector<uint32_t> kPixels8 = {0, 0, 255, 40, 60, 200, 128, 128, 128, 255, 255, 255, 1, 2, 3, 0, 255, 0};

}  // namespace

TEST(RedEyeLab, RowConversionsGiveTheLabBytesOfKnownColours) {
    struct Case {
        std::vector<uint32_t> bgr;
        Lab lab;
        std::vector<uint32_t> back;
    };
    // The way back is lossy: pure red returns as 253, not 255. A pixel that must not change
    // therefore cannot simply be converted there and back.
    const Case cases8[] = {
        {{255, 255, 255}, {0, 0, 100}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 255}, {67, 80, 53}, {0, 0, 253}},       {{0, 255, 0}, {83, -85, 88}, {0, 255, 3}},
        {{255, 0, 0}, {-107, 79, 32}, {250, 0, 1}},     {{40, 60, 200}, {28, 34, 65}, {39, 59, 196}},
        {{128, 128, 128}, {0, 0, 76}, {127, 127, 127}},
    };
    for (const Case &c : cases8) {
        EXPECT_EQ(ToLab8(c.bgr[0], c.bgr[1], c.bgr[2]), c.lab) << c.bgr[0] << "," << c.bgr[1] << "," << c.bgr[2];
        EXPECT_EQ(FromLab8(c.lab), c.back);
    }
    // These are 8-bit colours multiplied by 257, such as 40 to 10280, so they give the same Lab
    // bytes as their 8-bit twins.
    const Case cases16[] = {
        {{65535, 65535, 65535}, {0, 0, 100}, {65535, 65535, 65535}},
        {{0, 0, 65535}, {67, 80, 53}, {0, 0, 64982}},
        {{10280, 15420, 51400}, {28, 34, 65}, {10133, 15210, 50330}},
    };
    for (const Case &c : cases16) {
        EXPECT_EQ(ToLab16(c.bgr[0], c.bgr[1], c.bgr[2]), c.lab) << c.bgr[2];
        EXPECT_EQ(FromLab16(c.lab), c.back);
    }
    // Limits on the way back: out-of-gamut Lab bytes are held at 0..max.
    EXPECT_EQ(FromLab16({-128, 127, 100}), (std::vector<uint32_t>{65535, 16970, 65535}));
    EXPECT_EQ(FromLab8({127, -128, 0}), (std::vector<uint32_t>{0, 7, 0}));

    // Whole rows: floor(count / 3) pixels, the spare samples untouched.
    const uint8_t row[7] = {255, 255, 255, 0, 0, 255, 9};
    // The 77 marks the seventh sample, which belongs to no whole pixel and must survive.
    uint8_t lab[7] = {0, 0, 0, 0, 0, 0, 77};
    EXPECT_EQ(ConvertRowBGRToLab8(row, lab, 7), 2u);
    EXPECT_EQ(lab[2], 100);
    EXPECT_EQ(lab[4], 80);
    EXPECT_EQ(lab[6], 77);
}

TEST(RedEye, ChecksInOrder) {
    Bitmap b = MakeBitmap(3, 2, 24, {});
    BitmapDescriptor noPixels = *b, wrongSize = *b, isSigned = *b;
    noPixels.flags &= ~BITMAP_FLAG_ALLOCATED;
    noPixels.size = 0;  // the pixels are tested first
    wrongSize.size = PX_DESCRIPTOR_SIZE - 4;
    isSigned.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_RemoveRedeyeBitmap(nullptr, 0, 0, 100), RES_FAILURE);
    EXPECT_EQ(PX_RemoveRedeyeBitmap(&noPixels, 0, 0, 100), RES_FAILURE);
    EXPECT_EQ(PX_RemoveRedeyeBitmap(&wrongSize, 0, 0, 100), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_RemoveRedeyeBitmap(&isSigned, 0, 0, 100), RES_SIGNED_DATA_NOT_SUPPORTED);
}

TEST(RedEye, ThresholdAndLightnessDecideEachPixel) {
    const ColorValue colour = MAKE_COLOR_VALUE(40, 40, 40);  // a*, b* of a neutral: 0, 0
    const Lab neutral = ToLab8(40, 40, 40);
    struct Case {
        uint32_t threshold;
        int32_t percent;
    };
    // 0 reaches every a*; 128 + 30 only the reds (a* 80, 34, 79); 256 and above none.
    const Case cases[] = {{0, 100}, {0, 0}, {158, 100}, {158, 50}, {256, 100}, {0x7FFFFFFFu, 100}, {158, -20}};
    for (const Case &c : cases) {
        // The call edits in place, so each case starts from a fresh bitmap.
        Bitmap b = MakeBitmap(6, 1, 24, kPixels8);
        StatusRecorder recorder;
        ASSERT_EQ(PX_RemoveRedeyeBitmap(b.get(), colour, c.threshold, c.percent), RES_SUCCESS);
        std::vector<uint32_t> expected;
        for (int i = 0; i < 6; ++i) {
            const uint32_t *p = &kPixels8[3 * i];
            const Lab lab = ToLab8(p[0], p[1], p[2]);
            // The unsigned subtraction wraps: threshold 0 becomes -128 after the cast, which any
            // signed byte reaches, while 256 gives 128, one above the largest.
            const bool hit = lab[1] >= int32_t(c.threshold - 128u);  // a signed difference
            std::vector<uint32_t> px(p, p + 3);
            if (hit) {
                // The product is truncated and then held to 0..100. Red's L* of 53 at 50 percent
                // is 26.5, so 26; at -20 percent it is negative and becomes 0.
                const int l = std::clamp(int(lab[2] * c.percent * 0.01), 0, 100);
                px = FromLab8({neutral[0], neutral[1], l});
            }
            expected.insert(expected.end(), px.begin(), px.end());
        }
        EXPECT_EQ(ReadSamples(*b), expected) << c.threshold << " " << c.percent;
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
}

TEST(RedEye, PixelsBelowTheThresholdKeepEveryBitOfDeepSamples) {
    // 48 and 64 bits: odd 16-bit samples that the 8-bit Lab bytes cannot hold.
    for (int bpp : {48, 64}) {
        const int spp = bpp == 48 ? 3 : 4;
        std::vector<uint32_t> samples;
        for (int i = 0; i < 8; ++i) {
            const bool red = i % 3 == 0;
            const uint32_t s[4] = {red ? 1000u : 30001u + i, red ? 2000u : 30517u, red ? 60001u + i : 29999u, 4321};
            samples.insert(samples.end(), s, s + spp);
        }
        Bitmap b = MakeBitmap(4, 2, bpp, samples);
        // The threshold asks for an a* of at least 40, and 100 percent leaves the lightness of the
        // red pixels as it was.
        ASSERT_EQ(PX_RemoveRedeyeBitmap(b.get(), MAKE_COLOR_VALUE(0, 0, 255), 128 + 40, 100), RES_SUCCESS);
        const auto out = ReadSamples(*b);
        for (int i = 0; i < 8; ++i) {
            const bool red = i % 3 == 0;
            // In 64-bit bitmaps this includes the fourth sample of the pixels left alone.
            for (int k = 0; k < spp; ++k) {
                if (red) continue;
                EXPECT_EQ(out[spp * i + k], samples[spp * i + k]) << bpp << " pixel " << i << " sample " << k;
            }
            if (red) {
                // b*, a* of blue at the pixel's own lightness.
                const Lab blue = ToLab16(65535, 0, 0), own = ToLab16(samples[spp * i], samples[spp * i + 1],
                                                                     samples[spp * i + 2]);
                const std::vector<uint32_t> got(out.begin() + spp * i, out.begin() + spp * i + 3);
                EXPECT_EQ(got, FromLab16({blue[0], blue[1], own[2]})) << bpp << " pixel " << i;
            }
        }
    }
}

TEST(RedEye, OnlyRegionPixelsChangeAndStorageOrderDoesNotMatter) {
    std::vector<uint32_t> reds;
    for (int i = 0; i < 20; ++i) reds.insert(reds.end(), {uint32_t(10 + i), 20, uint32_t(150 + 5 * i)});
    Bitmap upright = MakeBitmap(5, 4, 24, reds);
    const Picture region = {".....", ".##..", "..##.", "....."};
    SetPictureRegion(*upright, region);
    // Threshold 0 accepts any a*, so the region alone decides what changes.
    ASSERT_EQ(PX_RemoveRedeyeBitmap(upright.get(), MAKE_COLOR_VALUE(0, 200, 0), 0, 80), RES_SUCCESS);
    const auto out = ReadSamples(*upright);
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 3; ++k)
            if (region[i / 5][i % 5] == '.') EXPECT_EQ(out[3 * i + k], reds[3 * i + k]) << i;
            else EXPECT_NE(out[3 * i + 1], reds[3 * i + 1]) << i;

    // Stored bottom row first: the same picture, handed back in its own orientation.
    Bitmap bottomUp = MakeBitmap(5, 4, 24, reds);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bottomUp.get(), PX_DESCRIPTOR_SIZE, 4, 0), 1);
    // The region is given in stored row order, so its rows are reversed to cover the same part of
    // the picture.
    SetPictureRegion(*bottomUp, Picture(region.rbegin(), region.rend()));
    ASSERT_EQ(PX_RemoveRedeyeBitmap(bottomUp.get(), MAKE_COLOR_VALUE(0, 200, 0), 0, 80), RES_SUCCESS);
    EXPECT_EQ(bottomUp->orientation, 4);
    // Turned back to orientation 1 so that the samples can be compared in the same order as the
    // upright result.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bottomUp.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*bottomUp), out);
}

TEST(RedEye, GreyIsRefusedAndKeepsItsOrientation) {
    const std::vector<uint32_t> levels = {0, 50, 100, 150, 200, 250};
    for (int bpp : {8, 16}) {
        Bitmap b = bpp == 8 ? MakeBitmap(3, 2, 8, levels, BITMAP_ORDER_BGR, GreyPalette(256))
                            : MakeBitmap(3, 2, 16, levels, BITMAP_ORDER_GRAY);
        // A flipped bitmap shows whether a refusal leaves the orientation as it was. The first
        // reading is taken after the flip, so both readings use one order.
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 4, 0), 1);
        const auto before = ReadSamples(*b);
        EXPECT_EQ(PX_RemoveRedeyeBitmap(b.get(), 0, 0, 100), RES_NEEDS_COLOR);
        EXPECT_EQ(b->orientation, 4);
        EXPECT_EQ(ReadSamples(*b), before);
    }
}

TEST(RedEye, StopsAtTheCallbacksAnswer) {
    std::vector<uint32_t> reds;
    for (int i = 0; i < 6; ++i) reds.insert(reds.end(), {0, 0, 200});
    Bitmap b = MakeBitmap(2, 3, 24, reds);
    StatusRecorder recorder(3, -77);  // 0, row 1, then the stop after row 2
    EXPECT_EQ(PX_RemoveRedeyeBitmap(b.get(), MAKE_COLOR_VALUE(255, 255, 255), 0, 100), -77);
    // Each row holds six samples, so 0, 6 and 12 begin rows 1, 2 and 3. The reds have blue 0, and
    // a neutral colour at their lightness raises it, so a nonzero value shows a rewritten pixel.
    const auto out = ReadSamples(*b);
    EXPECT_NE(out[0], 0u);  // rows written before the stop stay changed
    EXPECT_NE(out[6], 0u);
    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 12, out.end()), std::vector<uint32_t>(reds.begin() + 12, reds.end()));
}

TEST(AnalysisAllocation, RedEyeRemoval) {
    // Threshold 120 accepts a* from -8 upward, so neutral pixels are rewritten along with red
    // ones. A failed allocation must leave the bitmap unchanged, unlike a stop by the callback,
    // which keeps the finished rows.
    SweepAllocationFailures("red-eye removal", [](BitmapDescriptor *b) {
        return PX_RemoveRedeyeBitmap(b, MAKE_COLOR_VALUE(20, 30, 40), 120, 70);
    }, OnFailure::Unchanged);
}
