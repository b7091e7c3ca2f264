/*
 * Checks the measuring and straightening of skewed text pages through PX_DeskewBitmap and
 * PX_DeskewBitmapExt. The pages are generated at a known slope, so the angle reported, in
 * hundredths of a degree and with the opposite sign, can be compared with it. A call checks its
 * arguments, searches for the angle, stores it and then turns the page unless only a measurement
 * was asked for; the tests follow that order, including what is left behind when a step is
 * refused, stopped or short of memory. The size helpers of the search are tested on their own
 * first.
 */
#include "document/document.h"
#include "support/allocation_sweep.h"
#include "support/document_pages.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pxtest;

namespace {

// The slope in degrees is the known answer of the tests: a page made with 3.0 should report about
// -300. The seed selects the generated text, so equal arguments are meant to give equal pages.
Bitmap GreyPage(int width, int height, double degrees, uint32_t seed = 1) {
    return MakeBitmap(width, height, 8, TextPageSamples(width, height, degrees, seed), BITMAP_ORDER_BGR,
                      GreyPalette(256));
}

// Made from the grey page, so both depths carry the same text at the same slope. The conversion
// writes into an empty descriptor, and the grey source is released on return.
Bitmap OneBitPage(int width, int height, double degrees) {
    Bitmap grey = GreyPage(width, height, degrees);
    Bitmap page;
    EXPECT_EQ(ConvertBitmapBits(grey.get(), page.get(), PX_DESCRIPTOR_SIZE, 1, CONVERT_FIXED_PALETTE, 0, nullptr,
                                nullptr, nullptr, nullptr),
              RES_SUCCESS);
    return page;
}

// The skew still measurable on a page (the plain search on the page itself).
int32_t Remaining(BitmapDescriptor *b) {
    int32_t angle = 0;
    // Measures only, so the page can still be examined afterwards. The result is signed; callers
    // compare its absolute value.
    EXPECT_EQ(PX_DeskewBitmap(b, &angle, 0, DESKEW_MEASURE_ONLY), RES_SUCCESS);
    return angle;
}

std::vector<uint8_t> Bytes(const BitmapDescriptor &b) {
    // Copies whole rows, padding included, so a comparison also notices writes past the last pixel
    // of a row.
    return std::vector<uint8_t>(b.data, b.data + static_cast<size_t>(b.bytesPerLine) * b.height);
}

}  // namespace

TEST(Deskew, ReducedAndEnlargedSearchSizes) {
    struct Case {
        int w, h, rw, rh;
    };
    // In these cases the shorter side decides the divisor: 999 and 1000 leave the size alone, 2000
    // halves it and 2001 quarters it. Remainders are dropped, so 2001 / 4 is 500. The long side
    // has no say, as 1000 x 5000 stays whole.
    for (const Case c : {Case{1000, 5000, 1000, 5000}, Case{2001, 2001, 500, 500}, Case{2000, 2001, 1000, 1000},
                         Case{2480, 3508, 620, 877}, Case{1001, 999, 1001, 999}}) {
        int32_t w = 0, h = 0;
        DeskewReducedSize(c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.rw) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.rh) << c.w << " x " << c.h;
    }
    // Both sides grow by one factor until the width is at least 1024 and the height at least 690.
    // For 620 x 877 the width decides: 877 * 1024 / 620 = 1448. For 3000 x 400 the height does:
    // 690 / 400 = 1.725, and 3000 * 1.725 = 5175.
    for (const Case c : {Case{600, 600, 1024, 1024}, Case{500, 500, 1024, 1024}, Case{1000, 5000, 1024, 5120},
                         Case{620, 877, 1024, 1448}, Case{3000, 400, 5175, 690}}) {
        int32_t w = 0, h = 0;
        DeskewSearchSize(c.w, c.h, 256, 46, &w, &h);
        EXPECT_EQ(w, c.rw) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.rh) << c.w << " x " << c.h;
    }
}

