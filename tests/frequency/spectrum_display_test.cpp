// Spectrum display: checks, the centred layout, the three scalings and their degenerate
// cases, regions, orientations, progress and stops.
#include "frequency/fft_kernels.h"
#include "frequency/frequency.h"
#include "support/cpu_paths.h"
#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/frequency_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <cmath>

namespace {

using pxtest::Bitmap;
using pxtest::FTArrayPtr;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

// Covers PX_FTDisplayBitmap, which turns the coefficients of an FTArray into grey levels and
// writes them over the bitmap's pixels. Most tests fill an array by hand or by a transform,
// display it and read the samples back. A transform has to run before the display, because the
// display overwrites the picture; the array itself can be shown again with other flags. The last
// tests go below that call, to the threshold table and the row kernels, and compare them with the
// plain expression or the scalar path.
constexpr uint32_t kLinear = FT_DISPLAY_MAGNITUDE | FT_DISPLAY_LINEAR;
constexpr uint32_t kLog = FT_DISPLAY_MAGNITUDE | FT_DISPLAY_LOG;

TEST(FTDisplay, ChecksInOrder) {
    Bitmap b = MakeBitmap(4, 2, 0, {});
    FTArrayPtr array = pxtest::AllocArray(b.get());
    // As many pixels as b, 8, but with the sides swapped, so comparing only the number of
    // coefficients would let it through.
    Bitmap other = MakeBitmap(2, 4, 0, {});
    EXPECT_EQ(PX_FTDisplayBitmap(nullptr, nullptr, 0), RES_NULL_POINTER);
    b->size = 0;
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), nullptr, 0), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), nullptr, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), nullptr, 0), RES_NULL_POINTER);
    // The array's bad size and the bitmap's cleared flag are wrong together: the size answers
    // first, and the flag only after the size is mended.
    array->structSize = 1;
    b->flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), 0), RES_INVALID_STRUCT_SIZE);
    array->structSize = FT_ARRAY_SIZE;
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), 0), RES_FAILURE);
    b->flags |= BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_FTDisplayBitmap(other.get(), array.get(), kLinear), RES_INVALID_PARAMETER);
    // This orientation swaps the sides: the 4 x 2 bitmap stands for an upright 2 x 4 picture,
    // which no longer fits the 4 x 2 array.
    b->orientation = BITMAP_ORIENTATION_LEFT_TOP;
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), kLinear), RES_INVALID_PARAMETER);
    b->orientation = 1;
    // Flags of 0 are invalid too, yet the first call answers RES_NO_MEMORY: memory is asked for
    // before the flags are judged. With the failure switched off, the same call gets as far as the
    // flags.
    SetKernelAllocationFailure(0);
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), 0), RES_NO_MEMORY);
    SetKernelAllocationFailure(-1);
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), 0), RES_INVALID_PARAMETER);

    // Bits from 16 up are ignored (kLog | 0xFFFF0000 passes). A phase display also ignores the
    // second hex digit (0x12, 0xF2) but not the third (0x102). A magnitude display needs a scaling
    // named with it.
    const struct {
        uint32_t flags;
        int32_t result;
    } cases[] = {{FT_DISPLAY_PHASE, RES_SUCCESS},         {0x12, RES_SUCCESS},
                 {0xF2, RES_SUCCESS},                     {kLinear, RES_SUCCESS},
                 {kLog | 0xFFFF0000u, RES_SUCCESS},       {FT_DISPLAY_MAGNITUDE, RES_INVALID_PARAMETER},
                 {0x31, RES_INVALID_PARAMETER},           {0x111, RES_INVALID_PARAMETER},
                 {0x102, RES_INVALID_PARAMETER},          {0x03, RES_INVALID_PARAMETER},
                 {0x10, RES_INVALID_PARAMETER}};
    for (const auto &c : cases) EXPECT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), c.flags), c.result) << std::hex << c.flags;
}

