// VOI tables: linear windows, caller tables and reading a window back.
#include "platform/core/allocation_failure.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace pxtest;

namespace {

// One sample at each end of the 12-bit range, which is enough because these tests look at the
// table and not at converted pixels.
Bitmap Grey12() { return MakeBitmap(2, 1, 12, {0, 4095}, BITMAP_ORDER_GRAY); }

// Reduces the bitmap's table to one level per entry and reports an entry whose channels differ.
// The index is the raw field value, so negative values of a signed field are found in the upper
// half. Without a table the result is empty.
std::vector<int> Levels(const BitmapDescriptor &b) {
    std::vector<int> levels;
    for (uint32_t i = 0; i < b.grayLUTEntries; ++i) {
        EXPECT_EQ(b.grayLUT[i].red, b.grayLUT[i].blue);
        EXPECT_EQ(b.grayLUT[i].red, b.grayLUT[i].green);
        levels.push_back(b.grayLUT[i].red);
    }
    return levels;
}

// The second argument is the field value that entry 0 of the table belongs to; with 1000, entry
// 512 serves the value 1512.
ModalityLUTDescriptor Lut(uint32_t entries, int32_t first) {
    return ModalityLUTDescriptor{sizeof(ModalityLUTDescriptor), entries, first, 16};
}

}  // namespace

TEST(VOI, CheckOrder) {
    Bitmap b = Grey12();
    BitmapDescriptor wrongSize = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 8;
    const std::vector<uint16_t> table = {0, 100};
    ModalityLUTDescriptor lut = Lut(2, 0);
    EXPECT_EQ(PX_ApplyLinearVOILUT(nullptr, 0, 1, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_ApplyLinearVOILUT(&wrongSize, 0, 1, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ApplyVOILUT(nullptr, table.data(), &lut, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_ApplyVOILUT(b.get(), nullptr, &lut, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_ApplyVOILUT(b.get(), table.data(), nullptr, 0), RES_NULL_POINTER);
    ModalityLUTDescriptor empty = Lut(0, 0);
    EXPECT_EQ(PX_ApplyVOILUT(b.get(), table.data(), &empty, 0), RES_INVALID_PARAMETER);
    // The first and last entries are equal, so there is no span to scale the levels by, whatever
    // lies between them.
    const std::vector<uint16_t> flat = {7, 3, 7};
    ModalityLUTDescriptor three = Lut(3, 0);
    EXPECT_EQ(PX_ApplyVOILUT(b.get(), flat.data(), &three, 0), RES_INVALID_PARAMETER);
    // A field reaching past the sample would make a table of 2^32 entries or more.
    b->lowBit = 0;
    b->highBit = 31;
    EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), 0, 1, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ApplyVOILUT(b.get(), table.data(), &lut, 0), RES_INVALID_PARAMETER);
    b->lowBit = 5;
    b->highBit = 4;
    EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), 0, 1, 0), RES_INVALID_PARAMETER);
    b->lowBit = 0;
    b->highBit = 11;
    // The field is valid again at this point, so the reversed value range is what the next call
    // refuses.
    b->minValue = 10;
    b->maxValue = 5;
    EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), 0, 1, 0), RES_INVALID_PARAMETER);
    Bitmap colour = MakeBitmap(2, 1, 24, {});
    EXPECT_EQ(PX_ApplyLinearVOILUT(colour.get(), 0, 1, 0), RES_INVALID_PARAMETER);
    // After all these refusals no table may have been left behind. The last check of this test
    // also depends on that.
    EXPECT_EQ(b->grayLUT, nullptr);

    double centre = 1, width = 1;
    EXPECT_EQ(PX_GetLinearVOILUT(nullptr, &centre, &width, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_GetLinearVOILUT(&wrongSize, &centre, &width, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GetLinearVOILUT(b.get(), nullptr, &width, 0), RES_INVALID_PARAMETER);
    // All arguments are valid here, but the bitmap has no table to read a window from, which has a
    // result code of its own.
    EXPECT_EQ(PX_GetLinearVOILUT(b.get(), &centre, &width, 0), RES_NEEDS_COLOR);
}

TEST(VOI, LinearWindows) {
    {
        // Centre 2048, width 1024 on 0..11: 0 below 1536, 255 from 2560, a ramp between.
        Bitmap b = Grey12();
        EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), 2048.0, 1024.0, VOI_UPDATE_RANGE), 1);
        const std::vector<int> levels = Levels(*b);
        ASSERT_EQ(levels.size(), 4096u);
        EXPECT_EQ(levels[0], 0);
        EXPECT_EQ(levels[1535], 0);
        EXPECT_EQ(levels[1536], 0);
        // Levels are cut, not rounded: (2048 - 1536) * 255 / 1024 is 127.5 and becomes 127.
        EXPECT_EQ(levels[2048], 127);
        EXPECT_EQ(levels[2559], 1023 * 255 / 1024);
        EXPECT_EQ(levels[2560], 255);
        EXPECT_EQ(levels[4095], 255);
        // VOI_UPDATE_RANGE stores the ends of the window, 2048 - 512 and 2048 + 512, as the
        // bitmap's value range.
        EXPECT_EQ(b->minValue, 1536);
        EXPECT_EQ(b->maxValue, 2560);
        EXPECT_EQ(b->displayLowBit, 0);
        EXPECT_EQ(b->displayHighBit, 11);
        // The window lives in the table alone; the samples must stay as they were.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 4095}));

        double centre = 0, width = 0;
        EXPECT_EQ(PX_GetLinearVOILUT(b.get(), &centre, &width, 0), 1);
        EXPECT_GT(width, 0.0);
    }
    {
        // Width 0 falls back to -2^13 .. 2^13 - 1; inverted levels run the other way.
        Bitmap b = Grey12();
        EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), 100.0, 0.0, 0), 1);
        std::vector<int> levels = Levels(*b);
        // The centre of 100 plays no part once the width is 0. Value 0 lies 8192 steps into a span
        // of 16383, which gives level 127; 4095 gives 191.
        EXPECT_EQ(levels[0], 8192 * 255 / 16383);
        EXPECT_EQ(levels[4095], (4095 + 8192) * 255 / 16383);
        EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), 2048.0, 1024.0, VOI_INVERT), 1);
        levels = Levels(*b);
        EXPECT_EQ(levels[0], 255);
        EXPECT_EQ(levels[4095], 0);
    }
    {
        // An 8-bit field gets the plain ramp; signed fields index by two's complement bits.
        Bitmap b = Grey12();
        // The window passed below, 10 with width 4, would put nearly all levels at 0 or 255. The
        // expected ramp shows that it is not used for a field of this width.
        b->lowBit = 4;
        b->highBit = 11;
        EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), 10.0, 4.0, 0), 1);
        const std::vector<int> levels = Levels(*b);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(levels[i], i);
        Bitmap s = Grey12();
        s->flags |= BITMAP_FLAG_SIGNED;
        EXPECT_EQ(PX_ApplyLinearVOILUT(s.get(), 0.0, 200.0, 0), 1);
        const std::vector<int> signedLevels = Levels(*s);
        // The window runs from -100 to 100. Index 3895 is 3895 - 4096 = -201, below the window;
        // index 0 is halfway, 100 * 255 / 200 cut to 127; index 200 is above it.
        EXPECT_EQ(signedLevels[4095 - 200], 0);  // -201
        EXPECT_EQ(signedLevels[0], 127);         // 0, the centre
        EXPECT_EQ(signedLevels[200], 255);
    }
    {
        // Huge or non-finite windows do not reach undefined conversions.
        Bitmap b = Grey12();
        // C++ leaves converting a double to an integer undefined when the value does not fit or is
        // not a number, so such window ends must be dealt with before the conversion. Success is
        // all that is asked for here.
        EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), 1e300, 1e300, 0), 1);
        EXPECT_EQ(PX_ApplyLinearVOILUT(b.get(), std::numeric_limits<double>::quiet_NaN(), 5.0, 0), 1);
    }
}

