// Fast transform: checks and their order, the coefficients against a direct sum, round
// trips, channels, orientations, progress and stops.
#include "frequency/fft_kernels.h"
#include "frequency/frequency.h"
#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/frequency_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using pxtest::Bitmap;
using pxtest::FTArrayPtr;
using pxtest::MakeBitmap;
using pxtest::AsDoubles;
using pxtest::ExpectSamplesBack;
using pxtest::ReadSamples;
using pxtest::Tolerance;

// The forward set names no part or output mode, since a forward call ignores those bits. The
// inverse set needs both: FlagFields shows a call refused when either is missing.
constexpr uint32_t kForward = FT_FORWARD | FT_CHANNEL_GRAY;
constexpr uint32_t kInverse = FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_CLIP;

// Calls that fail early carry later faults as well, down to the flag word 0, so each result shows
// which check comes first. A fault is put right before the next result is looked for, or it would
// go on hiding the checks behind it.
TEST(FFT, ChecksInOrder) {
    Bitmap b = MakeBitmap(4, 4, 0, {});
    FTArrayPtr array = pxtest::AllocArray(b.get());
    Bitmap other = MakeBitmap(4, 8, 0, {});
    EXPECT_EQ(PX_FFTBitmap(nullptr, nullptr, 0), RES_NULL_POINTER);
    b->size = 0;
    EXPECT_EQ(PX_FFTBitmap(b.get(), nullptr, 0), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FFTBitmap(b.get(), nullptr, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FFTBitmap(b.get(), nullptr, 0), RES_NULL_POINTER);
    // The array's size and the bitmap's allocated flag are wrong together, and the size is the one
    // reported. With the size put right, the same call gives RES_FAILURE for the bitmap that is
    // not allocated.
    array->structSize = 27;
    b->flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_FFTBitmap(b.get(), array.get(), 0), RES_INVALID_STRUCT_SIZE);
    array->structSize = FT_ARRAY_SIZE;
    EXPECT_EQ(PX_FFTBitmap(b.get(), array.get(), 0), RES_FAILURE);
    b->flags |= BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_FFTBitmap(other.get(), array.get(), 0), RES_INVALID_PARAMETER);
    // The table of row pointers comes before the power-of-two and flag tests.
    SetKernelAllocationFailure(0);
    EXPECT_EQ(PX_FFTBitmap(b.get(), array.get(), 0), RES_NO_MEMORY);
    // The same arguments go in again with allocation working, and now the flag word 0 is what is
    // refused.
    SetKernelAllocationFailure(-1);
    EXPECT_EQ(PX_FFTBitmap(b.get(), array.get(), 0), RES_INVALID_PARAMETER);
}

// 1 is a power of two, yet a side of 1 is refused in either direction; 2x2 is the smallest picture
// accepted here. 3x4 and 6x8 show that one good side is not enough.
TEST(FFT, SidesMustBePowersOfTwoFromTwo) {
    const struct {
        int w, h;
        int32_t result;
    } cases[] = {{2, 2, RES_SUCCESS}, {1, 2, RES_INVALID_PARAMETER}, {2, 1, RES_INVALID_PARAMETER},
                 {3, 4, RES_INVALID_PARAMETER}, {6, 8, RES_INVALID_PARAMETER}, {16, 2, RES_SUCCESS}};
    for (const auto &c : cases) {
        Bitmap b = MakeBitmap(c.w, c.h, 0, pxtest::NoiseSamples(size_t(c.w) * c.h, 256, 5));
        FTArrayPtr array = pxtest::AllocArray(b.get());
        // The row table is taken (and given back) before the sides are refused.
        SetKernelAllocationFailure(0);
        EXPECT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_NO_MEMORY) << c.w << "x" << c.h;
        // Allocation has to work again for this call, or the size check would stay hidden behind
        // RES_NO_MEMORY.
        SetKernelAllocationFailure(-1);
        EXPECT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), c.result) << c.w << "x" << c.h;
        // A refused call must not have touched the array, so its elements are still zeros.
        if (c.result != RES_SUCCESS) {
            for (const auto &v : pxtest::ArrayValues(array.get())) EXPECT_EQ(v, std::complex<double>(0.0, 0.0));
        }
    }
}

