// Frequency filters: the rectangle filter in the unshifted layout and the mask filter in
// the centred one.
#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/frequency_reference.h"

#include <gtest/gtest.h>

namespace {

using pxtest::Bitmap;
using pxtest::FTArrayPtr;
using pxtest::MakeBitmap;
using pxtest::Spectrum;

// An array of the bitmap's sides with distinct non-zero elements.
FTArrayPtr FilledArray(BitmapDescriptor *b) {
    // The imaginary part starts at -0.5 and falls with y, so no element is zero and a zero found
    // after filtering can only mean that the filter cleared it. Element (2, 1), for example, is 13
    // - 1.5i.
    FTArrayPtr array = pxtest::AllocArray(b);
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x) pxtest::SetElement(array.get(), x, y, {1.0 + x + 10.0 * y, -0.5 - y});
    return array;
}

// The early calls carry several faults at once, so the result shows which check comes first: the
// array's size is checked and memory allocated before the null rectangle or the flags 0 are
// reported.
TEST(FrqFilter, ChecksInOrder) {
    Bitmap b = MakeBitmap(5, 4, 0, {});
    FTArrayPtr array = FilledArray(b.get());
    RECT r{0, 0, 4, 3};
    const uint32_t keep = FRQ_KEEP_COLUMNS_INSIDE | FRQ_KEEP_ROWS_INSIDE;
    EXPECT_EQ(PX_FrqFilterBitmap(nullptr, &r, keep), RES_NULL_POINTER);
    array->structSize = 29;
    EXPECT_EQ(PX_FrqFilterBitmap(array.get(), nullptr, 0), RES_INVALID_STRUCT_SIZE);
    array->structSize = FT_ARRAY_SIZE;
    // Rectangle and flags are both unusable here, yet RES_NO_MEMORY is expected, so the allocation
    // must come before the parameter checks. The setting outlasts the call and has to be put back
    // to -1 before the table below runs.
    SetKernelAllocationFailure(0);
    EXPECT_EQ(PX_FrqFilterBitmap(array.get(), nullptr, 0), RES_NO_MEMORY);
    SetKernelAllocationFailure(-1);
    // The low four bits choose for columns and the next four for rows, and each group needs
    // exactly one choice: 0x01 lacks the rows, 0x13 has two choices for columns. The upper 16 bits
    // are ignored, but bit 8 is refused. Rectangle bounds are inclusive, so on a 5 by 4 array
    // right may be at most 4 and bottom at most 3, and neither may lie before its opposite side.
    const struct {
        uint32_t flags;
        RECT rect;
        bool null;
        int32_t result;
    } cases[] = {
        {0x11, r, false, RES_SUCCESS},
        {0x11 | 0xFFFF0000u, r, false, RES_SUCCESS},
        {0x111, r, false, RES_INVALID_PARAMETER},
        {0x13, r, false, RES_INVALID_PARAMETER},
        {0x01, r, false, RES_INVALID_PARAMETER},
        {0x10, r, false, RES_INVALID_PARAMETER},
        {0x31, r, false, RES_INVALID_PARAMETER},
        {0x13, r, true, RES_INVALID_PARAMETER},
        {0x11, r, true, RES_INVALID_PARAMETER},
        {0x11, {0, 0, 5, 3}, false, RES_INVALID_PARAMETER},
        {0x11, {0, 0, 4, 4}, false, RES_INVALID_PARAMETER},
        {0x11, {-1, 0, 4, 3}, false, RES_INVALID_PARAMETER},
        {0x11, {0, -1, 4, 3}, false, RES_INVALID_PARAMETER},
        {0x11, {3, 0, 2, 3}, false, RES_INVALID_PARAMETER},
        {0x11, {0, 2, 4, 1}, false, RES_INVALID_PARAMETER},
    };
    // Taken once before the loop and compared once after it, so the refused calls too must leave
    // the elements alone.
    const Spectrum before = pxtest::ArrayValues(array.get());
    for (const auto &c : cases) {
        RECT rect = c.rect;
        EXPECT_EQ(PX_FrqFilterBitmap(array.get(), c.null ? nullptr : &rect, c.flags), c.result) << std::hex << c.flags;
    }
    // Keeping the whole array (the accepted cases above) changes nothing.
    EXPECT_EQ(pxtest::ArrayValues(array.get()), before);
}