TEST(Deskew, SliversAreNotStretchedForTheSearch) {
    struct Case {
        int w, h;
        bool tooLarge;
    };
    // 1 x 149 would be searched at 1024 x 152 576, 215 x 1 at 148 350 x 690; a long page
    // reduced to 625 x 10 000 is searched at 1024 x 16 384, little more than its own pixels.
    for (const Case c : {Case{1, 149, true}, Case{3, 540, true}, Case{215, 1, true}, Case{5000, 10, true},
                         Case{1, 10, false}, Case{64, 1000, false}, Case{625, 10000, false},
                         Case{1000, 5000, false}, Case{620, 877, false}}) {
        int32_t w = 0, h = 0;
        DeskewSearchSize(c.w, c.h, 256, 46, &w, &h);
        EXPECT_EQ(DeskewSearchCopyTooLarge(c.w, c.h, w, h), c.tooLarge) << c.w << " x " << c.h;
    }
}

TEST(Deskew, SliversAreAnsweredAsPagesWithoutLines) {
    // Every shift scores alike, so the peak is the first shift, -46: atan(-46 / 256) is
    // -10.18 degrees, negated for orientation 1.
    struct Case {
        int w, h, bitsPerPixel, orientation;
        int32_t angle;
    };
    const Case cases[] = {{1, 149, 8, 1, 1018}, {1, 215, 8, 4, -1018}, {1, 149, 1, 1, 1018},
                          {3, 540, 1, 4, -1018}, {215, 1, 8, 1, 1018}, {4000, 7, 24, 1, 1018}};
    for (const Case &c : cases) {
        for (const uint32_t flags : {DESKEW_MEASURE_ONLY, DESKEW_MEASURE_ONLY | DESKEW_ANALYSIS_SWITCH, 0u}) {
            Bitmap page = c.bitsPerPixel == 1 ? OneBitPage(c.w, c.h, 0.0) : GreyPage(c.w, c.h, 0.0);
            // The grey page made above is replaced by a 24-bit one without text; the orientation
            // is set afterwards, so it applies to whichever page is kept.
            if (c.bitsPerPixel == 24) page = MakeBitmap(c.w, c.h, 24, {});
            page->orientation = c.orientation;
            int32_t angle = 0;
            EXPECT_EQ(PX_DeskewBitmap(page.get(), &angle, 0, flags), RES_SUCCESS);
            EXPECT_EQ(angle, c.angle) << c.w << " x " << c.h << " flags " << flags;
            // Only success is asked of the extended call, since its search has other shifts and so
            // another first angle. With flags 0 the page has already been turned by the call
            // before, and the width must still be the original one.
            EXPECT_EQ(PX_DeskewBitmapExt(page.get(), &angle, 1000, 2, 0, flags), RES_SUCCESS);
            EXPECT_EQ(page->width, c.w);
        }
    }
}