TEST(VOI, CallerTables) {
    std::vector<uint16_t> table(1024);
    for (int i = 0; i < 1024; ++i) table[i] = static_cast<uint16_t>(i * 4);
    // The 1024 entries serve the values 1000 to 2023. Values below take the level of the first
    // entry and values above that of the last.
    ModalityLUTDescriptor lut = Lut(1024, 1000);
    Bitmap b = Grey12();
    EXPECT_EQ(PX_ApplyVOILUT(b.get(), table.data(), &lut, VOI_UPDATE_RANGE), 1);
    std::vector<int> levels = Levels(*b);
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[1000], 0);
    // Entry 512 holds 2048 and the table spans 0 to 4092, so the level is 2048 * 255 / 4092, cut
    // to 127.
    EXPECT_EQ(levels[1512], 512 * 4 * 255 / 4092);
    EXPECT_EQ(levels[2023], 255);
    EXPECT_EQ(levels[4095], 255);
    // With a caller's table the range is taken from its first and last entries, 0 and 4092, not
    // from the values 1000 to 2023 that it serves.
    EXPECT_EQ(b->minValue, 0);
    EXPECT_EQ(b->maxValue, 4092);
    EXPECT_EQ(PX_ApplyVOILUT(b.get(), table.data(), &lut, VOI_INVERT), 1);
    levels = Levels(*b);
    EXPECT_EQ(levels[0], 255);
    EXPECT_EQ(levels[4095], 0);

    // Ends that are not 0, inner entries beyond the ends: held at 0 and 255.
    const std::vector<uint16_t> odd = {1000, 5000, 500, 2000};
    ModalityLUTDescriptor four = Lut(4, 0);
    EXPECT_EQ(PX_ApplyVOILUT(b.get(), odd.data(), &four, 0), 1);
    levels = Levels(*b);
    // Levels scale from the first entry to the last, 1000 to 2000: 5000 would give 1020 and is
    // held at 255, 500 would fall below zero and is held at 0.
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[1], 255);
    EXPECT_EQ(levels[2], 0);
    EXPECT_EQ(levels[3], 255);
}