// One bitmap and one array serve the whole table. Return codes alone are compared, so it does not
// matter that the inverse case works on whatever the forward cases before it left in the array.
TEST(FFT, FlagFields) {
    Bitmap b = MakeBitmap(4, 2, 0, pxtest::NoiseSamples(8, 256, 9));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    // A call needs a known direction and a known channel. An inverse call also needs a part and an
    // output mode: leaving either out, or giving 0x400 or 0x3000 for it, is refused. Bits 16 and
    // up are ignored in both directions.
    const struct {
        uint32_t flags;
        int32_t result;
    } cases[] = {
        {0x0 | FT_CHANNEL_GRAY, RES_INVALID_PARAMETER},
        {0x3 | FT_CHANNEL_GRAY, RES_INVALID_PARAMETER},
        {FT_FORWARD, RES_INVALID_PARAMETER},
        {FT_FORWARD | 0x50, RES_INVALID_PARAMETER},
        {FT_FORWARD | FT_CHANNEL_RED, RES_SUCCESS},
        // Bits 8-15 are the inverse's: a forward transform ignores them, as it does 16-31.
        {0x11 | 0xFF00, RES_SUCCESS},
        {0x11 | 0xFFFF0000u, RES_SUCCESS},
        {FT_INVERSE | FT_CHANNEL_GRAY | FT_OUTPUT_CLIP, RES_INVALID_PARAMETER},
        {FT_INVERSE | FT_CHANNEL_GRAY | 0x400 | FT_OUTPUT_CLIP, RES_INVALID_PARAMETER},
        {FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH, RES_INVALID_PARAMETER},
        {FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | 0x3000, RES_INVALID_PARAMETER},
        {FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_MAGNITUDE | FT_OUTPUT_SCALE | 0xFFFF0000u, RES_SUCCESS},
    };
    for (const auto &c : cases) EXPECT_EQ(PX_FFTBitmap(b.get(), array.get(), c.flags), c.result) << std::hex << c.flags;
}

TEST(FFT, MatchesDirectSum) {
    // Unequal sides give the row and the column pass lines of different lengths, 32 and 8 for the
    // last size, so a mix-up of width and height would show.
    const struct {
        int w, h;
    } sizes[] = {{2, 2}, {8, 4}, {4, 16}, {32, 8}};
    for (const auto &s : sizes) {
        const auto samples = pxtest::NoiseSamples(size_t(s.w) * s.h, 256, 11);
        Bitmap b = MakeBitmap(s.w, s.h, 0, samples);
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS);
        const auto want = pxtest::ReferenceForward(AsDoubles(samples), s.w, s.h);
        EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(array.get()), want), Tolerance(s.w, s.h))
            << s.w << "x" << s.h;
        // The forward transform has the array as its output, so the bitmap must still hold its
        // samples.
        EXPECT_EQ(ReadSamples(*b), samples);
    }
}

TEST(FFT, ConstantPictureHasOnlyTheZeroFrequency) {
    // Equal samples add up at the zero frequency to 7 * 32 = 224. At the other frequencies the
    // factors cancel over full periods, so what remains there is rounding, held under 1e-9.
    Bitmap b = MakeBitmap(8, 4, 0, std::vector<uint32_t>(32, 7));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS);
    EXPECT_NEAR(pxtest::Element(array.get(), 0, 0).real(), 7.0 * 32, 1e-9);
    EXPECT_NEAR(pxtest::Element(array.get(), 0, 0).imag(), 0.0, 1e-9);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            if (x || y) {
                EXPECT_LT(std::abs(pxtest::Element(array.get(), x, y)), 1e-9) << x << "," << y;
            }
}

