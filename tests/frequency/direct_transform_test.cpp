// Direct transform: checks, coefficients against a direct sum on any size, range
// selections, round trips, progress and stops.
#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/cpu_paths.h"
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

// FlagsAndRange shows a call without an area field refused, so both sets carry DFT_AREA_WHOLE, and
// the calls that use them may pass a null range.
constexpr uint32_t kForward = FT_FORWARD | FT_CHANNEL_GRAY | DFT_AREA_WHOLE;
constexpr uint32_t kInverse = FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_CLIP | DFT_AREA_WHOLE;

// Apart from the size mismatch, the calls pass flags 0, itself an invalid value, so a result other
// than RES_INVALID_PARAMETER shows that an earlier check answered first. Each fault is put right
// before the next is set; a field left broken would hide the checks after it.
TEST(DFT, ChecksInOrder) {
    Bitmap b = MakeBitmap(3, 4, 0, {});
    FTArrayPtr array = pxtest::AllocArray(b.get());
    Bitmap wide = MakeBitmap(4, 4, 0, {});
    EXPECT_EQ(PX_DFTBitmap(nullptr, nullptr, nullptr, 0), RES_NULL_POINTER);
    b->size = 0;
    EXPECT_EQ(PX_DFTBitmap(b.get(), nullptr, nullptr, 0), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DFTBitmap(b.get(), nullptr, nullptr, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DFTBitmap(b.get(), nullptr, nullptr, 0), RES_NULL_POINTER);
    array->structSize = 0;
    EXPECT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, 0), RES_INVALID_STRUCT_SIZE);
    array->structSize = FT_ARRAY_SIZE;
    b->flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, 0), RES_FAILURE);
    b->flags |= BITMAP_FLAG_ALLOCATED;
    // The array was made for 3x4 and this bitmap is 4x4. The flags are valid here because a bad
    // flag word gives the same result and would leave the cause open.
    EXPECT_EQ(PX_DFTBitmap(wide.get(), array.get(), nullptr, kForward), RES_INVALID_PARAMETER);
    // With allocation made to fail, flags 0 still give RES_NO_MEMORY, so working memory is taken
    // before the flags are judged.
    SetKernelAllocationFailure(0);
    EXPECT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, 0), RES_NO_MEMORY);
    SetKernelAllocationFailure(-1);
    EXPECT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, 0), RES_INVALID_PARAMETER);
    // Any size is transformed; the range is read only with DFT_AREA_RANGE.
    EXPECT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, kForward), RES_SUCCESS);
}