// Coefficient (x, y) is shown at ((x + ceil(W / 2)) mod W, (y + ceil(H / 2)) mod H).
TEST(FTDisplay, CentredLayout) {
    // Odd sides tell rounding up from rounding down: in 5 x 5 the zero frequency lands on 3, not
    // 2. For 5 x 3, coefficient (1, 2) goes to ((1 + 3) mod 5, (2 + 2) mod 3) = (4, 1).
    const struct {
        int w, h, x, y, shownX, shownY;
    } cases[] = {{4, 4, 0, 0, 2, 2}, {4, 4, 3, 1, 1, 3}, {5, 5, 0, 0, 3, 3},
                 {5, 5, 2, 4, 0, 2}, {5, 3, 1, 2, 4, 1}, {1, 1, 0, 0, 0, 0}};
    for (const auto &c : cases) {
        // Filled with 77, so a pixel the display fails to write is not mistaken for a 0.
        Bitmap b = MakeBitmap(c.w, c.h, 0, std::vector<uint32_t>(size_t(c.w) * c.h, 77));
        FTArrayPtr array = pxtest::AllocArray(b.get());
        // Magnitude 5, the only one that is not 0, so it is also the largest: 5 x 255 / 5 = 255.
        pxtest::SetElement(array.get(), c.x, c.y, {3.0, -4.0});
        ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), kLinear), RES_SUCCESS);
        const auto shown = ReadSamples(*b);
        for (int i = 0; i < c.w * c.h; ++i)
            EXPECT_EQ(shown[i], i == c.shownY * c.w + c.shownX ? 255u : 0u)
                << c.w << "x" << c.h << " coefficient " << c.x << "," << c.y << " pixel " << i;
    }
}

TEST(FTDisplay, ConstantPictureShowsOnlyTheZeroFrequency) {
    const struct {
        int w, h;
    } sizes[] = {{4, 4}, {5, 3}, {8, 2}};
    for (const auto &s : sizes) {
        Bitmap b = MakeBitmap(s.w, s.h, 0, std::vector<uint32_t>(size_t(s.w) * s.h, 7));
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, FT_FORWARD | FT_CHANNEL_GRAY | DFT_AREA_WHOLE),
                  RES_SUCCESS);
        ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), kLinear), RES_SUCCESS);
        const auto shown = ReadSamples(*b);
        // 255 / largest x largest may fall just short of 255.
        const int centre = ((s.h + 1) / 2 % s.h) * s.w + (s.w + 1) / 2 % s.w;
        // For 5 x 3 the centre is row 2, column 3, index 13. The other sums cancel except for
        // rounding errors, which are far too small against the largest to reach level 1.
        for (int i = 0; i < s.w * s.h; ++i) {
            if (i == centre) {
                EXPECT_GE(shown[i], 254u) << s.w << "x" << s.h;
            } else {
                EXPECT_EQ(shown[i], 0u) << s.w << "x" << s.h << " " << i;
            }
        }
    }
}

// A fresh array is all zero in every mode: the scale's divisor is 0 and the logarithm of
// 0 is minus infinity, and neither reaches an integer conversion.
TEST(FTDisplay, FreshArrayShowsZero) {
    for (uint32_t flags : {kLinear, kLog, FT_DISPLAY_PHASE}) {
        Bitmap b = MakeBitmap(3, 2, 0, std::vector<uint32_t>(6, 200));
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), flags), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(6, 0)) << flags;
    }
}

// ln |c| scaled by 255 / largest: below 1 (negative logarithms) and 0 show as 0.
TEST(FTDisplay, LogarithmicMagnitudes) {
    Bitmap b = MakeBitmap(5, 1, 0, {});
    FTArrayPtr array = pxtest::AllocArray(b.get());
    const double e = std::exp(1.0);
    // The magnitudes 1, e, e squared, 0.5 and 0 have the logarithms 0, 1, 2, about -0.69 and minus
    // infinity. The largest is 2, so the scale is 255 / 2 = 127.5.
    const std::complex<double> values[5] = {{1.0, 0.0}, {0.0, e}, {e * e, 0.0}, {0.5, 0.0}, {0.0, 0.0}};
    for (int x = 0; x < 5; ++x) pxtest::SetElement(array.get(), x, 0, values[x]);
    ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), kLog), RES_SUCCESS);
    // Shown at column (x + 3) mod 5.
    const auto shown = ReadSamples(*b);
    EXPECT_EQ(shown[3], 0u);
    // 1 x 127.5 is cut down to 127, not rounded to 128.
    EXPECT_EQ(shown[4], 127u);
    EXPECT_GE(shown[0], 254u);
    EXPECT_EQ(shown[1], 0u);
    EXPECT_EQ(shown[2], 0u);
    // No magnitude above 1: the largest logarithm counted is 0, so everything is 0.
    for (int x = 0; x < 5; ++x) pxtest::SetElement(array.get(), x, 0, {0.2 * (x + 1), 0.0});
    ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), kLog), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(5, 0));
}