TEST(VOI, FailedInstallChangesNothing) {
    Bitmap b = Grey12();
    // Recognisable values that a successful call would overwrite, so a partial update before a
    // failed allocation shows up.
    b->minValue = 1;
    b->maxValue = 2;
    b->displayLowBit = 7;
    // Allows one more allocation each time round, so that every allocation the call makes fails
    // once. The bound ends the loop if the call keeps on being refused.
    for (int64_t allowed = 0; allowed < 4; ++allowed) {
        SetKernelAllocationFailure(allowed);
        const int32_t result = PX_ApplyLinearVOILUT(b.get(), 2048.0, 1024.0, VOI_UPDATE_RANGE);
        // Lifts the limit and reads the previous counter in one step; a negative value means that
        // an allocation was refused. It must happen before the checks, which should run without a
        // limit.
        const bool refused = SetKernelAllocationFailure(-1) < 0;
        if (!refused) {
            EXPECT_EQ(result, 1);
            break;
        }
        EXPECT_EQ(result, RES_NO_MEMORY);
        EXPECT_EQ(b->minValue, 1);
        EXPECT_EQ(b->maxValue, 2);
        EXPECT_EQ(b->displayLowBit, 7);
        EXPECT_EQ(b->grayLUT, nullptr);
    }
}

TEST(VOI, ReadingWindowsBack) {
    Bitmap b = Grey12();
    std::vector<PaletteEntry> t(4096);
    // Puts a table into the bitmap directly, so that reading back is tested apart from the
    // functions that build windows. It takes at most 4096 levels, the size of the scratch table t.
    auto install = [&](const std::vector<int> &levels) {
        for (size_t i = 0; i < levels.size(); ++i) {
            const uint8_t g = static_cast<uint8_t>(levels[i]);
            t[i] = PaletteEntry{g, g, g, 0};
        }
        // The bitmap owns its table, so the old one goes back to the kernel's allocator and the
        // new one comes from it.
        FreeMemoryAlt(b->grayLUT);
        b->grayLUT = static_cast<PaletteEntry *>(AllocMemoryAlt(levels.size() * sizeof(PaletteEntry)));
        // The scratch table keeps entries from earlier, longer calls; copying just the current
        // number keeps them out.
        std::copy(t.begin(), t.begin() + static_cast<long>(levels.size()), b->grayLUT);
        b->grayLUTEntries = static_cast<uint32_t>(levels.size());
        b->flags |= BITMAP_FLAG_LUT_PALETTE;
    };
    double centre = -1, width = -1;
    // 0 up to 1535, one level up every four entries, 255 from 2560 on.
    std::vector<int> ramp(4096);
    // (i - 1536) / 4 is still 0 up to 1539, becomes 254 at 2552 and 255 at 2556. The expected
    // width and centre are built from these step positions: width 1018 + 3 = 1021, centre 1535 +
    // 510.5 = 2045.5.
    for (int i = 0; i < 4096; ++i) ramp[i] = i < 1536 ? 0 : (i >= 2560 ? 255 : (i - 1536) / 4);
    install(ramp);
    EXPECT_EQ(PX_GetLinearVOILUT(b.get(), &centre, &width, 0), 1);
    EXPECT_DOUBLE_EQ(width, 2556.0 - 1539.0 + 1.0 + (2556.0 - 2552.0 - 1.0));
    EXPECT_DOUBLE_EQ(centre, (1539.0 - 2556.0 + 2552.0) + width * 0.5);

    // Steps of 1, then 2, then 3: not linear.
    std::vector<int> jumps = {0, 0, 1, 2, 4, 7, 7};
    install(jumps);
    // A table that is not a window gives 0, which is neither success nor one of the error codes,
    // and both outputs are cleared from the values of the ramp before.
    EXPECT_EQ(PX_GetLinearVOILUT(b.get(), &centre, &width, 0), 0);
    EXPECT_EQ(centre, 0.0);
    EXPECT_EQ(width, 0.0);
    // One entry, or a flat table: not a window.
    install({9});
    EXPECT_EQ(PX_GetLinearVOILUT(b.get(), &centre, &width, 0), 0);
    install({9, 9, 9});
    EXPECT_EQ(PX_GetLinearVOILUT(b.get(), &centre, &width, 0), 0);
}