TEST(FFT, RoundTripGivesTheSamplesBack) {
    const struct {
        int w, h;
    } sizes[] = {{2, 2}, {8, 8}, {64, 16}, {4, 128}};
    for (const auto &s : sizes) {
        const auto samples = pxtest::NoiseSamples(size_t(s.w) * s.h, 256, 21);
        Bitmap b = MakeBitmap(s.w, s.h, 0, samples);
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS);
        // The zeros make sure that the samples read back were written by the inverse and are not
        // left over from the start.
        pxtest::WriteSamples(*b, std::vector<uint32_t>(samples.size(), 0));
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kInverse), RES_SUCCESS);
        ExpectSamplesBack(ReadSamples(*b), samples);
        // The array now holds the spatial values themselves.
        const auto values = pxtest::ArrayValues(array.get());
        // The inverse works in place, so the spectrum is gone after it and another inverse would
        // need a new one. The imaginary parts cancel because the spectrum came from real samples;
        // the 1e-6 leaves room for rounding.
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i].real(), samples[i], 1e-6);
            EXPECT_NEAR(values[i].imag(), 0.0, 1e-6);
        }
    }
}

// A colour channel is read and written alone; grey bitmaps ignore the channel field.
TEST(FFT, ChannelSelection) {
    const auto samples = pxtest::NoiseSamples(8 * 4 * 3, 256, 31);
    std::vector<uint32_t> green;
    // The samples of a 24-bit pixel come as blue, green, red, so green sits at indices 1, 4, 7 and
    // so on.
    for (size_t i = 1; i < samples.size(); i += 3) green.push_back(samples[i]);
    Bitmap colour = MakeBitmap(8, 4, 24, samples);
    FTArrayPtr array = pxtest::AllocArray(colour.get());
    ASSERT_EQ(PX_FFTBitmap(colour.get(), array.get(), FT_FORWARD | FT_CHANNEL_GREEN), RES_SUCCESS);
    EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(array.get()), pxtest::ReferenceForward(AsDoubles(green), 8, 4)),
              1e-6);
    // Back into the red channel: blue and green keep their samples.
    ASSERT_EQ(PX_FFTBitmap(colour.get(), array.get(), FT_INVERSE | FT_CHANNEL_RED | FT_INVERSE_BOTH | FT_OUTPUT_CLIP),
              RES_SUCCESS);
    const auto after = ReadSamples(*colour);
    std::vector<uint32_t> red;
    // The array held the green spectrum and the inverse was told to write red, so the channel
    // comes from the flags of each call. Index 2 of each pixel must now match the old green.
    for (size_t i = 0; i < after.size(); i += 3) {
        EXPECT_EQ(after[i], samples[i]);
        EXPECT_EQ(after[i + 1], samples[i + 1]);
        red.push_back(after[i + 2]);
    }
    ExpectSamplesBack(red, green);

    // On a grey bitmap FT_CHANNEL_RED is not refused; it gives the transform of the grey samples
    // themselves.
    const auto grey = pxtest::NoiseSamples(16, 256, 41);
    Bitmap g = MakeBitmap(4, 4, 0, grey);
    FTArrayPtr garray = pxtest::AllocArray(g.get());
    ASSERT_EQ(PX_FFTBitmap(g.get(), garray.get(), FT_FORWARD | FT_CHANNEL_RED), RES_SUCCESS);
    EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(garray.get()), pxtest::ReferenceForward(AsDoubles(grey), 4, 4)),
              1e-6);
}

// 48-bit pixels are worked on as three 8-bit samples (not as bytes at 3-byte steps).
TEST(FFT, DeepColourWorksThroughEightBitSamples) {
    const auto eight = pxtest::NoiseSamples(4 * 4 * 3, 256, 51);
    std::vector<uint32_t> deep, red;
    // Multiplying by 257 puts the same byte in both halves of a 16-bit sample: 200 becomes 51400,
    // which is 0xC8C8. The 8-bit value the transform should work on is therefore known exactly.
    for (size_t i = 0; i < eight.size(); ++i) deep.push_back(eight[i] * 257);
    for (size_t i = 2; i < eight.size(); i += 3) red.push_back(eight[i]);
    Bitmap b = MakeBitmap(4, 4, 48, deep);
    FTArrayPtr array = pxtest::AllocArray(b.get());
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_FORWARD | FT_CHANNEL_RED), RES_SUCCESS);
    EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(array.get()), pxtest::ReferenceForward(AsDoubles(red), 4, 4)),
              1e-6);
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_INVERSE | FT_CHANNEL_RED | FT_INVERSE_BOTH | FT_OUTPUT_CLIP),
              RES_SUCCESS);
    const auto after = ReadSamples(*b);
    for (size_t i = 0; i < after.size(); ++i) {
        if (i % 3 != 2) {
            EXPECT_EQ(after[i], deep[i]) << i;
        } else {
            // The clip cuts fractions off, so a result just under 200 is written as 199 and
            // widened to 199 * 257 = 51143, one step of 257 below 51400. A red sample may thus be
            // exact or one step lower.
            EXPECT_TRUE(after[i] == deep[i] || after[i] == deep[i] - 257) << i << ": " << after[i];
        }
    }
}