TEST(FTDisplay, Phases) {
    Bitmap b = MakeBitmap(2, 2, 0, {});
    FTArrayPtr array = pxtest::AllocArray(b.get());
    // Phases 0, pi/2 (largest), -pi/2 (smallest) and pi/4, shown one step on in each axis.
    pxtest::SetElement(array.get(), 0, 0, {1.0, 0.0});
    pxtest::SetElement(array.get(), 1, 0, {0.0, 2.0});
    pxtest::SetElement(array.get(), 0, 1, {0.0, -3.0});
    pxtest::SetElement(array.get(), 1, 1, {5.0, 5.0});
    ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), FT_DISPLAY_PHASE), RES_SUCCESS);
    // Coefficient (0, 0) is shown at (1, 1), index 3, and (1, 1) at (0, 0), index 0, so the
    // expected values below run in reverse order of the coefficients.
    const auto shown = ReadSamples(*b);
    EXPECT_EQ(shown[3], 128u); // phase 0
    // Positive phases are spread over the 127 levels above 128, negative ones over the 128 below.
    // The largest should reach 128 + 127 = 255, but rounding may leave it just short.
    EXPECT_GE(shown[2], 254u); // pi / 2
    EXPECT_EQ(shown[1], 0u);   // -pi / 2
    EXPECT_EQ(shown[0], 191u); // 128 + 63.5
    // No phase above 0: the positive factor's divisor is 0, and a phase of 0 shows as 0.
    pxtest::SetElement(array.get(), 1, 0, {0.0, -2.0});
    pxtest::SetElement(array.get(), 1, 1, {5.0, -5.0});
    // 0x12 is again a phase display. Phases are now 0, -pi/2, -pi/2 and -pi/4, so only the
    // negative factor has a usable divisor.
    ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), 0x12), RES_SUCCESS);
    const auto negative = ReadSamples(*b);
    EXPECT_EQ(negative[3], 0u);
    EXPECT_EQ(negative[0], 64u); // 128 - 128 x (pi/4) / (pi/2)
}

// Only pixels inside the region change; a colour bitmap gets the grey in every channel;
// a bitmap in another orientation shows the picture upright.
TEST(FTDisplay, RegionsColourAndOrientation) {
    Bitmap grey = MakeBitmap(4, 4, 0, std::vector<uint32_t>(16, 9));
    FTArrayPtr array = pxtest::AllocArray(grey.get());
    // Magnitudes 0 to 15 give the levels 0, 17, 34 up to 255, all different, so a coefficient
    // shown in the wrong place is noticed.
    for (int i = 0; i < 16; ++i) pxtest::SetElement(array.get(), i % 4, i / 4, {double(i), 0.0});
    // The right and bottom edges are exclusive: columns 0 to 2 of rows 1 and 2.
    RECT area{0, 1, 3, 3};
    ASSERT_EQ(SetBitmapRegionRect(grey.get(), nullptr, &area, 1), RES_SUCCESS);
    ASSERT_EQ(PX_FTDisplayBitmap(grey.get(), array.get(), kLinear), RES_SUCCESS);
    const auto inRegion = ReadSamples(*grey);
    Bitmap plain = MakeBitmap(4, 4, 0, {});
    ASSERT_EQ(PX_FTDisplayBitmap(plain.get(), array.get(), kLinear), RES_SUCCESS);
    const auto full = ReadSamples(*plain);
    for (int i = 0; i < 16; ++i) {
        const bool inside = i / 4 >= 1 && i / 4 < 3 && i % 4 < 3;
        // The 9 left outside is not a multiple of 17, so it cannot be confused with a displayed
        // level.
        EXPECT_EQ(inRegion[i], inside ? full[i] : 9u) << i;
    }

    Bitmap colour = MakeBitmap(4, 4, 24, {});
    ASSERT_EQ(PX_FTDisplayBitmap(colour.get(), array.get(), kLinear), RES_SUCCESS);
    const auto rgb = ReadSamples(*colour);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[size_t(i) * 3 + c], full[i]) << i;

    // The picture is square so that the orientations that swap the sides still match the 4 x 4
    // array.
    for (int orientation = 2; orientation <= 8; ++orientation) {
        Bitmap turned = MakeBitmap(4, 4, 0, {});
        turned->orientation = orientation;
        ASSERT_EQ(PX_FTDisplayBitmap(turned.get(), array.get(), kLinear), RES_SUCCESS);
        EXPECT_EQ(turned->orientation, orientation);
        Bitmap shown;
        // Turning a copy back to orientation 1 puts the samples in upright order, the only order
        // in which they can be compared with full.
        ASSERT_EQ(ChangeBitmapOrientation(shown.get(), turned.get(), PX_DESCRIPTOR_SIZE, 1, 7), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*shown), full) << orientation;
    }
}