// The sides differ, so an exchange of x and y in the filter would show. The full rectangle gives
// both extremes: inside keeps the whole array, outside clears it.
TEST(FrqFilter, KeepsWhatTheRectangleAndFlagsSelect) {
    Bitmap b = MakeBitmap(8, 6, 0, {});
    const struct {
        uint32_t flags;
        RECT rect;
    } cases[] = {
        {FRQ_KEEP_COLUMNS_INSIDE | FRQ_KEEP_ROWS_INSIDE, {0, 0, 7, 5}},
        {FRQ_KEEP_COLUMNS_OUTSIDE | FRQ_KEEP_ROWS_OUTSIDE, {0, 0, 7, 5}},
        // The low-pass of the unshifted layout: the four corners around the middle.
        {FRQ_KEEP_COLUMNS_OUTSIDE | FRQ_KEEP_ROWS_OUTSIDE, {2, 2, 5, 3}},
        {FRQ_KEEP_COLUMNS_INSIDE | FRQ_KEEP_ROWS_INSIDE, {1, 2, 3, 4}},
        {FRQ_KEEP_COLUMNS_INSIDE | FRQ_KEEP_ROWS_OUTSIDE, {0, 1, 0, 4}},
        {FRQ_KEEP_COLUMNS_OUTSIDE | FRQ_KEEP_ROWS_INSIDE, {7, 5, 7, 5}},
    };
    for (const auto &c : cases) {
        // The filter works in place, so each case needs a newly filled array.
        FTArrayPtr array = FilledArray(b.get());
        const Spectrum before = pxtest::ArrayValues(array.get());
        RECT r = c.rect;
        ASSERT_EQ(PX_FrqFilterBitmap(array.get(), &r, c.flags), RES_SUCCESS);
        const Spectrum after = pxtest::ArrayValues(array.get());
        const bool columnsInside = (c.flags & 0xF) == FRQ_KEEP_COLUMNS_INSIDE;
        const bool rowsInside = (c.flags & 0xF0) == FRQ_KEEP_ROWS_INSIDE;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // Each comparison with == turns the range test round when the outside is wanted.
                // Both axes must agree, so outside with outside is not the complement of the
                // rectangle: with {2, 2, 5, 3}, element (0, 2) is outside by column but inside by
                // row and is cleared, while (0, 0) stays.
                const bool kept = ((x >= r.left && x <= r.right) == columnsInside) &&
                                  ((y >= r.top && y <= r.bottom) == rowsInside);
                EXPECT_EQ(after[y * 8 + x], kept ? before[y * 8 + x] : std::complex<double>(0.0, 0.0))
                    << std::hex << c.flags << std::dec << " " << x << "," << y;
            }
    }
}

// A low-pass of a picture's spectrum keeps its smooth part: the round trip of a picture
// made of low frequencies only is the picture itself.
TEST(FrqFilter, LowPassKeepsTheLowFrequenciesOfAllFourQuadrants) {
    // The values stay within 128 ± 110, that is 18 to 238, so they fit a byte without clipping.
    std::vector<uint32_t> samples;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            samples.push_back(static_cast<uint32_t>(128 + 60 * std::cos(2 * 3.141592653589793 * x / 8) +
                                                    50 * std::sin(2 * 3.141592653589793 * y / 8)));
    Bitmap b = MakeBitmap(8, 8, 0, samples);
    FTArrayPtr array = pxtest::AllocArray(b.get());
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_FORWARD | FT_CHANNEL_GRAY), RES_SUCCESS);
    // The bounds are inclusive, so 2 to 6 is removed on both axes and only the indices 0, 1 and 7
    // remain.
    RECT middle{2, 2, 6, 6};
    ASSERT_EQ(PX_FrqFilterBitmap(array.get(), &middle, FRQ_KEEP_COLUMNS_OUTSIDE | FRQ_KEEP_ROWS_OUTSIDE), RES_SUCCESS);
    // The frequencies +1 and -1 (index 7) of both axes survive.
    EXPECT_GT(std::abs(pxtest::Element(array.get(), 1, 0)), 100.0);
    // A forward sum without scaling gives about 60 * 64 / 2 = 1920 for the cosine along x and 50 *
    // 64 / 2 = 1600 for the sine along y, far above the bound of 100.
    EXPECT_GT(std::abs(pxtest::Element(array.get(), 7, 0)), 100.0);
    EXPECT_GT(std::abs(pxtest::Element(array.get(), 0, 1)), 100.0);
    EXPECT_GT(std::abs(pxtest::Element(array.get(), 0, 7)), 100.0);
    // The inverse writes into the same bitmap the spectrum came from, so the comparison needs the
    // separate samples vector.
    ASSERT_EQ(PX_FFTBitmap(b.get(), array.get(), FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_CLIP),
              RES_SUCCESS);
    pxtest::ExpectSamplesBack(pxtest::ReadSamples(*b), samples);
}

