// Significant-bit ranges of deep grey descriptors at the ends of the integer range are
// refused as invalid, never computed with a wrapped bit count.
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;

TEST(DescriptorBitRange, ExtremeHighAndLowBitsAreRefused) {
    // As a 32-bit sum, high - low + 1 overflows for {0, INT_MAX} and {INT_MIN, 15}, and wraps to a
    // harmless-looking 0 for {INT_MIN, INT_MAX}. The other two do not overflow: one gives far more
    // than 16 bits, the other a negative count.
    const struct {
        int32_t low, high;
    } ranges[] = {{0, INT_MAX}, {1, INT_MAX}, {INT_MIN, 15}, {INT_MIN, INT_MAX}, {0, INT_MIN + 1}};
    const std::vector<uint32_t> samples{0, 1000, 30000, 65535, 12, 40000};
    for (const auto &r : ranges) {
        const std::string where = "low " + std::to_string(r.low) + ", high " + std::to_string(r.high);
        // Builds a new bitmap for every call, so no call sees what another left. The range is set
        // after the helper has made an ordinary 16-bit bitmap.
        auto grey = [&] {
            Bitmap b = MakeBitmap(3, 2, 16, samples, BITMAP_ORDER_GRAY);
            b->lowBit = r.low;
            b->highBit = r.high;
            return b;
        };
        {
            Bitmap b = grey();
            ColorLevelOptions options{};
            options.size = sizeof(options);
            EXPECT_EQ(PX_AutoColorLevelBitmap(b.get(), &options, 100, 100, AUTO_LEVEL_LUMINANCE),
                      RES_INVALID_PARAMETER) << where;
        }
        {
            Bitmap b = grey();
            BitmapStatistics statistics{};
            statistics.size = sizeof(statistics);
            EXPECT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &statistics, 0, 0, 65535), RES_INVALID_PARAMETER)
                << where;
        }
        {
            Bitmap b = grey();
            Bitmap mask = MakeBitmap(3, 2, 16, samples, BITMAP_ORDER_GRAY);
            // The mask keeps its ordinary range, leaving the first bitmap as the odd one. Any
            // answer but success is accepted here.
            EXPECT_NE(PX_DigitalSubtractBitmap(b.get(), mask.get(), DIGITAL_SUBTRACT_AUTO_LEVELS), RES_SUCCESS)
                << where;
        }
    }
}

}  // namespace