// The picture is 5x3 and the rect is inclusive at both ends: {0, 0, 4, 2} is accepted, a right of
// 5 or a bottom of 3 is refused, and {2, 1, 2, 1} names one coefficient.
TEST(DFT, FlagsAndRange) {
    Bitmap b = MakeBitmap(5, 3, 0, pxtest::NoiseSamples(15, 256, 2));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    const uint32_t forward = FT_FORWARD | FT_CHANNEL_GRAY;
    const uint32_t range = forward | DFT_AREA_RANGE;
    const RECT inside{1, 1, 3, 2};
    // With null set the call gets no rect, which is accepted for the whole area and refused for a
    // range. A range also needs a valid column or row field: neither given, or the value 3 in
    // both, is refused.
    const struct {
        uint32_t flags;
        RECT rect;
        bool null;
        int32_t result;
    } cases[] = {
        {forward, inside, false, RES_INVALID_PARAMETER},
        {forward | 0x30000, inside, false, RES_INVALID_PARAMETER},
        {forward | DFT_AREA_WHOLE | 0x0FF00000u, inside, true, RES_SUCCESS},
        {FT_INVERSE | FT_CHANNEL_GRAY | DFT_AREA_WHOLE, inside, true, RES_INVALID_PARAMETER},
        {range, inside, false, RES_INVALID_PARAMETER},
        {range | 0x300000 | 0x3000000, inside, false, RES_INVALID_PARAMETER},
        {range | DFT_COLUMNS_INSIDE, inside, true, RES_INVALID_PARAMETER},
        {range | DFT_COLUMNS_INSIDE, inside, false, RES_SUCCESS},
        {range | DFT_ROWS_OUTSIDE, inside, false, RES_SUCCESS},
        {range | DFT_COLUMNS_INSIDE, {0, 0, 4, 2}, false, RES_SUCCESS},
        {range | DFT_COLUMNS_INSIDE, {0, 0, 5, 2}, false, RES_INVALID_PARAMETER},
        {range | DFT_COLUMNS_INSIDE, {0, 0, 4, 3}, false, RES_INVALID_PARAMETER},
        {range | DFT_COLUMNS_INSIDE, {-1, 0, 4, 2}, false, RES_INVALID_PARAMETER},
        {range | DFT_COLUMNS_INSIDE, {0, -1, 4, 2}, false, RES_INVALID_PARAMETER},
        {range | DFT_COLUMNS_INSIDE, {3, 0, 2, 2}, false, RES_INVALID_PARAMETER},
        {range | DFT_COLUMNS_INSIDE, {0, 2, 4, 1}, false, RES_INVALID_PARAMETER},
        {range | DFT_COLUMNS_INSIDE, {2, 1, 2, 1}, false, RES_SUCCESS},
    };
    for (const auto &c : cases) {
        RECT r = c.rect;
        EXPECT_EQ(PX_DFTBitmap(b.get(), array.get(), c.null ? nullptr : &r, c.flags), c.result)
            << std::hex << c.flags << std::dec << " " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

// Wide, tall (transformed along its columns first), odd and single-pixel sizes.
TEST(DFT, MatchesDirectSum) {
    // 1x6 and 6x1 give one of the passes lines of a single value, and 1x1 does so for both. 8x4
    // adds even sides, where the middle coefficient is its own mirror.
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {5, 3}, {3, 5}, {7, 7}, {1, 6}, {6, 1}, {8, 4}};
    for (const auto &s : sizes) {
        const auto samples = pxtest::NoiseSamples(size_t(s.w) * s.h, 256, 13);
        Bitmap b = MakeBitmap(s.w, s.h, 0, samples);
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, kForward), RES_SUCCESS);
        const auto want = pxtest::ReferenceForward(AsDoubles(samples), s.w, s.h);
        EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(array.get()), want), Tolerance(s.w, s.h)) << s.w << "x" << s.h;
        EXPECT_EQ(ReadSamples(*b), samples);
        EXPECT_EQ(b->orientation, 1);
    }
}

// The size is 16x8 because the fast transform refuses sides that are not powers of two. The
// results are compared within a tolerance, since the two algorithms add their terms in different
// orders and round differently.
TEST(DFT, AgreesWithTheFastTransform) {
    const auto samples = pxtest::NoiseSamples(16 * 8, 256, 17);
    Bitmap b = MakeBitmap(16, 8, 0, samples);
    FTArrayPtr direct = pxtest::AllocArray(b.get()), fast = pxtest::AllocArray(b.get());
    ASSERT_EQ(PX_DFTBitmap(b.get(), direct.get(), nullptr, kForward), RES_SUCCESS);
    ASSERT_EQ(PX_FFTBitmap(b.get(), fast.get(), FT_FORWARD | FT_CHANNEL_GRAY), RES_SUCCESS);
    EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(direct.get()), pxtest::ArrayValues(fast.get())), Tolerance(16, 8));
}

TEST(DFT, RoundTripGivesTheSamplesBack) {
    const struct {
        int w, h, orientation;
    } cases[] = {{1, 1, 1}, {3, 5, 1}, {5, 3, 1}, {7, 4, 3}, {5, 5, 7}, {2, 9, 2}};
    for (const auto &c : cases) {
        const auto samples = pxtest::NoiseSamples(size_t(c.w) * c.h, 256, 23);
        Bitmap b = MakeBitmap(c.w, c.h, 0, samples);
        b->orientation = c.orientation;
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, kForward), RES_SUCCESS);
        // Clearing the bitmap means the samples compared below can come only from the array;
        // without it an inverse that wrote nothing would pass.
        pxtest::WriteSamples(*b, std::vector<uint32_t>(samples.size(), 0));
        ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, kInverse), RES_SUCCESS);
        ExpectSamplesBack(ReadSamples(*b), samples);
        EXPECT_EQ(b->orientation, c.orientation);
    }
}