// Progress is reported per row as y * 100 / (height - 1), which for five rows gives steps of 25.
TEST(FrqFilter, ProgressStopAndCallback) {
    Bitmap b = MakeBitmap(3, 5, 0, {});
    RECT r{1, 1, 1, 1};
    const uint32_t flags = FRQ_KEEP_COLUMNS_INSIDE | FRQ_KEEP_ROWS_INSIDE;
    {
        FTArrayPtr array = FilledArray(b.get());
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_FrqFilterBitmap(array.get(), &r, flags), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    {
        // Stopped after row 1: rows 0 and 1 are filtered, the others as they were.
        FTArrayPtr array = FilledArray(b.get());
        const Spectrum before = pxtest::ArrayValues(array.get());
        // The recorder stops at its second report and answers 5, and the filter must hand that
        // value on as its own result.
        pxtest::StatusRecorder recorder(2, 5);
        EXPECT_EQ(PX_FrqFilterBitmap(array.get(), &r, flags), 5);
        const Spectrum after = pxtest::ArrayValues(array.get());
        // With three columns, i / 3 is the row. Index 4 is element (1, 1), the only one the
        // rectangle selects; rows 2 to 4 were not reached.
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(after[i], i / 3 >= 2 || i == 4 ? before[i] : std::complex<double>(0.0, 0.0)) << i;
        // Stopping early must not cost the caller its callback: it is still installed, with the
        // same user pointer.
        void *user = nullptr;
        EXPECT_NE(GetStatusCallback(&user), nullptr);
        EXPECT_EQ(user, recorder.userData());
    }
    {
        // One row: 0 only, and the callback is back in force.
        Bitmap line = MakeBitmap(4, 1, 0, {});
        FTArrayPtr array = FilledArray(line.get());
        RECT all{0, 0, 3, 0};
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_FrqFilterBitmap(array.get(), &all, flags), RES_SUCCESS);
        // With one row, height - 1 is zero, so the percentage cannot come from the usual division
        // and a single 0 is reported.
        EXPECT_EQ(recorder.percents, std::vector<int32_t>{0});
        void *user = nullptr;
        EXPECT_NE(GetStatusCallback(&user), nullptr);
    }
}

// The array is examined before the mask: a null mask together with a bad array size reports the
// size. Each later step repairs one fault so that the next check can be reached.
TEST(FrqMask, ChecksInOrder) {
    Bitmap mask = MakeBitmap(4, 2, 0, std::vector<uint32_t>(8, 255));
    FTArrayPtr array = FilledArray(mask.get());
    Bitmap tall = MakeBitmap(2, 4, 0, {});
    EXPECT_EQ(PX_FrqFilterMaskBitmap(nullptr, nullptr, 0), RES_NULL_POINTER);
    array->structSize = 0;
    EXPECT_EQ(PX_FrqFilterMaskBitmap(nullptr, array.get(), 0), RES_INVALID_STRUCT_SIZE);
    array->structSize = FT_ARRAY_SIZE;
    EXPECT_EQ(PX_FrqFilterMaskBitmap(nullptr, array.get(), 0), RES_NULL_POINTER);
    mask->size = 1;
    EXPECT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 0), RES_INVALID_STRUCT_SIZE);
    mask->size = PX_DESCRIPTOR_SIZE;
    // Two faults are set together, signed data and unallocated pixels. The signed one is reported
    // first, and clearing it uncovers RES_FAILURE.
    mask->flags |= BITMAP_FLAG_SIGNED;
    mask->flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    mask->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 0), RES_FAILURE);
    mask->flags |= BITMAP_FLAG_ALLOCATED;
    // The tall bitmap has as many pixels as the array has elements, 2 * 4 against 4 * 2, so the
    // sides themselves must be compared and not their product.
    EXPECT_EQ(PX_FrqFilterMaskBitmap(tall.get(), array.get(), 0), RES_INVALID_PARAMETER);
    // A mask whose sides its orientation exchanges is refused, as the transforms refuse it.
    mask->orientation = BITMAP_ORIENTATION_RIGHT_BOTTOM;
    EXPECT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 0), RES_INVALID_PARAMETER);
    mask->orientation = 1;
    // The arguments are all valid by now, so only the failed allocation can explain the error, and
    // the same call succeeds once the failure is switched off.
    SetKernelAllocationFailure(0);
    EXPECT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 0), RES_NO_MEMORY);
    SetKernelAllocationFailure(-1);
    EXPECT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 0), RES_SUCCESS);
}

