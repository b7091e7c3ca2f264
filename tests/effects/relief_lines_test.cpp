/*
 * Checks an effect that redraws a picture as white relief lines on black, with each dot lifted by
 * the brightness of its source pixel. Reference repeats the drawing in plain loops for a
 * rectangle, and the tests compare it with the filter at two grey depths, with and without a
 * region. Hand-placed dots, a turned bitmap and a very tall one cover what random samples would
 * not show clearly. The remaining tests fix the order of refusals, the progress reports, and which
 * rows survive a stop.
 */
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/rank_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// Relief lines over grey levels written out: every source line y = top, top + spacing + 1,
// ... of the rectangle puts a white dot in column x at row y - (levels / 2 + v x maxHeight)
// / levels, dropped above the top; every other pixel of the rectangle is black.
std::vector<uint32_t> Reference(int w, int h, const std::vector<uint32_t> &in, uint32_t spacing,
                                uint32_t maxHeight, bool wide, int left = 0, int top = 0, int right = -1,
                                int bottom = -1) {
    // A negative right or bottom stands for the full width or height. Both edges are exclusive.
    if (right < 0) right = w;
    if (bottom < 0) bottom = h;
    const uint64_t levels = wide ? 65536 : 256;
    const uint32_t white = wide ? 65535 : 255;
    std::vector<uint32_t> out = in;
    // The rectangle is blackened completely before any dot is set, since a dot from a lower line
    // can land in rows that belong to lines above it. Brightness is read from in, so the clearing
    // doesn't lose it.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) out[size_t(y) * w + x] = 0;
    for (int y = top; y < bottom; y += int(spacing) + 1)
        for (int x = left; x < right; ++x) {
            // Adding levels / 2 rounds the lift to nearest. With maxHeight 10, level 128 gives
            // (128 + 1280) / 256 = 5 and level 255 gives (128 + 2550) / 256 = 10. The 64-bit
            // product is needed for tall 16-bit pictures.
            const int r = y - int((levels / 2 + in[size_t(y) * w + x] * uint64_t(maxHeight)) / levels);
            // The lift is never negative, so r can't pass the bottom and only the top needs a
            // test.
            if (r >= top) out[size_t(r) * w + x] = white;
        }
    return out;
}

}  // namespace

TEST(ReliefLines, FlatLiftsMakeSolidLines) {
    // maxHeight 0: every source line is a solid white line at its own row; with spacing 0
    // the whole area turns white, colour or not.
    Bitmap all = MakeBitmap(5, 6, 24, NoiseSamples(5 * 6 * 3, 256, 1));
    ASSERT_EQ(PX_RevEffectBitmap(all.get(), 0, 0), 1);
    EXPECT_EQ(ReadSamples(*all), std::vector<uint32_t>(5 * 6 * 3, 255));

    const auto grey = NoiseSamples(4 * 10, 256, 2);
    Bitmap lines = MakeBitmap(4, 10, 0, grey);
    ASSERT_EQ(PX_RevEffectBitmap(lines.get(), 3, 0), 1);
    const auto out = ReadSamples(*lines);
    // Spacing counts the black rows between lines, so spacing 3 puts lines at rows 0, 4 and 8.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[size_t(y) * 4 + x], y % 4 == 0 ? 255u : 0u) << x << "," << y;
}