// In every orientation the transform is that of the picture as shown; the bitmap stays in
// its orientation, and a bitmap whose sides are exchanged by it is refused.
TEST(FFT, OrientationsTransformThePictureAsShown) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Orientations 5 to 8 exchange width and height, so they get a square picture; 1 to 4 keep
        // both sides and can use 8x4.
        const int w = 8, h = orientation >= 5 ? 8 : 4;
        const auto samples = pxtest::NoiseSamples(size_t(w) * h, 256, 60 + orientation);
        Bitmap b = MakeBitmap(w, h, 0, samples);
        b->orientation = orientation;
        Bitmap shown;
        // The copy is turned to orientation 1 and its samples feed the reference sum. The bitmap
        // goes in with its samples unturned and just its orientation field set.
        ASSERT_EQ(ChangeBitmapOrientation(shown.get(), b.get(), PX_DESCRIPTOR_SIZE, 1, 7), RES_SUCCESS);
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS) << orientation;
        EXPECT_EQ(b->orientation, orientation);
        const auto want = pxtest::ReferenceForward(AsDoubles(ReadSamples(*shown)), shown->width, shown->height);
        EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(array.get()), want), 1e-6) << orientation;
        // The inverse has to put the values back in the stored order, not the shown one: after
        // this clearing the samples must match the original layout again.
        pxtest::WriteSamples(*b, std::vector<uint32_t>(samples.size(), 0));
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kInverse), RES_SUCCESS);
        ExpectSamplesBack(ReadSamples(*b), samples);
    }
    Bitmap tall = MakeBitmap(4, 8, 0, {});
    FTArrayPtr array = pxtest::AllocArray(tall.get());
    // As shown the picture would be 8x4, while the bitmap and its array are 4x8. Both directions
    // refuse it, although both sides are powers of two.
    tall->orientation = BITMAP_ORIENTATION_RIGHT_TOP;
    EXPECT_EQ(PX_FFTBitmap(tall.get(), array.get(), kForward), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_FFTBitmap(tall.get(), array.get(), kInverse), RES_INVALID_PARAMETER);
}

// The inverse writes only inside the region, though the whole array is transformed.
TEST(FFT, InverseWritesInsideTheRegionOnly) {
    const auto samples = pxtest::NoiseSamples(16, 256, 71);
    Bitmap b = MakeBitmap(4, 4, 0, samples);
    FTArrayPtr array = pxtest::AllocArray(b.get());
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS);
    // Right and bottom are exclusive here, unlike the inclusive ranges of the direct transform.
    // {1, 1, 3, 2} covers columns 1 and 2 of row 1, which are samples 5 and 6 of the 16.
    RECT area{1, 1, 3, 2};
    ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &area, 1), RES_SUCCESS);
    // Magnitudes only: a picture unlike the original, written into the region.
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_MAGNITUDE | FT_OUTPUT_SCALE),
              RES_SUCCESS);
    const auto after = ReadSamples(*b);
    int changed = 0;
    for (int i = 0; i < 16; ++i) {
        const bool inside = i / 4 == 1 && (i % 4 == 1 || i % 4 == 2);
        if (!inside) {
            EXPECT_EQ(after[i], samples[i]) << i;
        }
        // Counting the changes guards against an inverse that writes nothing, which would pass the
        // comparison outside the region.
        changed += after[i] != samples[i];
    }
    EXPECT_GT(changed, 0);
}