// The expected values come from a copy turned to orientation 1 and put through the reference sum.
// The bitmap itself goes in unturned, so a match shows that the transform applies the orientation
// itself.
TEST(DFT, OrientationsTransformThePictureAsShown) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Orientations from 5 up exchange width and height, which is refused for unequal sides, so
        // those use 5x5.
        const int w = 5, h = orientation >= 5 ? 5 : 3;
        Bitmap b = MakeBitmap(w, h, 24, pxtest::NoiseSamples(size_t(w) * h * 3, 256, 30 + orientation));
        b->orientation = orientation;
        Bitmap shown;
        ASSERT_EQ(ChangeBitmapOrientation(shown.get(), b.get(), PX_DESCRIPTOR_SIZE, 1, 7), RES_SUCCESS);
        std::vector<double> blue;
        const auto shownSamples = ReadSamples(*shown);
        // A 24-bit pixel is three samples with blue first, so indices 0, 3, 6 and so on give the
        // plane FT_CHANNEL_BLUE selects.
        for (size_t i = 0; i < shownSamples.size(); i += 3) blue.push_back(shownSamples[i]);
        FTArrayPtr array = pxtest::AllocArray(b.get());
        ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, FT_FORWARD | FT_CHANNEL_BLUE | DFT_AREA_WHOLE),
                  RES_SUCCESS);
        EXPECT_EQ(b->orientation, orientation);
        EXPECT_LT(pxtest::MaxDifference(pxtest::ArrayValues(array.get()),
                                        pxtest::ReferenceForward(blue, shown->width, shown->height)),
                  Tolerance(w, h))
            << orientation;
    }
    Bitmap tall = MakeBitmap(3, 5, 0, {});
    FTArrayPtr array = pxtest::AllocArray(tall.get());
    // As shown the picture would be 5x3, while the bitmap and the array made for it are 3x5. The
    // call is refused although its flags are valid.
    tall->orientation = BITMAP_ORIENTATION_LEFT_BOTTOM;
    EXPECT_EQ(PX_DFTBitmap(tall.get(), array.get(), nullptr, kForward), RES_INVALID_PARAMETER);
}

// One selection: fields holds just the column and row bits, which the tests join with direction,
// channel and DFT_AREA_RANGE, and rect gives inclusive coefficient indices.
struct RangeCase {
    uint32_t fields;
    RECT rect;
};

// Comparing "lies within the edges" with "inside was asked for" covers both kinds of field, and
// both axes must agree. With {1, 1, 3, 2} outside on both, (0, 0) is selected but (0, 1) is not,
// because row 1 lies within 1..2.
bool Selected(const RangeCase &c, int u, int v) {
    const bool columnsInside = (c.fields & 0xF00000u) == DFT_COLUMNS_INSIDE;
    const bool rowsInside = (c.fields & 0xF000000u) == DFT_ROWS_INSIDE;
    const bool column = (u >= c.rect.left && u <= c.rect.right) == columnsInside;
    const bool row = (v >= c.rect.top && v <= c.rect.bottom) == rowsInside;
    return column && row;
}

// The table is laid out for a 7x5 picture. {4, 0, 5, 0} with its columns outside picks u = 0, 1,
// 2, 3 and 6 in row 0: 1 and its mirror 6 are both selected, 2 and 3 without their mirrors 5 and
// 4.
const RangeCase kRanges[] = {
    {DFT_COLUMNS_INSIDE | DFT_ROWS_INSIDE, {1, 1, 3, 2}},
    {DFT_COLUMNS_OUTSIDE | DFT_ROWS_OUTSIDE, {1, 1, 3, 2}},
    {DFT_COLUMNS_INSIDE | DFT_ROWS_OUTSIDE, {0, 2, 2, 3}},
    {DFT_COLUMNS_OUTSIDE | DFT_ROWS_INSIDE, {0, 0, 1, 4}},
    // A missing field counts as outside.
    {DFT_COLUMNS_INSIDE, {2, 1, 4, 1}},
    {DFT_ROWS_INSIDE, {4, 0, 5, 0}},
    {DFT_COLUMNS_OUTSIDE | DFT_ROWS_INSIDE, {6, 0, 6, 4}},
};