TEST(ReliefLines, DotsRiseByTheirLevelAndAboveTheTopAreDropped) {
    // Lines at rows 0 and 20 (spacing 19). Row 20: level 255 rises 10 rows, 128 five, 0 none.
    // Row 0 is all 255: its dots would land above the image and are dropped.
    std::vector<uint32_t> samples(3 * 30, 90);
    for (int x = 0; x < 3; ++x) samples[x] = 255;
    // Only rows 0 and 20 are read as lines. The 90s in the other rows must leave no trace in the
    // result.
    samples[20 * 3 + 0] = 255;
    samples[20 * 3 + 1] = 128;
    samples[20 * 3 + 2] = 0;
    Bitmap bitmap = MakeBitmap(3, 30, 0, samples);
    ASSERT_EQ(PX_RevEffectBitmap(bitmap.get(), 19, 10), 1);
    std::vector<uint32_t> expected(3 * 30, 0);
    expected[10 * 3 + 0] = 255;
    expected[15 * 3 + 1] = 255;
    expected[20 * 3 + 2] = 255;
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

TEST(ReliefLines, MatchesTheWrittenOutLinesOnGreyDepthsAndRegions) {
    const int w = 9, h = 23;
    for (const bool wide : {false, true}) {
        // The height is 23, so the last two pairs put maxHeight and then spacing at the full
        // height, the largest value the filter accepts.
        for (const auto &[spacing, maxHeight] : {std::pair{0u, 5u}, std::pair{3u, 7u}, std::pair{2u, 2u},
                                                 std::pair{6u, 3u}, std::pair{1u, 23u}, std::pair{23u, 4u}}) {
            const auto samples = NoiseSamples(size_t(w) * h, wide ? 65536 : 256, spacing * 31 + maxHeight);
            {
                Bitmap bitmap = wide ? MakeBitmap(w, h, 16, samples, BITMAP_ORDER_GRAY) : MakeBitmap(w, h, 0, samples);
                ASSERT_EQ(PX_RevEffectBitmap(bitmap.get(), spacing, maxHeight), 1);
                EXPECT_EQ(ReadSamples(*bitmap), Reference(w, h, samples, spacing, maxHeight, wide))
                    << spacing << " " << maxHeight << (wide ? " 16-bit" : "");
            }
            // A region: its bounds (columns 2..7, rows 3..19) make the rectangle, and only
            // its own pixels change.
            Picture picture(h, std::string(w, '.'));
            // The left edge shifts between columns 2, 3 and 4 from row to row, so the bounding
            // rectangle contains pixels outside the region that must keep their old samples.
            for (int y = 3; y < 20; ++y)
                for (int x = 2 + (y % 3); x < 8; ++x) picture[y][x] = '#';
            picture[3][2] = '#';
            Bitmap bitmap = wide ? MakeBitmap(w, h, 16, samples, BITMAP_ORDER_GRAY) : MakeBitmap(w, h, 0, samples);
            SetPictureRegion(*bitmap, picture);
            ASSERT_EQ(PX_RevEffectBitmap(bitmap.get(), spacing, maxHeight), 1);
            // Lines are counted from the top of the bounds: spacing 3 draws from rows 3, 7, 11, 15
            // and 19. Dots that rise above row 3 are dropped even though the bitmap has rows
            // there.
            const auto expected = InsideRegion(samples, Reference(w, h, samples, spacing, maxHeight, wide, 2, 3, 8, 20),
                                               picture, 1);
            EXPECT_EQ(ReadSamples(*bitmap), expected) << spacing << " " << maxHeight << (wide ? " 16-bit" : "") << ", region";
        }
    }
}

TEST(ReliefLines, ColourComesOutGreyAndTurnedBitmapsRiseUpwardsAsShown) {
    Bitmap colour = MakeBitmap(6, 12, 24, NoiseSamples(6 * 12 * 3, 256, 5));
    ASSERT_EQ(PX_RevEffectBitmap(colour.get(), 2, 4), 1);
    const auto out = ReadSamples(*colour);
    // Counting the white pixels keeps an entirely black result from passing the checks in the
    // loop.
    size_t white = 0;
    for (size_t i = 0; i < out.size(); i += 3) {
        EXPECT_TRUE(out[i] == out[i + 1] && out[i] == out[i + 2]) << i / 3;
        EXPECT_TRUE(out[i] == 0 || out[i] == 255) << i / 3;
        white += out[i] == 255;
    }
    EXPECT_GT(white, 0u);

    const auto samples = NoiseSamples(7 * 11, 256, 6);
    Bitmap upright = MakeBitmap(7, 11, 0, samples);
    ASSERT_EQ(PX_RevEffectBitmap(upright.get(), 1, 3), 1);
    Bitmap turned = MakeBitmap(7, 11, 0, samples);
    // The same picture is stored in orientation 3, filtered, and turned back to 1. Equal samples
    // then show that lines and lifts follow the picture as seen, not the order of rows in memory.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 3, 0), 1);
    ASSERT_EQ(PX_RevEffectBitmap(turned.get(), 1, 3), 1);
    EXPECT_EQ(turned->orientation, 3);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright));
}