// A mask of 255 scales by exactly 1.0 with flags 0 and keeps everything with other flags.
TEST(FrqMask, FullMaskLeavesTheArrayAsItWas) {
    Bitmap mask = MakeBitmap(5, 3, 0, std::vector<uint32_t>(15, 255));
    // The comparison below is exact, so a factor even one bit away from 1.0 would fail for flags
    // 0. The value 0x80000000 shows that a lone top bit is accepted as well.
    for (uint32_t flags : {0u, 1u, 0x80000000u}) {
        FTArrayPtr array = FilledArray(mask.get());
        const Spectrum before = pxtest::ArrayValues(array.get());
        ASSERT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), flags), RES_SUCCESS);
        EXPECT_EQ(pxtest::ArrayValues(array.get()), before) << flags;
    }
}

// Coefficient (x, y) takes the mask pixel (x + W/2, y + H/2) below half a side and
// (x - W/2, y - H/2) above it, W/2 and H/2 rounded down.
TEST(FrqMask, CentredLayout) {
    // For side 4, mask pixel (0, 3) serves coefficient (0 + 2, 3 - 2) = (2, 1). For side 5,
    // coefficient columns 0 to 4 read mask columns 2, 3, 0, 1, 2, so column 4 of the mask has no
    // effect and the case {5, 4, 1} keeps nothing.
    const struct {
        int side;
        int maskX, maskY;
        std::vector<std::pair<int, int>> kept;
    } cases[] = {
        {4, 2, 2, {{0, 0}}},
        {4, 1, 1, {{3, 3}}},
        {4, 0, 3, {{2, 1}}},
        // Odd sides: the middle column and row are read twice, the last ones never.
        {5, 2, 2, {{0, 0}, {4, 0}, {0, 4}, {4, 4}}},
        {5, 4, 1, {}},
        {5, 0, 3, {{2, 1}}},
    };
    for (const auto &c : cases) {
        std::vector<uint32_t> pixels(size_t(c.side) * c.side, 0);
        // With flags 1 a non-zero pixel keeps its coefficient unscaled; the small value 9 would
        // betray any weighting.
        pixels[size_t(c.maskY) * c.side + c.maskX] = 9;
        Bitmap mask = MakeBitmap(c.side, c.side, 0, pixels);
        FTArrayPtr array = FilledArray(mask.get());
        const Spectrum before = pxtest::ArrayValues(array.get());
        ASSERT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 1), RES_SUCCESS);
        const Spectrum after = pxtest::ArrayValues(array.get());
        for (int y = 0; y < c.side; ++y)
            for (int x = 0; x < c.side; ++x) {
                const bool kept = std::find(c.kept.begin(), c.kept.end(), std::make_pair(x, y)) != c.kept.end();
                const size_t i = size_t(y) * c.side + x;
                EXPECT_EQ(after[i], kept ? before[i] : std::complex<double>(0.0, 0.0))
                    << c.side << " mask " << c.maskX << "," << c.maskY << " at " << x << "," << y;
            }
    }
}