TEST(FFT, InverseOutputModes) {
    // Equal real parts: the scale maps them all to 0.
    Bitmap b = MakeBitmap(4, 2, 0, std::vector<uint32_t>(8, 99));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS);
    // With the smallest and the largest value equal there is no span to stretch, and scaling by it
    // would divide by 0. The expected answer is 0 in each sample, not the 99 that went in.
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_SCALE),
              RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(8, 0));

    // The scale stretches the smallest to 0 and the largest to 255; the clip cuts at 0..255.
    Bitmap c = MakeBitmap(4, 2, 0, {});
    FTArrayPtr spatial = pxtest::AllocArray(c.get());
    // The span is 300 + 40 = 340, so the scale takes the value at index 4 to (110 + 40) * 255 /
    // 340 = 112.5. Under the clip -40 becomes 0, 300 becomes 255 and 60 stays.
    const double values[8] = {-40, 10, 300, 60, 110, 160, 210, 260};
    // The inverse replaces the spectrum with spatial values, so load has to run again before the
    // second output mode.
    auto load = [&] {
        // The forward transform of the values, written straight into the array.
        std::vector<double> v(values, values + 8);
        const auto f = pxtest::ReferenceForward(v, 4, 2);
        for (int i = 0; i < 8; ++i) pxtest::SetElement(spatial.get(), i % 4, i / 4, f[i]);
    };
    load();
    ASSERT_EQ(PX_FFTBitmap(c.get(), spatial.get(), FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_SCALE),
              RES_SUCCESS);
    const auto scaled = ReadSamples(*c);
    EXPECT_EQ(scaled[0], 0u);
    // 254 is accepted as well, since a largest value a hair under 255 loses its fraction. The
    // clipped 60 may come out as 59 for the same reason.
    EXPECT_GE(scaled[2], 254u);
    EXPECT_NEAR(double(scaled[4]), (110.0 + 40) * 255 / 340, 1.0);
    load();
    ASSERT_EQ(PX_FFTBitmap(c.get(), spatial.get(), kInverse), RES_SUCCESS);
    const auto clipped = ReadSamples(*c);
    EXPECT_EQ(clipped[0], 0u);
    EXPECT_EQ(clipped[2], 255u);
    EXPECT_GE(clipped[3], 59u);
    EXPECT_LE(clipped[3], 60u);
}

// Values that are not numbers, infinities and the phase of a zero coefficient never
// reach an integer conversion.
TEST(FFT, ValuesOutsideTheSampleRangeAreClamped) {
    // Fractions are cut, not rounded, so 254.99 gives 254. A value that is not a number gives 0.
    // Converting it, or a value beyond the integer's range, directly would be undefined in C++.
    const struct {
        double v;
        uint8_t sample;
    } cases[] = {{std::nan(""), 0}, {-HUGE_VAL, 0}, {-1.0, 0}, {0.99, 0}, {254.99, 254}, {255.0, 255},
                 {1e300, 255}, {HUGE_VAL, 255}};
    for (const auto &c : cases) EXPECT_EQ(pxfreq::ClampToSample(c.v), c.sample) << c.v;

    Bitmap b = MakeBitmap(4, 4, 0, std::vector<uint32_t>(16, 50));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    // One coefficient that is not a number spoils all 16 results, since each sample sums over the
    // whole spectrum. Clamped they become 0, which can be told apart from the 50 put in
    // beforehand.
    pxtest::SetElement(array.get(), 1, 1, {std::nan(""), 0.0});
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kInverse), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(16, 0));
}