TEST(FTDisplay, ProgressStopAndCallback) {
    Bitmap b = MakeBitmap(3, 4, 0, std::vector<uint32_t>(12, 50));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    for (int i = 0; i < 12; ++i) pxtest::SetElement(array.get(), i % 3, i / 3, {1.0, 0.0});
    {
        // The inner block ends this recorder before the next one is installed. Four rows give one
        // report at the start and one after each row.
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), kLinear), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    // Stopped at the second row's report: the two rows written keep their new values.
    pxtest::WriteSamples(*b, std::vector<uint32_t>(12, 50));
    // The third report is answered with 4. Reports come at 0, 25 and 50 percent, so two rows of 3
    // pixels are done by then, and the display returns the 4 as its own result.
    pxtest::StatusRecorder recorder(3, 4);
    EXPECT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), kLinear), 4);
    const auto shown = ReadSamples(*b);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(shown[i], i < 6 ? 255u : 50u) << i;
    void *user = nullptr;
    // A stop must not cost the caller the status callback: the recorder is still installed with
    // its user data.
    EXPECT_NE(GetStatusCallback(&user), nullptr);
    EXPECT_EQ(user, recorder.userData());
}

TEST(FTDisplay, OutOfMemoryFreesEverything) {
    pxtest::SweepAllocationFailures("spectrum display", [](BitmapDescriptor *b) {
        FTArray *array = nullptr;
        int32_t result = PX_AllocFTArray(b, &array, FT_ARRAY_SIZE);
        // Nothing to release here: a failed allocation hands out no array.
        if (result != RES_SUCCESS) return result;
        result = PX_DFTBitmap(b, array, nullptr, FT_FORWARD | FT_CHANNEL_GREEN | DFT_AREA_WHOLE);
        if (result == RES_SUCCESS) result = PX_FTDisplayBitmap(b, array, FT_DISPLAY_MAGNITUDE | FT_DISPLAY_LOG);
        // Released whether or not the calls above succeeded, so the array is not what stays behind
        // after a failure. The answer of the release is dropped to keep theirs.
        PX_FreeFTArray(array);
        return result;
    });
}

// The level of a squared magnitude by its definition.
uint32_t DefinedLevel(double s, bool logarithm, double scale) {
    // The logarithm is taken of the root, not as half the logarithm of s: the two can differ in
    // the last bit, which is enough to change a level next to a threshold.
    return pxfreq::ClampToSample((logarithm ? std::log(std::sqrt(s)) : std::sqrt(s)) * scale);
}

double FromBits(uint64_t bits) {
    // Copying the bytes is the defined way to reinterpret them; reading through a cast pointer
    // would break the aliasing rules.
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The levels looked up from thresholds give the bytes of the expression at every threshold
// and the doubles around it, over random squared magnitudes of every size and at the
// special values, for scales from the common to the extreme ones.
TEST(FTDisplay, MagnitudeLevelsGiveTheExpressionsBytes) {
    const struct {
        bool logarithm;
        double scale;
    } cases[] = {{true, 255.0 / std::log(2.6e8)}, {true, 255.0 / 1e-3}, {true, 255.0 / 2.2e-16}, {true, 255.0 / 700},
                 {true, 1.0},  {false, 255.0 / 2.6e8}, {false, 255.0 / 3.0}, {false, 1e300}, {false, 1e-150}};
    std::vector<double> specials = {0.0, 4.9e-324, 2.2e-308, 0.5, 1.0, 1.0000000000000002, 2.0, 1e300, 1.7e308,
                                    HUGE_VAL, std::nan(""), -std::nan("")};
    for (const auto &c : cases) {
        auto table = std::make_unique<pxfreq::MagnitudeLevels>();
        table->Build(c.logarithm, c.scale);
        // ASSERT_EQ needs a function returning void and leaves only this lambda, so the loops go
        // on to the next value after a mismatch.
        const auto expect = [&](uint64_t bits) {
            const double s = FromBits(bits);
            ASSERT_EQ(table->LevelOfBits(bits), DefinedLevel(s, c.logarithm, c.scale))
                << (c.logarithm ? "log" : "linear") << " scale " << c.scale << " s " << s << " bits " << bits;
        };
        // Bit patterns of non-negative doubles are ordered like their values, so adding 1 to a
        // pattern gives the next double. Three steps either side would show a threshold that is
        // off by one. Level 0 has no lower bound to probe, hence the start at 1.
        for (int k = 1; k < 256; ++k)
            for (int d = -3; d <= 3; ++d) expect(table->threshold[k] + d);
        // A fixed seed repeats the same values in every run, so a failure can be reproduced.
        uint64_t seed = 12345;
        for (int i = 0; i < 20000; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            // The shift clears the sign bit and the remainder keeps the pattern between 0 and
            // infinity, both included. Drawing patterns instead of values spreads the samples over
            // all exponents; not-a-number values come from the specials.
            expect((seed >> 1) % (pxfreq::MagnitudeLevels::kInfinityBits + 1));
        }
        for (double v : specials) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            expect(bits);
        }
    }
}