TEST(FrqMask, WeightsByTheMaskValue) {
    const auto values = pxtest::NoiseSamples(16, 256, 7);
    // A colour mask is read as grey: equal channels give the same weights.
    std::vector<uint32_t> colour;
    for (uint32_t v : values) colour.insert(colour.end(), {v, v, v});
    Bitmap grey = MakeBitmap(4, 4, 0, values), rgb = MakeBitmap(4, 4, 24, colour);
    for (BitmapDescriptor *mask : {grey.get(), rgb.get()}) {
        FTArrayPtr array = FilledArray(mask);
        const Spectrum before = pxtest::ArrayValues(array.get());
        ASSERT_EQ(PX_FrqFilterMaskBitmap(mask, array.get(), 0), RES_SUCCESS);
        const Spectrum after = pxtest::ArrayValues(array.get());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Adding 2 modulo 4 exchanges the halves, which matches the centred layout only
                // because the side is even. For side 5 the last column would give 1 instead of 2.
                const double b = values[size_t((y + 2) % 4) * 4 + (x + 2) % 4];
                // The expected value repeats the multiplication by this rounded 1/255, since
                // dividing by 255 could differ in the last bit and the comparison is exact.
                const double factor = b * 0.00392156862745098;
                const auto want = b == 0 ? std::complex<double>(0.0, 0.0)
                                         : std::complex<double>(before[y * 4 + x].real() * factor,
                                                                before[y * 4 + x].imag() * factor);
                EXPECT_EQ(after[y * 4 + x], want) << x << "," << y;
            }
        // Filtering must not write to the grey mask.
        EXPECT_EQ(pxtest::ReadSamples(*grey), values);
    }
}

// The mask is read as shown, whatever its orientation, and stays as it was.
TEST(FrqMask, OrientedMaskIsReadAsShown) {
    // The one bright pixel, at (3, 1), lands in a different place under each of the eight
    // orientations, so a wrong turn cannot pass unnoticed. The mask is square because orientations
    // that exchange the sides would otherwise be refused.
    std::vector<uint32_t> pixels(16, 0);
    pixels[1 * 4 + 3] = 200;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        Bitmap mask = MakeBitmap(4, 4, 0, pixels);
        mask->orientation = orientation;
        Bitmap shown;
        ASSERT_EQ(ChangeBitmapOrientation(shown.get(), mask.get(), PX_DESCRIPTOR_SIZE, 1, 7), RES_SUCCESS);
        // Both arrays start with equal elements, so equal results mean that the turned mask and
        // its upright copy were read alike.
        FTArrayPtr turned = FilledArray(mask.get()), upright = FilledArray(mask.get());
        ASSERT_EQ(PX_FrqFilterMaskBitmap(mask.get(), turned.get(), 0), RES_SUCCESS);
        ASSERT_EQ(PX_FrqFilterMaskBitmap(shown.get(), upright.get(), 0), RES_SUCCESS);
        EXPECT_EQ(pxtest::ArrayValues(turned.get()), pxtest::ArrayValues(upright.get())) << orientation;
        EXPECT_EQ(mask->orientation, orientation);
        EXPECT_EQ(pxtest::ReadSamples(*mask), pixels);
    }
}

TEST(FrqMask, ProgressStopAndCallback) {
    Bitmap mask = MakeBitmap(2, 3, 0, std::vector<uint32_t>(6, 0));
    {
        FTArrayPtr array = FilledArray(mask.get());
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 1), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 50, 100}));
    }
    // Three rows give three reports, and stopping at any of them returns the recorder's 0, even at
    // the last one, when the rows are finished.
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        FTArrayPtr array = FilledArray(mask.get());
        pxtest::StatusRecorder recorder(stopAt, 0);
        EXPECT_EQ(PX_FrqFilterMaskBitmap(mask.get(), array.get(), 1), 0);
        void *user = nullptr;
        EXPECT_NE(GetStatusCallback(&user), nullptr);
        EXPECT_EQ(user, recorder.userData());
    }
}

TEST(FrqMask, OutOfMemoryLeavesTheMaskAlone) {
    pxtest::SweepAllocationFailures(
        "frequency mask",
        [](BitmapDescriptor *b) {
            // The bitmap gives the array its sides and is then the mask itself, so the sides
            // match. A failed array allocation is returned as the result, because the sweep has to
            // see it.
            FTArray *array = nullptr;
            int32_t result = PX_AllocFTArray(b, &array, FT_ARRAY_SIZE);
            if (result != RES_SUCCESS) return result;
            result = PX_FrqFilterMaskBitmap(b, array, 0);
            // Freed before the filter's result is looked at, so a failing filter does not leak the
            // array.
            PX_FreeFTArray(array);
            return result;
        },
        pxtest::OnFailure::Unchanged);
}

}  // namespace