// A forward range transform computes exactly the selected coefficients, on wide and tall
// pictures, and leaves every other element 0.
TEST(DFT, ForwardRangeComputesTheSelectedCoefficients) {
    for (const bool tall : {false, true}) {
        const int w = tall ? 5 : 7, h = tall ? 7 : 5;
        const auto samples = pxtest::NoiseSamples(size_t(w) * h, 256, 43);
        Bitmap b = MakeBitmap(w, h, 0, samples);
        const auto want = pxtest::ReferenceForward(AsDoubles(samples), w, h);
        for (const auto &c : kRanges) {
            RECT r = c.rect;
            // The tall picture is 5 wide, so the last two ranges, with right edges 5 and 6, do not
            // fit and are left out.
            if (r.right >= w || r.bottom >= h) continue;
            FTArrayPtr array = pxtest::AllocArray(b.get());
            // Elements start at 9 + 9i, so a 0 outside the selection shows that the transform
            // wrote it there.
            for (int i = 0; i < w * h; ++i) pxtest::SetElement(array.get(), i % w, i / w, {9.0, 9.0});
            ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), &r, FT_FORWARD | FT_CHANNEL_GRAY | DFT_AREA_RANGE | c.fields),
                      RES_SUCCESS);
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u) {
                    const auto got = pxtest::Element(array.get(), u, v);
                    if (Selected(c, u, v)) {
                        EXPECT_LT(std::abs(got - want[size_t(v) * w + u]), Tolerance(w, h)) << std::hex << c.fields << std::dec << " " << u << "," << v;
                    } else {
                        EXPECT_EQ(got, std::complex<double>(0.0, 0.0)) << std::hex << c.fields << std::dec << " " << u << "," << v;
                    }
                }
        }
    }
}

// The inclusive edges 0..5 and 0..3 cover the 6x4 picture. No tolerance is used: a range that
// takes in everything must lead to the same values as the whole area.
TEST(DFT, FullRangeEqualsWhole) {
    const auto samples = pxtest::NoiseSamples(6 * 4, 256, 47);
    Bitmap b = MakeBitmap(6, 4, 0, samples);
    FTArrayPtr whole = pxtest::AllocArray(b.get()), ranged = pxtest::AllocArray(b.get());
    RECT all{0, 0, 5, 3};
    ASSERT_EQ(PX_DFTBitmap(b.get(), whole.get(), nullptr, kForward), RES_SUCCESS);
    ASSERT_EQ(PX_DFTBitmap(b.get(), ranged.get(), &all,
                           FT_FORWARD | FT_CHANNEL_GRAY | DFT_AREA_RANGE | DFT_COLUMNS_INSIDE | DFT_ROWS_INSIDE),
              RES_SUCCESS);
    EXPECT_EQ(pxtest::ArrayValues(whole.get()), pxtest::ArrayValues(ranged.get()));
    // Columns outside 0..1 leave the zero frequency at 0.
    RECT left{0, 0, 1, 3};
    // The array still holds the full spectrum from the call above, with the sum of the samples at
    // (0, 0). Columns 2..5 are selected now, so the call has to overwrite that element.
    ASSERT_EQ(PX_DFTBitmap(b.get(), ranged.get(), &left,
                           FT_FORWARD | FT_CHANNEL_GRAY | DFT_AREA_RANGE | DFT_COLUMNS_OUTSIDE | DFT_ROWS_INSIDE),
              RES_SUCCESS);
    EXPECT_EQ(pxtest::Element(ranged.get(), 0, 0), std::complex<double>(0.0, 0.0));
}

// An inverse range transform sums over exactly the selected coefficients.
TEST(DFT, InverseRangeSumsTheSelectedCoefficients) {
    const int w = 7, h = 5;
    const auto samples = pxtest::NoiseSamples(size_t(w) * h, 256, 53);
    Bitmap b = MakeBitmap(w, h, 0, samples);
    const auto spectrum = pxtest::ReferenceForward(AsDoubles(samples), w, h);
    for (const auto &c : kRanges) {
        FTArrayPtr array = pxtest::AllocArray(b.get());
        // The array gets the full spectrum, unselected coefficients included, so the transform
        // itself has to leave those out. It is filled anew for each range because the inverse
        // replaces the spectrum with its output.
        for (int i = 0; i < w * h; ++i) pxtest::SetElement(array.get(), i % w, i / w, spectrum[i]);
        RECT r = c.rect;
        ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), &r,
                               FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_SCALE | DFT_AREA_RANGE |
                                   c.fields),
                  RES_SUCCESS);
        auto keep = [](int u, int v, const void *context) {
            return Selected(*static_cast<const RangeCase *>(context), u, v);
        };
        auto want = pxtest::ReferenceInverse(spectrum, w, h, keep, &c);
        // The reference returns bare sums, while the transform's output carries the factor 1 / (w
        // h), here 1 / 35.
        for (auto &v : want) v /= double(w * h);
        const auto got = pxtest::ArrayValues(array.get());
        // Real parts alone are compared. A selection can take a coefficient without its mirror,
        // and the imaginary parts of the sums then need not cancel.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_NEAR(got[size_t(y) * w + x].real(), want[size_t(y) * w + x].real(), 1e-7)
                    << std::hex << c.fields << std::dec << " " << x << "," << y;
    }
}