TEST(FFT, PhaseOfAZeroCoefficientContributesNothing) {
    // Equal rows, each reading the same from x and from 4 - x, so that its transform is real:
    // every coefficient of a vertical frequency other than 0 is exactly 0, and so is (2, 0).
    const std::vector<uint32_t> samples = {0, 100, 200, 100, 0, 100, 200, 100, 0, 100, 200, 100, 0, 100, 200, 100};
    // One row transforms to 400, -200, 0, -200. Four equal rows make that 1600, -800, 0, -800 at
    // vertical frequency 0 and cancel at the others.
    Bitmap b = MakeBitmap(4, 4, 0, samples);
    FTArrayPtr array = pxtest::AllocArray(b.get());
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS);
    // Both zeros must be exact. A rounding remainder in their place would have a phase of its own,
    // and the zero case would go untested.
    ASSERT_EQ(pxtest::Element(array.get(), 1, 2), std::complex<double>(0.0, 0.0));
    ASSERT_EQ(pxtest::Element(array.get(), 2, 0), std::complex<double>(0.0, 0.0));
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_PHASE | FT_OUTPUT_SCALE),
              RES_SUCCESS);
    // Dividing a zero coefficient by its magnitude would give a value that is not a number, and
    // the sums would spread it over the picture, so a look at the finished values is enough to
    // find it.
    for (const auto &v : pxtest::ArrayValues(array.get())) {
        EXPECT_TRUE(std::isfinite(v.real()));
        EXPECT_TRUE(std::isfinite(v.imag()));
    }
    const auto after = ReadSamples(*b);
    // The phase-only picture keeps the rows equal and spans the whole range.
    for (int i = 4; i < 16; ++i) EXPECT_EQ(after[i], after[i % 4]);
    // With magnitudes of 1 the coefficients 1, -1, 0, -1 give a row of -1, 1, 3, 1 sixteenths. The
    // scale stretches that to 0 at x = 0 and 255 at x = 2.
    EXPECT_EQ(*std::min_element(after.begin(), after.end()), 0u);
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 255u);
}

TEST(FFT, ProgressPositions) {
    Bitmap b = MakeBitmap(4, 4, 0, pxtest::NoiseSamples(16, 256, 81));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    {
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS);
        // Rows 1..3 of 4 give 5 + 45 * r / 4 = 16, 27, 38 with fractions cut, and columns 1..3
        // give 50 + 50 * k / 3 = 66, 83, 100.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 2, 5, 16, 27, 38, 66, 83, 100}));
    }
    {
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kInverse), RES_SUCCESS);
        // The inverse has one more early report, 3, ahead of its rows. Its columns run from 50 to
        // 90 as 63, 76, 90, and the written rows 1..3 cover the rest as 93, 96, 100.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 2, 3, 5, 16, 27, 38, 63, 76, 90, 93, 96, 100}));
    }
}

// A stop at any position returns the callback's answer with the caller's callback back in
// force; a stopped inverse keeps the rows it wrote.
TEST(FFT, StopsAnywhereAndPutsTheCallbackBack) {
    // For 4x4 the forward transform makes 9 reports and the inverse 13, as ProgressPositions lists
    // them, so a stop is tried at each one.
    for (int stopAt = 1; stopAt <= 13; ++stopAt) {
        for (uint32_t flags : {kForward, kInverse}) {
            if (flags == kForward && stopAt > 9) continue;
            Bitmap b = MakeBitmap(4, 4, 0, pxtest::NoiseSamples(16, 256, 91));
            FTArrayPtr array = pxtest::AllocArray(b.get());
            pxtest::StatusRecorder recorder(stopAt, 7);
            EXPECT_EQ(PX_FFTBitmap(b.get(), array.get(), flags), 7) << stopAt;
            EXPECT_EQ(static_cast<int>(recorder.percents.size()), stopAt);
            void *user = nullptr;
            EXPECT_NE(GetStatusCallback(&user), nullptr) << stopAt;
            // The user pointer must be the recorder's own, so a callback that the transform had
            // put in its place would be noticed.
            EXPECT_EQ(user, recorder.userData());
        }
    }
}