// Several arguments are wrong at once in most of these calls, so the code returned shows which
// check comes first: null pointer, then structure size, then signed data, then the angles and
// flags. Callers may rely on that order, so moving a check changes behaviour.
TEST(Deskew, ChecksInTheirOrder) {
    int32_t angle = 0;
    Bitmap page = GreyPage(64, 64, 0.0);
    EXPECT_EQ(PX_DeskewBitmap(nullptr, &angle, 0, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_DeskewBitmapExt(nullptr, &angle, 1000, 10, 0, 0), RES_NULL_POINTER);
    page->size = PX_DESCRIPTOR_SIZE - 4;
    // The flags 0x22 are invalid too, as the cases further down show for 0x2 and 0x20, but the
    // structure size is reported.
    EXPECT_EQ(PX_DeskewBitmap(page.get(), &angle, 0, 0x22), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_DeskewBitmapExt(page.get(), &angle, 9999, 10, 0, 0), RES_INVALID_STRUCT_SIZE);
    page->size = PX_DESCRIPTOR_SIZE;
    page->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DeskewBitmap(page.get(), &angle, 0, 0x22), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_DeskewBitmapExt(page.get(), &angle, 9999, 10, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    page->flags &= ~BITMAP_FLAG_SIGNED;
    struct Case {
        uint32_t largest, step, flags;
        int32_t result;
    };
    // The largest angle may be at most 4500, and the step must lie between 1 and 899 and not
    // exceed the largest angle. The pairs 4500 with 899 and 4500 with 900 stand on either side of
    // the step's limit.
    const Case cases[] = {
        {1000, 10, 0x2, RES_INVALID_PARAMETER},  {1000, 10, 0x20, RES_INVALID_PARAMETER},
        {1000, 10, 0x11, RES_SUCCESS},           {4501, 10, 1, RES_INVALID_PARAMETER},
        {100, 101, 1, RES_INVALID_PARAMETER},    {4500, 0, 1, RES_INVALID_PARAMETER},
        {4500, 900, 1, RES_INVALID_PARAMETER},   {0, 0, 1, RES_INVALID_PARAMETER},
        {4500, 899, 1, RES_SUCCESS},             {1000, 1000, 0x10001, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PX_DeskewBitmapExt(page.get(), &angle, c.largest, c.step, 0, c.flags), c.result)
            << c.largest << " " << c.step << " " << c.flags;
    EXPECT_EQ(PX_DeskewBitmap(page.get(), &angle, 0, 0x2), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_DeskewBitmap(page.get(), &angle, 0, 0x20), RES_INVALID_PARAMETER);
    // The flag fields are read before the bitmap's pixels.
    Bitmap empty;
    empty->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_DeskewBitmap(empty.get(), &angle, 0, 0x20), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_DeskewBitmap(empty.get(), &angle, 0, 0), RES_FAILURE);
    // A high bit of -1 is rewritten before the signed check.
    Bitmap deep = MakeBitmap(8, 8, 16, {}, BITMAP_ORDER_GRAY);
    deep->highBit = -1;
    deep->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DeskewBitmap(deep.get(), &angle, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // The rewritten value stays in the descriptor although the call was refused; for 16 bits per
    // pixel it is 15.
    EXPECT_EQ(deep->highBit, 15);
}

TEST(Deskew, ExtColumnOffsetAndShiftFromItsAngles) {
    // Through a page of lines falling 11 rows over 58 columns: the Ext's band mask reads
    // them with W = 58, S = 11 (a largest angle of 10 degrees, steps of one degree).
    Bitmap page = GreyPage(1275, 1650, 10.74);
    int32_t angle = 0;
    ASSERT_EQ(PX_DeskewBitmapExt(page.get(), &angle, 1000, 10, 0, DESKEW_MEASURE_ONLY | DESKEW_ANALYSIS_SWITCH),
              RES_SUCCESS);
    // The arctangent is 10.738 degrees, and truncation gives 1073 where rounding would give 1074.
    // The sign is negative because the angle is the turn that straightens the page, not the slope
    // of its lines.
    EXPECT_EQ(angle, -static_cast<int32_t>(std::trunc(std::atan(11 / 58.0) * (180 / 3.1415926535) * 100)));
    // Beyond the largest shift the search stops at it.
    Bitmap steep = GreyPage(1275, 1650, 14.0);
    ASSERT_EQ(PX_DeskewBitmapExt(steep.get(), &angle, 1000, 10, 0, DESKEW_MEASURE_ONLY | DESKEW_ANALYSIS_SWITCH),
              RES_SUCCESS);
    // The largest shift is again 11 rows over 58 columns, so a slope of 14 degrees yields the same
    // 1073 and the call still succeeds.
    EXPECT_EQ(angle, -1073);
}

TEST(Deskew, TurnsSkewedPagesStraightOnEveryPath) {
    struct Path {
        bool extended;
        uint32_t flags;
    };
    for (const double degrees : {3.0, -4.5}) {
        // Two entry points, each with and without the analysis switch, make four search paths that
        // must agree on the same page.
        for (const Path p : {Path{false, 0}, Path{false, DESKEW_ANALYSIS_SWITCH}, Path{true, 0},
                             Path{true, DESKEW_ANALYSIS_SWITCH}}) {
            Bitmap page = GreyPage(1200, 1400, degrees, 3);
            int32_t angle = 0;
            const int32_t result = p.extended ? PX_DeskewBitmapExt(page.get(), &angle, 1000, 2, 255, p.flags)
                                              : PX_DeskewBitmap(page.get(), &angle, 255, p.flags);
            ASSERT_EQ(result, RES_SUCCESS);
            // The tolerance is 0.3 degrees around the known slope.
            EXPECT_NEAR(angle, -degrees * 100, 30) << degrees << " " << p.extended << " " << p.flags;
            // One row of shift over 256 columns is atan(1 / 256) = 0.22 degrees, or 22 when
            // truncated. The straightened page may therefore be one search step away from level,
            // but not two.
            EXPECT_LE(std::abs(Remaining(page.get())), 22) << degrees << " " << p.extended << " " << p.flags;
        }
    }
}

TEST(Deskew, OneBitPagesComeBackOneBitWithTheirPalette) {
    for (const uint32_t flags : {0u, DESKEW_ANALYSIS_SWITCH}) {
        Bitmap page = OneBitPage(1200, 1400, -3.0);
        int32_t angle = 0;
        ASSERT_EQ(PX_DeskewBitmap(page.get(), &angle, 0xFFFFFF, flags), RES_SUCCESS);
        EXPECT_NEAR(angle, 300, 30);
        EXPECT_EQ(page->bitsPerPixel, 1);
        ASSERT_NE(page->palette, nullptr);
        // The palette must still run from black to white. If its entries were exchanged while the
        // bits were kept, the page would come back as a negative.
        EXPECT_EQ(page->palette[0].red, 0);
        EXPECT_EQ(page->palette[1].red, 255);
        EXPECT_LE(std::abs(Remaining(page.get())), 22);
    }
}

TEST(Deskew, MeasureOnlyLeavesThePageAsItWas) {
    Bitmap grey = GreyPage(1000, 800, 2.0);
    Bitmap oneBit = OneBitPage(1000, 800, 2.0);
    for (BitmapDescriptor *b : {grey.get(), oneBit.get()}) {
        const std::vector<uint8_t> before = Bytes(*b);
        // Kept beside the bytes because equal contents would not reveal a buffer that was
        // replaced; callers may hold this pointer across a measurement.
        const uint8_t *data = b->data;
        // Automatic fill matters only when the page is turned, so combined with measuring it must
        // change neither the angle nor the page.
        for (const uint32_t flags : {DESKEW_MEASURE_ONLY, DESKEW_MEASURE_ONLY | DESKEW_AUTO_FILL,
                                     DESKEW_MEASURE_ONLY | DESKEW_ANALYSIS_SWITCH}) {
            int32_t angle = 0;
            ASSERT_EQ(PX_DeskewBitmap(b, &angle, 0, flags), RES_SUCCESS);
            EXPECT_NEAR(angle, -200, 30);
            ASSERT_EQ(PX_DeskewBitmapExt(b, &angle, 1000, 5, 0, flags), RES_SUCCESS);
            EXPECT_NEAR(angle, -200, 40);
            EXPECT_EQ(b->data, data);
            EXPECT_EQ(Bytes(*b), before) << b->bitsPerPixel << " bits, flags " << flags;
        }
        // A null angle pointer is accepted.
        EXPECT_EQ(PX_DeskewBitmap(b, nullptr, 0, DESKEW_MEASURE_ONLY), RES_SUCCESS);
    }
}

TEST(Deskew, NegligibleSkewIsLeftWhenAsked) {
    Bitmap page = GreyPage(1000, 800, 0.0);
    const std::vector<uint8_t> before = Bytes(*page);
    StatusRecorder recorder;
    // Starts at a value that cannot be mistaken for the answer, so the 0 below proves that the
    // angle is stored even when the page is left alone.
    int32_t angle = 99;
    ASSERT_EQ(PX_DeskewBitmap(page.get(), &angle, 0, DESKEW_SKIP_NEGLIGIBLE), RES_SUCCESS);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(Bytes(*page), before);
    // No progress at all is how the test tells a skipped turn from a turn by 0, since both leave
    // the same bytes.
    EXPECT_TRUE(recorder.percents.empty());
    // Without the flag a rotation by 0 is still made, with its progress.
    ASSERT_EQ(PX_DeskewBitmap(page.get(), &angle, 0, 0), RES_SUCCESS);
    EXPECT_EQ(Bytes(*page), before);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{34, 100}));
}

TEST(Deskew, AutomaticFillIsThePagesCommonestGreyWhateverItsRegion) {
    Bitmap page = GreyPage(1000, 900, 3.0);
    // The region must not narrow the count of greys: its single pixel would otherwise decide the
    // fill colour for the whole page.
    SetPictureRegion(*page, {"..", ".#"});  // a region of one pixel, at (1, 1)
    BitmapDescriptor &d = *page;
    int32_t angle = 0;
    ASSERT_EQ(PX_DeskewBitmap(page.get(), &angle, 0x000000, DESKEW_AUTO_FILL), RES_SUCCESS);
    EXPECT_NE(angle, 0);
    // The uncovered corners are paper white, not the caller's black.
    EXPECT_EQ(d.data[0], 255);
    // The last pixel's offset is worked out after the call from the descriptor's current height
    // and row length, as a turn may give the page a new buffer.
    EXPECT_EQ(d.data[static_cast<size_t>(d.height - 1) * d.bytesPerLine + d.width - 1], 255);
    // The caller's colour otherwise.
    Bitmap plain = GreyPage(1000, 900, 3.0);
    ASSERT_EQ(PX_DeskewBitmap(plain.get(), &angle, 0x000000, 0), RES_SUCCESS);
    EXPECT_EQ(plain->data[0], 0);
}

TEST(Deskew, ProgressAndAStopLeaveThePage) {
    {
        Bitmap page = GreyPage(1000, 900, 3.0);
        StatusRecorder recorder;
        ASSERT_EQ(PX_DeskewBitmap(page.get(), nullptr, 0, DESKEW_AUTO_FILL), RES_SUCCESS);
        ASSERT_FALSE(recorder.percents.empty());
        EXPECT_EQ(recorder.percents.front(), 34);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
    for (const bool oneBit : {false, true}) {
        Bitmap page = oneBit ? OneBitPage(1000, 900, 3.0) : GreyPage(1000, 900, 3.0);
        const std::vector<uint8_t> before = Bytes(*page);
        // Stops at the first report. By then the angle is known, but the caller's page must not
        // have been touched; for a one-bit page that also means no higher depth is left behind.
        StatusRecorder stopper(1, -77);
        int32_t angle = 0;
        EXPECT_EQ(PX_DeskewBitmap(page.get(), &angle, 0, 0), -77);
        EXPECT_NEAR(angle, -300, 30);  // stored before the turn
        EXPECT_EQ(Bytes(*page), before);
        EXPECT_EQ(page->bitsPerPixel, oneBit ? 1 : 8);
    }
}

TEST(Deskew, AllocationFailures) {
    // Each sweep makes the allocations of one path fail and requires the page to be unchanged
    // after a failure. A new path or buffer in the deskew code needs to hold to this as well:
    // finish the work aside and replace the page last. The angles 899 and 899 are valid, the step
    // being at its limit and equal to the largest angle.
    SweepAllocationFailures(
        "PX_DeskewBitmapExt", [](BitmapDescriptor *b) { return PX_DeskewBitmapExt(b, nullptr, 899, 899, 0, 0); },
        OnFailure::Unchanged);
    SweepAllocationFailures(
        "PX_DeskewBitmapExt on the page",
        [](BitmapDescriptor *b) { return PX_DeskewBitmapExt(b, nullptr, 899, 899, 0, DESKEW_ANALYSIS_SWITCH); },
        OnFailure::Unchanged);
    SweepAllocationFailures(
        "PX_DeskewBitmap", [](BitmapDescriptor *b) { return PX_DeskewBitmap(b, nullptr, 0, DESKEW_AUTO_FILL); },
        OnFailure::Unchanged);
    SweepAllocationFailures(
        "PX_DeskewBitmap band mask",
        [](BitmapDescriptor *b) { return PX_DeskewBitmap(b, nullptr, 0, DESKEW_ANALYSIS_SWITCH); },
        OnFailure::Unchanged);
}