// The whole-area positions fit these steps, fractions cut: rows 1 and 2 of 3 give 5 + 45 * r / 3 =
// 20 and 35, and forward columns 1..4 give 50 + 50 * k / 4 = 62, 75, 87, 100. The inverse ends its
// columns at 90, and its written rows 1 and 2 add 95 and 100.
TEST(DFT, ProgressPositions) {
    Bitmap b = MakeBitmap(5, 3, 0, pxtest::NoiseSamples(15, 256, 61));
    FTArrayPtr array = pxtest::AllocArray(b.get());
    const struct {
        uint32_t flags;
        RECT rect;
        std::vector<int32_t> percents;
    } cases[] = {
        {kForward, {}, {0, 2, 5, 20, 35, 62, 75, 87, 100}},
        {kInverse, {}, {0, 2, 5, 20, 35, 60, 70, 80, 90, 95, 100}},
        // Columns outside 1..2: the band below reaches 75 with its only line unreported,
        // the band above 75 .. 100.
        {FT_FORWARD | FT_CHANNEL_GRAY | DFT_AREA_RANGE | DFT_COLUMNS_OUTSIDE | DFT_ROWS_INSIDE,
         {1, 0, 2, 2},
         {0, 2, 5, 20, 35, 100}},
        // Rows outside 1..1 of 3: one row above (5 ..), one below (30 ..), none reported.
        {FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_CLIP | DFT_AREA_RANGE | DFT_ROWS_OUTSIDE |
             DFT_COLUMNS_INSIDE,
         {0, 1, 4, 1},
         {0, 2, 5, 60, 70, 80, 90, 95, 100}},
    };
    for (const auto &c : cases) {
        pxtest::StatusRecorder recorder;
        RECT r = c.rect;
        ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), &r, c.flags), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, c.percents) << std::hex << c.flags;
    }
    // A single pixel reports 0, 2 and 5 only, and leaves the caller's callback in force.
    Bitmap one = MakeBitmap(1, 1, 0, {9});
    FTArrayPtr single = pxtest::AllocArray(one.get());
    // Reports for rows, columns and written rows start at the second line, so a picture of one row
    // and one column adds nothing after 5.
    for (uint32_t flags : {kForward, kInverse}) {
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_DFTBitmap(one.get(), single.get(), nullptr, flags), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 2, 5}));
        void *user = nullptr;
        EXPECT_NE(GetStatusCallback(&user), nullptr);
    }
    // The forward call makes the pixel the coefficient 9 and the inverse divides by 1, so 9 comes
    // back.
    EXPECT_EQ(ReadSamples(*one), std::vector<uint32_t>{9});
}

TEST(DFT, StopsAnywhereAndPutsTheCallbackBack) {
    // For 5x3 the forward transform makes 9 reports and the inverse 11, as listed in
    // ProgressPositions, so a stop is tried at each of them.
    for (int stopAt = 1; stopAt <= 11; ++stopAt) {
        for (uint32_t flags : {kForward, kInverse}) {
            if (flags == kForward && stopAt > 9) continue;
            Bitmap b = MakeBitmap(5, 3, 0, pxtest::NoiseSamples(15, 256, 71));
            FTArrayPtr array = pxtest::AllocArray(b.get());
            pxtest::StatusRecorder recorder(stopAt, -3);
            EXPECT_EQ(PX_DFTBitmap(b.get(), array.get(), nullptr, flags), -3) << stopAt;
            // The count equals stopAt, so no further report follows the stop, not even a closing
            // 100.
            EXPECT_EQ(static_cast<int>(recorder.percents.size()), stopAt);
            void *user = nullptr;
            EXPECT_NE(GetStatusCallback(&user), nullptr) << stopAt;
            EXPECT_EQ(user, recorder.userData());
        }
    }
}