// Every byte of the logarithmic and linear displays of a picture's spectrum is that of the
// expression for its coefficient.
TEST(FTDisplay, MagnitudesShowTheExpressionForEveryCoefficient) {
    // Unequal sides reveal swapped axes. Both are even, so half a side is the same rounded up or
    // down.
    const int w = 64, h = 32;
    Bitmap b = MakeBitmap(w, h, 0, pxtest::NoiseSamples(size_t(w) * h, 256, 61));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_FORWARD | FT_CHANNEL_GRAY), RES_SUCCESS);
    // A few coefficients below 1, to meet negative logarithms too.
    pxtest::SetElement(array.get(), 3, 3, {0.25, -0.5});
    pxtest::SetElement(array.get(), 5, 7, {0.0, 0.0});
    const auto values = pxtest::ArrayValues(array.get());
    // The second pass works although the first has overwritten the picture, since both read the
    // array, not the bitmap.
    for (bool logarithm : {true, false}) {
        double largest = 0;
        for (const auto &v : values) largest = std::max(largest, v.real() * v.real() + v.imag() * v.imag());
        const double top = logarithm ? std::log(std::sqrt(largest)) : std::sqrt(largest);
        // The division comes first, as in 255 / largest x value. Another order of operations may
        // round differently and miss the exact match asked for below.
        const double scale = 255.0 / top;
        ASSERT_EQ(PX_FTDisplayBitmap(b.get(), array.get(), logarithm ? kLog : kLinear), RES_SUCCESS);
        const auto shown = ReadSamples(*b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto &v = values[size_t(y) * w + x];
                const uint32_t want = DefinedLevel(v.real() * v.real() + v.imag() * v.imag(), logarithm, scale);
                ASSERT_EQ(shown[size_t((y + h / 2) % h) * w + (x + w / 2) % w], want)
                    << (logarithm ? "log" : "linear") << " coefficient " << x << "," << y;
            }
    }
}

}  // namespace

// The display's row kernels, on rows of every length and alignment (random bytes: some
// coefficients are not numbers or infinite).
TEST(FTDisplay, MagnitudeKernelsMatchScalarOnEveryPath) {
    auto table = std::make_unique<pxfreq::MagnitudeLevels>();
    table->Build(true, 255.0 / 40.0);
    pxtest::ExpectRowPathsMatchScalar(sizeof(FTComplex), 1, [&](const uint8_t *in, uint8_t *out, size_t n) {
        std::vector<FTComplex> row(n);
        // The bytes may start at an address unsuitable for FTComplex, so they are copied into a
        // proper row. An empty vector may have a null data pointer, which memcpy must not be given
        // even for 0 bytes.
        if (n) std::memcpy(static_cast<void *>(row.data()), in, n * sizeof(FTComplex));
        PickKernel(pxfreq::kMagnitudeLevelsRow)(row.data(), n, *table, out);
    });
    pxtest::ExpectRowPathsMatchScalar(sizeof(FTComplex), sizeof(double), [](const uint8_t *in, uint8_t *out, size_t n) {
        std::vector<FTComplex> row(n);
        if (n) std::memcpy(static_cast<void *>(row.data()), in, n * sizeof(FTComplex));
        // The largest of each first part of the row.
        for (size_t i = 0; i < n; ++i) {
            // Running the kernel on the first 1, 2, up to n coefficients compares each length in
            // turn, so an error in handling the leftover elements cannot hide behind a larger
            // value later in the row.
            const double largest = PickKernel(pxfreq::kLargestSquare)(row.data(), i + 1, 0.0);
            std::memcpy(out + i * sizeof(double), &largest, sizeof largest);
        }
    });
}