TEST(ReliefLines, TallSixteenBitBitmapsLiftByTheWholeProduct) {
    // 65535 x 70000 passes 32 bits: the brightest dot of row 70000 still rises 69999 rows,
    // to row 1; the line at row 0 rises above the top and is dropped.
    const int h = 70001;
    std::vector<uint32_t> samples(h, 0);
    samples[0] = 65535;
    samples[70000] = 65535;
    Bitmap bitmap = MakeBitmap(1, h, 16, samples, BITMAP_ORDER_GRAY);
    // Spacing 69999 leaves lines only at rows 0 and 70000. The lift is (32768 + 4587450000) /
    // 65536 = 69999; a product cut to 32 bits would give 4463 and put the dot at row 65537.
    ASSERT_EQ(PX_RevEffectBitmap(bitmap.get(), 69999, 70000), 1);
    std::vector<uint32_t> expected(h, 0);
    expected[1] = 65535;
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

TEST(ReliefLines, RefusalsInOrder) {
    Bitmap good = MakeBitmap(4, 6, 24, {});
    BitmapDescriptor small = *good, signedData = *good;
    small.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // A null bitmap is refused before anything is read from it.
    EXPECT_EQ(PX_RevEffectBitmap(nullptr, 7, 7), RES_NULL_POINTER);
    // The settings 7, 7 are also out of range for a height of 6, so this answer shows that the
    // descriptor size is checked first.
    EXPECT_EQ(PX_RevEffectBitmap(&small, 7, 7), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_RevEffectBitmap(good.get(), 7, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_RevEffectBitmap(good.get(), 0, 7), RES_INVALID_PARAMETER);
    // The range check comes before the test for signed data; only with 6, 6, both equal to the
    // height, does the signed flag decide the answer.
    EXPECT_EQ(PX_RevEffectBitmap(&signedData, 7, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_RevEffectBitmap(&signedData, 6, 6), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_RevEffectBitmap(good.get(), 6, 6), 1);
}

TEST(ReliefLines, ProgressStartsTwiceAndStopsKeepTheRowsWritten) {
    const auto samples = NoiseSamples(4 * 5, 256, 7);
    {
        StatusRecorder recorder;
        Bitmap bitmap = MakeBitmap(4, 5, 0, samples);
        ASSERT_EQ(PX_RevEffectBitmap(bitmap.get(), 0, 0), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 0, 20, 40, 60, 80, 100}));
    }
    // The first two reports are both 0 and come before any row is written, so a stop at either
    // leaves the bitmap as it was.
    for (const int stopAt : {1, 2}) {
        Bitmap bitmap = MakeBitmap(4, 5, 0, samples);
        StatusRecorder recorder(stopAt, 5);
        EXPECT_EQ(PX_RevEffectBitmap(bitmap.get(), 0, 0), 5);
        EXPECT_EQ(ReadSamples(*bitmap), samples);
    }
    Bitmap bitmap = MakeBitmap(4, 5, 0, samples);
    // The fourth report is the 40 after the second of five rows. Rows 0 and 1, 8 samples, are
    // therefore already white, and the recorder's answer of 0 becomes the result.
    StatusRecorder recorder(4, 0);
    EXPECT_EQ(PX_RevEffectBitmap(bitmap.get(), 0, 0), 0);
    const auto out = ReadSamples(*bitmap);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 8), std::vector<uint32_t>(8, 255));
    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 8, out.end()), std::vector<uint32_t>(samples.begin() + 8, samples.end()));
}

TEST(TextureAllocation, ReliefLinesFreeWhatTheyTookOnEveryFailure) {
    // The lambda returns the filter's own code, so the sweep sees the result of each call
    // directly.
    SweepAllocationFailures("relief lines", [](BitmapDescriptor *b) { return PX_RevEffectBitmap(b, 1, 3); },
                            OnFailure::Unchanged);
}