// A range in one direction and the whole area in the other bring the allocations of both into the
// sweep. The array is freed after either result of the transforms; when making it fails, the
// result goes back at once.
TEST(DFT, OutOfMemoryFreesEverything) {
    pxtest::SweepAllocationFailures("dft", [](BitmapDescriptor *b) {
        FTArray *array = nullptr;
        int32_t result = PX_AllocFTArray(b, &array, FT_ARRAY_SIZE);
        if (result != RES_SUCCESS) return result;
        RECT range{1, 1, 4, 3};
        result = PX_DFTBitmap(b, array, &range,
                              FT_FORWARD | FT_CHANNEL_RED | DFT_AREA_RANGE | DFT_COLUMNS_OUTSIDE | DFT_ROWS_INSIDE);
        if (result == RES_SUCCESS) result = PX_DFTBitmap(b, array, nullptr, kInverse);
        PX_FreeFTArray(array);
        return result;
    });
}

}  // namespace

// Lines are summed eight at a time in vector lanes: every path, every lane (sizes that
// leave lanes empty, both first-pass directions) and every selection give the same bytes.
TEST(DFT, EveryVectorPathGivesTheSameBytes) {
    // With lines in groups of eight, 13x11 leaves 5 and 3 lines for a partly filled group and 19x9
    // leaves 3 and 1, while 16x3 has full groups one way and just three lines the other.
    const struct {
        int w, h;
        uint32_t fields;
    } cases[] = {{13, 11, 0}, {11, 13, 0}, {19, 9, DFT_COLUMNS_OUTSIDE | DFT_ROWS_INSIDE},
                 {9, 19, DFT_COLUMNS_INSIDE | DFT_ROWS_OUTSIDE}, {16, 3, DFT_COLUMNS_OUTSIDE | DFT_ROWS_OUTSIDE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << std::hex << c.fields);
        const auto samples = pxtest::NoiseSamples(size_t(c.w) * c.h, 256, 71);
        const uint32_t area = c.fields ? DFT_AREA_RANGE | c.fields : DFT_AREA_WHOLE;
        // For 16x3 this gives columns 4..8 and rows 1..2, which with both fields outside leaves
        // row 0 at columns 0..3 and 9..15. Cases with fields 0 pass the rect too, but it is not
        // read for the whole area.
        RECT range{c.w / 4, c.h / 3, c.w / 2, (2 * c.h) / 3};
        pxtest::Spectrum forward, inverse;
        std::vector<uint32_t> written;
        pxtest::ForEachCpuPath([&](CpuPath path) {
            Bitmap b = MakeBitmap(c.w, c.h, 0, samples);
            FTArrayPtr array = pxtest::AllocArray(b.get());
            ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), &range, FT_FORWARD | FT_CHANNEL_GRAY | area), RES_SUCCESS);
            const auto f = pxtest::ArrayValues(array.get());
            ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), &range,
                                   FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_SCALE | area),
                      RES_SUCCESS);
            const auto i = pxtest::ArrayValues(array.get());
            // The scalar run supplies the bytes the other paths are held to, so it has to come
            // first; a path run before it would be compared with empty vectors.
            if (path == CPU_PATH_SCALAR) {
                forward = f, inverse = i, written = ReadSamples(*b);
            } else {
                EXPECT_EQ(f, forward);
                EXPECT_EQ(i, inverse);
                EXPECT_EQ(ReadSamples(*b), written);
            }
        });
    }
}