// The forward transform takes its rows two at a time and makes the columns past the middle
// from their mirrors; the inverse selects the spectrum's part as its rows gather it when no
// callback can stop the call. A status callback changes no bit of either.
TEST(FFT, ACallbackChangesNoBit) {
    // A width of 2 has no column past the middle, 4 has one (3, the mirror of 1) and 128 has 63,
    // so the mirrored part ranges from nothing to nearly half the picture.
    const struct {
        int w, h;
    } sizes[] = {{2, 2}, {2, 32}, {64, 2}, {4, 8}, {16, 16}, {32, 64}, {128, 4}};
    for (const auto &s : sizes) {
        const auto samples = pxtest::NoiseSamples(size_t(s.w) * s.h, 256, 7 + s.w);
        const size_t bytes = sizeof(FTComplex) * s.w * s.h;
        Bitmap b = MakeBitmap(s.w, s.h, 0, samples);
        FTArrayPtr plain = pxtest::AllocArray(b.get()), watched = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_FFTBitmap(b.get(), plain.get(), kForward), RES_SUCCESS);
        {
            pxtest::StatusRecorder recorder;
            ASSERT_EQ(PX_FFTBitmap(b.get(), watched.get(), kForward), RES_SUCCESS);
        }
        // Bytes are compared, not values, so even a zero of the other sign would show.
        EXPECT_EQ(std::memcmp(plain->elements, watched->elements, bytes), 0) << s.w << "x" << s.h;
        EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(plain.get()),
                                        pxtest::ReferenceForward(AsDoubles(samples), s.w, s.h)),
                  Tolerance(s.w, s.h))
            << s.w << "x" << s.h;
        // Each inverse overwrites its array, so the spectrum is kept aside and copied back into
        // both arrays before each part is tried.
        const std::vector<FTComplex> spectrum(plain->elements, plain->elements + s.w * s.h);
        for (uint32_t part : {FT_INVERSE_MAGNITUDE | FT_OUTPUT_SCALE, FT_INVERSE_PHASE | FT_OUTPUT_SCALE,
                              FT_INVERSE_BOTH | FT_OUTPUT_SCALE, FT_INVERSE_BOTH | FT_OUTPUT_CLIP}) {
            const uint32_t flags = FT_INVERSE | FT_CHANNEL_GRAY | part;
            std::memcpy(static_cast<void *>(plain->elements), spectrum.data(), bytes);
            std::memcpy(static_cast<void *>(watched->elements), spectrum.data(), bytes);
            ASSERT_EQ(PX_FFTBitmap(b.get(), plain.get(), flags), RES_SUCCESS);
            // Both runs write into the same bitmap, so the samples of the plain run are read
            // before the watched run replaces them.
            const auto written = ReadSamples(*b);
            {
                pxtest::StatusRecorder recorder;
                ASSERT_EQ(PX_FFTBitmap(b.get(), watched.get(), flags), RES_SUCCESS);
            }
            EXPECT_EQ(std::memcmp(plain->elements, watched->elements, bytes), 0) << s.w << "x" << s.h << " " << part;
            EXPECT_EQ(ReadSamples(*b), written) << s.w << "x" << s.h << " " << part;
        }
    }
}

// A stopped forward transform leaves each line whose step has not come as it was: rows not
// yet transformed keep the array's values, columns not yet transformed their rows'
// transforms.
TEST(FFT, AStopLeavesTheLinesAfterItAsTheyWere) {
    const int w = 8, h = 4;
    const auto samples = pxtest::NoiseSamples(size_t(w) * h, 256, 97);
    const auto whole = pxtest::ReferenceForward(AsDoubles(samples), w, h);
    pxtest::Spectrum rowsOnly;
    // This builds the state between the two passes: a row handed to the reference as a picture of
    // height 1 gets its row transform and no column sums.
    for (int y = 0; y < h; ++y) {
        const std::vector<double> row(samples.begin() + y * w, samples.begin() + (y + 1) * w);
        const auto t = pxtest::ReferenceForward(row, w, 1);
        rowsOnly.insert(rowsOnly.end(), t.begin(), t.end());
    }
    // Calls 0, 2, 5, then rows 1 .. 3, then columns 1 .. 7 (4 the middle); no call 14.
    const struct {
        // Reports 4 to 6 belong to rows 1..3 and 7 to 13 to columns 1..7, and a stop at a line's
        // report leaves that line done. Report 4 is row 1, so 2 rows are finished; report 10 is
        // column 4, so 5 columns are.
        int stopAt, rowsDone, columnsDone;
    } cases[] = {{3, 0, 0}, {4, 2, 0}, {6, 4, 0}, {7, 4, 2}, {10, 4, 5}, {11, 4, 6}, {13, 4, 8}, {14, 4, 8}};
    for (const auto &c : cases) {
        Bitmap b = MakeBitmap(w, h, 0, samples);
        FTArrayPtr array = pxtest::AllocArray(b.get());
        // The fill value marks the elements the stopped call has not written yet.
        for (int i = 0; i < w * h; ++i) pxtest::SetElement(array.get(), i % w, i / w, {-1.0, 3.0});
        const int32_t want = c.stopAt == 14 ? RES_SUCCESS : 9;
        {
            pxtest::StatusRecorder recorder(c.stopAt, 9);
            ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), want) << c.stopAt;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Columns are tested first because a finished column replaces the row transforms
                // in it. The column pass starts after all the rows, so a finished column needs no
                // look at rowsDone.
                const std::complex<double> expected = x < c.columnsDone ? whole[y * w + x]
                                                      : y < c.rowsDone  ? rowsOnly[y * w + x]
                                                                        : std::complex<double>(-1.0, 3.0);
                EXPECT_LT(std::abs(pxtest::Element(array.get(), x, y) - expected), Tolerance(w, h))
                    << "stop " << c.stopAt << " at " << x << "," << y;
            }
    }
}