namespace {

// The sums one line at a time, each in the order the transform adds its terms, on the tables
// it builds (2 pi taken as 2 x 3.1415926535): the forward first pass along the longer side with
// X[N - k] the conjugate of X[k], then the complex sums along the other side; the inverse
// rows, then columns, over the selected coefficients. A selection is inside first..last or
// outside it.
struct Axis {
    // Both ends belong to the range: with first 2 and last 4, inside passes 2, 3 and 4, and
    // outside passes the rest.
    int first, last;
    bool inside;
    bool Pass(int i) const { return inside ? i >= first && i <= last : i < first || i > last; }
};

struct Table {
    std::vector<double> c, s;
    // Each angle is the product k * step, not a running sum, which would gather rounding errors
    // and change the last bits that the test compares.
    explicit Table(int n) : c(n), s(n) {
        const double step = (3.1415926535 + 3.1415926535) / n;
        for (int k = 0; k < n; ++k) c[k] = std::cos(k * step), s[k] = std::sin(k * step);
    }
};

// The complex sums of line g (n values) for the coefficients `keep` passes (others 0), over
// the indices `over` passes, with (cos + i sign sin).
std::vector<std::complex<double>> LineSums(const std::vector<std::complex<double>> &g, const Table &t, double sign,
                                           const Axis &keep, const Axis &over) {
    const int n = static_cast<int>(g.size());
    std::vector<std::complex<double>> out(n);
    for (int v = 0; v < n; ++v) {
        if (!keep.Pass(v)) continue;
        double re = 0.0, im = 0.0;
        // Terms are added one at a time from m = 0 upwards. Floating-point addition is not
        // associative, so another order could change the last bits.
        for (int m = 0; m < n; ++m) {
            if (!over.Pass(m)) continue;
            // Angles repeat after n steps, so the product is reduced to a table index: n = 5, v =
            // 3, m = 4 gives 12 % 5 = 2. It is formed in 64 bits so that long lines cannot
            // overflow it.
            const int index = static_cast<int>((int64_t{v} * m) % n);
            const double c = t.c[index], s = sign * t.s[index];
            re += c * g[m].real() - s * g[m].imag();
            im += c * g[m].imag() + s * g[m].real();
        }
        out[v] = {re, im};
    }
    return out;
}

pxtest::Spectrum PlainForward(const std::vector<uint32_t> &samples, int w, int h, const Axis &columns,
                              const Axis &rows) {
    // Equal sides take the rows first. For 17x31 the first pass takes n = 31 samples down each of
    // 17 columns, and the row selection applies to it.
    const bool transposed = h > w;
    const int n = transposed ? h : w, lines = transposed ? w : h;
    const Axis &a = transposed ? rows : columns;
    const Table t(n);
    pxtest::Spectrum x(size_t(w) * h);
    const auto at = [&](int r, int k) -> std::complex<double> & { return transposed ? x[size_t(k) * w + r] : x[size_t(r) * w + k]; };
    // Lines are not filtered here, though r may lie outside the other selection: r is still a
    // sample position, and each coefficient of the second pass sums over all of them.
    for (int r = 0; r < lines; ++r) {
        const auto sample = [&](int m) { return double(transposed ? samples[size_t(m) * w + r] : samples[size_t(r) * w + m]); };
        // k = 0 is summed without the table. Run through the loop below, its imaginary part 0.0
        // would be negated to -0.0, which SameBits tells apart from 0.0.
        double sum = 0.0;
        for (int m = 0; m < n; ++m) sum += sample(m);
        at(r, 0) = a.Pass(0) ? std::complex<double>(sum, 0.0) : 0.0;
        for (int k = 1; k <= n / 2; ++k) {
            // The sum is needed if either of the pair is selected. In the 27x9 case, with columns
            // outside 5..14, k = 5 is not selected but its mirror 22 is; k = 13 is skipped, as 13
            // and 14 are both left out.
            if (!a.Pass(k) && !a.Pass(n - k)) continue;
            double re = 0.0, im = 0.0;
            for (int m = 0, index = 0; m < n; ++m, index = (index + k) % n) {
                re += t.c[index] * sample(m);
                im += t.s[index] * sample(m);
            }
            im = -im;
            if (a.Pass(k)) at(r, k) = {re, im};
            // On an even side k = n / 2 is its own mirror, so this line writes that element a
            // second time and its sign stands. Swapping the two assignments would flip the
            // imaginary part there.
            if (a.Pass(n - k)) at(r, n - k) = {re, -im};
        }
    }
    // The second pass along the shorter side, on the lines its selection passes.
    const int length = transposed ? w : h, count = transposed ? h : w;
    const Table t2(length);
    const Axis &pass = transposed ? rows : columns, &keep = transposed ? columns : rows;
    // Here i is a coefficient index of the first pass, so unselected ones can be skipped; that
    // pass left them 0. Selected lines are summed over their full length, and keep picks the
    // results along the shorter side.
    for (int i = 0; i < count; ++i) {
        if (!pass.Pass(i)) continue;
        std::vector<std::complex<double>> g(length);
        for (int m = 0; m < length; ++m) g[m] = transposed ? x[size_t(i) * w + m] : x[size_t(m) * w + i];
        const auto f = LineSums(g, t2, -1.0, keep, Axis{0, length - 1, true});
        for (int m = 0; m < length; ++m) (transposed ? x[size_t(i) * w + m] : x[size_t(m) * w + i]) = f[m];
    }
    return x;
}

pxtest::Spectrum PlainInverse(pxtest::Spectrum x, int w, int h, const Axis &columns, const Axis &rows) {
    const double inverseN = 1.0 / (double(w) * double(h));
    // The factor is applied before the sums; dividing the finished sums would round differently.
    // The spectrum is passed by value, so the caller's copy stays intact for the comparison.
    for (auto &e : x) e = {e.real() * inverseN, e.imag() * inverseN};
    const Table tw(w), th(h);
    for (int v = 0; v < h; ++v) {
        // Unselected rows keep their scaled spectrum values. They have no effect, because the
        // column pass gives rows as its over axis and leaves them out of the sums.
        if (!rows.Pass(v)) continue;
        std::vector<std::complex<double>> g(x.begin() + size_t(v) * w, x.begin() + size_t(v + 1) * w);
        const auto f = LineSums(g, tw, 1.0, Axis{0, w - 1, true}, columns);
        std::copy(f.begin(), f.end(), x.begin() + size_t(v) * w);
    }
    // Every column is done, whichever were selected: after the row pass u is a picture position,
    // no longer a frequency.
    for (int u = 0; u < w; ++u) {
        std::vector<std::complex<double>> g(h);
        for (int m = 0; m < h; ++m) g[m] = x[size_t(m) * w + u];
        const auto f = LineSums(g, th, 1.0, Axis{0, h - 1, true}, rows);
        for (int m = 0; m < h; ++m) x[size_t(m) * w + u] = f[m];
    }
    return x;
}

// Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal. The sizes are compared
// first, so memcmp stays within both vectors.
bool SameBits(const pxtest::Spectrum &a, const pxtest::Spectrum &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

}  // namespace

// Every coefficient has the bits of its plain sum, on odd and even sides, wide and tall,
// with lines whose mirrored partner is or is not selected.
TEST(DFT, EveryCoefficientHasTheBitsOfItsPlainSum) {
    const struct {
        int w, h;
        uint32_t fields;
    } cases[] = {{31, 17, 0},
                 {17, 31, 0},
                 {24, 10, 0},
                 {10, 24, 0},
                 {29, 13, DFT_COLUMNS_INSIDE | DFT_ROWS_OUTSIDE},
                 {13, 29, DFT_COLUMNS_OUTSIDE | DFT_ROWS_INSIDE},
                 {27, 9, DFT_COLUMNS_OUTSIDE | DFT_ROWS_OUTSIDE},
                 {9, 27, DFT_COLUMNS_INSIDE | DFT_ROWS_INSIDE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << std::hex << c.fields);
        const auto samples = pxtest::NoiseSamples(size_t(c.w) * c.h, 256, 83);
        // For 29x13 this is columns 5..15 and rows 3..8. Columns 14 and 15, mirrors of each other,
        // are both selected, while 5 is selected without its mirror 24.
        RECT range{c.w / 5, c.h / 4, c.w / 2 + 1, (2 * c.h) / 3};
        const uint32_t area = c.fields ? DFT_AREA_RANGE | c.fields : DFT_AREA_WHOLE;
        Axis columns{0, c.w - 1, true}, rows{0, c.h - 1, true};
        if (c.fields) {
            columns = Axis{range.left, range.right, (c.fields & 0xF00000u) == DFT_COLUMNS_INSIDE};
            rows = Axis{range.top, range.bottom, (c.fields & 0xF000000u) == DFT_ROWS_INSIDE};
        }
        // The plain results are worked out once, outside the loop over paths. The plain inverse
        // starts from the plain forward result, the transform's from its own array, which is
        // expected to hold the same bits by then.
        const auto forward = PlainForward(samples, c.w, c.h, columns, rows);
        const auto inverse = PlainInverse(forward, c.w, c.h, columns, rows);
        pxtest::ForEachCpuPath([&](CpuPath) {
            Bitmap b = MakeBitmap(c.w, c.h, 0, samples);
            FTArrayPtr array = pxtest::AllocArray(b.get());
            ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), &range, FT_FORWARD | FT_CHANNEL_GRAY | area), RES_SUCCESS);
            EXPECT_TRUE(SameBits(pxtest::ArrayValues(array.get()), forward));
            ASSERT_EQ(PX_DFTBitmap(b.get(), array.get(), &range,
                                   FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_SCALE | area),
                      RES_SUCCESS);
            EXPECT_TRUE(SameBits(pxtest::ArrayValues(array.get()), inverse));
        });
    }
}