// The vector paths of the butterflies leave the bytes of the plain loop, forward and back.
TEST(FFT, EveryVectorPathGivesTheSameBytes) {
    const auto samples = pxtest::NoiseSamples(64 * 32, 256, 99);
    std::vector<std::complex<double>> forward, inverse;
    std::vector<uint32_t> written;
    pxtest::ForEachCpuPath([&](CpuPath path) {
        Bitmap b = MakeBitmap(64, 32, 0, samples);
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), kForward), RES_SUCCESS);
        const auto f = pxtest::ArrayValues(array.get());
        ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_PHASE | FT_OUTPUT_SCALE),
                  RES_SUCCESS);
        const auto i = pxtest::ArrayValues(array.get());
        // The scalar run supplies the bytes for the comparison and has to come first, or the other
        // paths would be held to empty vectors.
        if (path == CPU_PATH_SCALAR) {
            forward = f, inverse = i, written = ReadSamples(*b);
        } else {
            EXPECT_EQ(f, forward);
            EXPECT_EQ(i, inverse);
            EXPECT_EQ(ReadSamples(*b), written);
        }
    });
}

// The output stage's row kernel, clipped and scaled, on rows of every length and alignment:
// real parts around and inside the sample range, every seventh raw bytes (not numbers,
// infinities).
TEST(FFT, OutputKernelMatchesScalarOnEveryPath) {
    for (bool scaled : {false, true}) {
        pxtest::ExpectRowPathsMatchScalar(sizeof(FTComplex), 1, [&](const uint8_t *in, uint8_t *out, size_t n) {
            std::vector<FTComplex> row(n);
            // The input bytes need not be aligned for a double, so they are copied, not cast. The
            // check on n avoids handing memcpy the pointer of an empty vector, which may be null.
            if (n) std::memcpy(static_cast<void *>(row.data()), in, n * sizeof(FTComplex));
            for (size_t x = 0; x < n; ++x) {
                uint64_t bits;
                std::memcpy(&bits, &row[x].re, sizeof bits);
                // The raw bits are mapped to values from -200 up to 69999 / 97 - 200, about 521.6,
                // so they fall below, inside and above 0..255. Elements 3, 10, 17 and so on keep
                // their raw bytes.
                if (x % 7 != 3) row[x].re = static_cast<double>(bits % 70000) / 97.0 - 200.0;
            }
            PickKernel(pxfreq::kInverseSamplesRow)(row.data(), n, scaled, -3.7, 0.61, out);
        });
    }
}

TEST(FFT, OutOfMemoryFreesEverything) {
    // The sides are 8 because the transform refuses lengths that are not powers of two. The array
    // is freed after either transform result, so memory still held at the end would belong to the
    // transforms.
    pxtest::SweepAllocationFailures(
        "fft",
        [](BitmapDescriptor *b) {
            FTArray *array = nullptr;
            int32_t result = PX_AllocFTArray(b, &array, FT_ARRAY_SIZE);
            if (result != RES_SUCCESS) return result;
            result = PX_FFTBitmap(b, array, FT_FORWARD | FT_CHANNEL_BLUE);
            if (result == RES_SUCCESS) result = PX_FFTBitmap(b, array, kInverse);
            PX_FreeFTArray(array);
            return result;
        },
        pxtest::OnFailure::Any, 8, 8);
}

}  // namespace
