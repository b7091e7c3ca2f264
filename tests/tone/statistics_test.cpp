// Statistics of a channel over a range of sample values.
#include "support/fixtures.h"
#include "support/tone_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace pxtest;

namespace {

// A record whose every field holds garbage, to see which fields are written.
BitmapStatistics Garbage() {
    // The size goes in after the fill, because memset would overwrite it; the other fields keep
    // the 0x5A pattern until the call under test writes them.
    BitmapStatistics s;
    std::memset(&s, 0x5A, sizeof(s));
    s.size = sizeof(BitmapStatistics);
    return s;
}

// Statistics computed straight from the values inside [low, high].
struct Expected {
    // The zero defaults are themselves the expected answer for a range that holds no values, since
    // Direct returns them unchanged in that case.
    uint32_t count = 0, lowest = 0, highest = 0, median = 0;
    double mean = 0, deviation = 0;
};

// Reference computation that sorts the values themselves instead of going through histogram bins,
// so it shares no method with a bin count. Both bounds are inclusive. For {0, 2000, 4095} over the
// full range, half of 3 is 1, so the median is the first sorted value, 0, and not the middle one.
Expected Direct(std::vector<uint32_t> values, uint32_t low, uint32_t high) {
    std::vector<uint32_t> in;
    for (uint32_t v : values)
        if (v >= low && v <= high) in.push_back(v);
    std::sort(in.begin(), in.end());
    Expected e;
    e.count = static_cast<uint32_t>(in.size());
    // Leaving here keeps front() and back() off an empty vector and avoids the divisions by zero
    // below.
    if (in.empty()) return e;
    e.lowest = in.front();
    e.highest = in.back();
    // The smallest value at which the running count reaches half (at least one sample).
    e.median = in[std::max<size_t>(in.size() / 2, 1) - 1];
    double sum = 0;
    for (uint32_t v : in) sum += v;
    e.mean = sum / in.size();
    // The mean is a double, so v - e.mean is computed in floating point and values below the mean
    // give negative differences instead of wrapping. The squares are divided by the full count,
    // not by the count less one.
    double squares = 0;
    for (uint32_t v : in) squares += (v - e.mean) * (v - e.mean);
    e.deviation = std::sqrt(squares / in.size());
    return e;
}

// The total is passed separately because it counts the pixels outside the range too, which Direct
// drops. With 2 of 3 pixels in range the percentage is about 66.67; a total of 0 must give 0 and
// not a division by zero.
void ExpectMatches(const BitmapStatistics &s, const Expected &e, uint32_t total) {
    EXPECT_EQ(s.count, e.count);
    EXPECT_EQ(s.total, total);
    EXPECT_EQ(s.lowest, e.lowest);
    EXPECT_EQ(s.highest, e.highest);
    EXPECT_EQ(s.median, e.median);
    EXPECT_NEAR(s.mean, e.mean, 1e-9);
    EXPECT_NEAR(s.deviation, e.deviation, 1e-9);
    EXPECT_NEAR(s.percent, total ? 100.0 * e.count / total : 0.0, 1e-9);
}

// Builds a single row whose samples are indices into a 256-entry grey palette; the tests expect
// index 100 to be reported as level 100.
Bitmap Grey8(const std::vector<uint32_t> &levels) {
    return MakeBitmap(static_cast<int>(levels.size()), 1, 8, levels, BITMAP_ORDER_BGR, GreyPalette(256));
}

}  // namespace

TEST(Statistics, FlatImage) {
    Bitmap b = Grey8(std::vector<uint32_t>(12, 100));
    BitmapStatistics s = Garbage();
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, CHANNEL_ALL, 0, 255), 1);
    EXPECT_EQ(s.count, 12u);
    EXPECT_EQ(s.total, 12u);
    EXPECT_EQ(double{s.percent}, 100.0);
    EXPECT_EQ(s.lowest, 100u);
    EXPECT_EQ(s.highest, 100u);
    EXPECT_EQ(s.median, 100u);
    EXPECT_EQ(double{s.mean}, 100.0);
    EXPECT_EQ(double{s.deviation}, 0.0);

    // Nothing inside the range: all zero but the two counts; the size stays.
    s = Garbage();
    // The range starts one above the only level present, so a lower bound that was off by one
    // would count all 12 pixels.
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, CHANNEL_ALL, 101, 255), 1);
    EXPECT_EQ(s.size, sizeof(BitmapStatistics));
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.total, 12u);
    // The OR is zero only if all three fields are zero, so one check covers them.
    EXPECT_EQ(s.lowest | s.highest | s.median, 0u);
    EXPECT_EQ(double{s.mean}, 0.0);
    EXPECT_EQ(double{s.deviation}, 0.0);
    EXPECT_EQ(double{s.percent}, 0.0);
}

// The mean is 50 / 4 = 12.5. Three values lie 2.5 below it and one 7.5 above, so the squares add
// up to 75 and the deviation is the root of 18.75, about 4.33. The running count reaches half, 2,
// at level 10.
TEST(Statistics, MeanMedianDeviation) {
    Bitmap b = Grey8({10, 10, 20, 10});
    BitmapStatistics s = Garbage();
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, CHANNEL_ALL, 0, 255), 1);
    EXPECT_EQ(double{s.mean}, 12.5);
    EXPECT_EQ(s.median, 10u);
    EXPECT_NEAR(s.deviation, std::sqrt((3 * 2.5 * 2.5 + 7.5 * 7.5) / 4), 1e-12);
}

TEST(Statistics, ChannelsAgainstDirectValues) {
    // Pseudo-random 24-bit pixels; each channel and range against the plain computation.
    std::vector<uint32_t> samples;
    // The fixed seed makes each run use the same pixels, and the unsigned arithmetic wraps modulo
    // 2^32 by definition. Bits 16 to 23 of each state become a sample.
    uint32_t seed = 12345;
    for (int i = 0; i < 3 * 97; ++i) {
        seed = seed * 1103515245u + 12345u;
        samples.push_back((seed >> 16) & 0xFF);
    }
    Bitmap b = MakeBitmap(97, 1, 24, samples);
    struct Case {
        ChannelSelector channel;
        uint32_t low, high;
    };
    // The blue case narrows the range to the single value 128, where low equals high; Direct copes
    // even if no pixel has it.
    for (const Case &c : {Case{CHANNEL_RED, 0, 255}, Case{CHANNEL_GREEN, 50, 200}, Case{CHANNEL_BLUE, 128, 128},
                          Case{CHANNEL_ALL, 30, 220}}) {
        std::vector<uint32_t> values;
        for (size_t p = 0; p < samples.size(); p += 3) {
            // Samples are stored blue first, so red is the third of each triple. CHANNEL_ALL is
            // compared with the QuickLuma of the three.
            const uint32_t blue = samples[p], green = samples[p + 1], red = samples[p + 2];
            values.push_back(c.channel == CHANNEL_RED ? red : c.channel == CHANNEL_GREEN ? green
                             : c.channel == CHANNEL_BLUE ? blue : QuickLuma(red, green, blue));
        }
        BitmapStatistics s = Garbage();
        ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, c.channel, c.low, c.high), 1);
        SCOPED_TRACE(c.channel);
        ExpectMatches(s, Direct(values, c.low, c.high), 97);
    }
}

// Half of a count of 1 rounds down to 0, which a running count meets before any sample is seen.
// The median must still be 77, so the target has to be at least one sample.
TEST(Statistics, SingleSampleIsItsOwnMedian) {
    Bitmap b = Grey8({3, 77, 200});
    BitmapStatistics s = Garbage();
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, CHANNEL_ALL, 50, 100), 1);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.median, 77u);
}

TEST(Statistics, RangePastTheHistogramEndsAtItsLastBin) {
    Bitmap b = Grey8({3, 77, 255});
    BitmapStatistics s = Garbage();
    // The upper bound acts as 255, so 77 and 255 are counted and 3 is not.
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, CHANNEL_ALL, 70, 100000), 1);
    ExpectMatches(s, Direct({3, 77, 255}, 70, 255), 3);
    // A range wholly past the last bin is not an error: it counts nothing, yet the total still
    // covers the 3 pixels.
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, CHANNEL_ALL, 300, 400), 1);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.total, 3u);

    Bitmap deep = MakeBitmap(2, 1, 12, {5, 4095}, BITMAP_ORDER_GRAY);
    // This is the largest 32-bit bound, where high + 1 would wrap to 0; the range has to end at
    // 4095 instead.
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(deep.get(), &s, CHANNEL_ALL, 0, 0xFFFFFFFF), 1);
    ExpectMatches(s, Direct({5, 4095}, 0, 4095), 2);
}

TEST(Statistics, DeepGrey) {
    // 12-bit: values in 0..4095.
    Bitmap twelve = MakeBitmap(3, 1, 12, {0, 2000, 4095}, BITMAP_ORDER_GRAY);
    BitmapStatistics s = Garbage();
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(twelve.get(), &s, CHANNEL_ALL, 0, 4095), 1);
    ExpectMatches(s, Direct({0, 2000, 4095}, 0, 4095), 3);

    // 16-bit with significant bits 4..15: bin n reads n x 16 + n / 256; the range is in
    // 16-bit units.
    Bitmap sixteen = MakeBitmap(3, 1, 16, {0xABC0, 0x0100, 0xFFF0}, BITMAP_ORDER_GRAY);
    sixteen->lowBit = 4;
    sixteen->highBit = 15;
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(sixteen.get(), &s, CHANNEL_ALL, 0x0100, 0xABCF), 1);
    // 0xABC0 is bin 2748, which reads 2748 x 16 + 10 = 0xABCA; 0x0100 is bin 16 and stays 0x0100.
    // 0xFFF0 lies above the range and shows only in the total of 3.
    ExpectMatches(s, Direct({0xABCA, 0x0100}, 0, 0xFFFF), 3);
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(sixteen.get(), &s, CHANNEL_ALL, 0, 65535), 1);
    EXPECT_EQ(s.highest, 0xFFFFu);
}

// Counted from the smallest value, -100 is 32668, exactly the lower bound, while 0x8000 is 0 and
// falls out. The integer fields are unsigned, so the casts bring back the sign.
TEST(Statistics, SignedDeepGreyIsReportedSigned) {
    Bitmap b = MakeBitmap(3, 1, 16, {0xFF9C, 100, 0x8000}, BITMAP_ORDER_GRAY);  // -100, 100, -32768
    b->flags |= BITMAP_FLAG_SIGNED;
    BitmapStatistics s = Garbage();
    // The range counts the smallest value as 0.
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, CHANNEL_ALL, 32768 - 100, 65535), 1);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(static_cast<int32_t>(s.lowest), -100);
    EXPECT_EQ(static_cast<int32_t>(s.highest), 100);
    EXPECT_EQ(static_cast<int32_t>(s.median), -100);
    EXPECT_EQ(double{s.mean}, 0.0);
    EXPECT_EQ(double{s.deviation}, 100.0);
}

TEST(Statistics, GreyTableInForce) {
    // A 12-bit bitmap shown through a table of 4096 grey entries: statistics of the
    // displayed bytes, scaled to 12 bits (n read as n x 16 + n / 16).
    Bitmap b = MakeBitmap(3, 1, 12, {160, 320, 330}, BITMAP_ORDER_GRAY);
    auto *lut = static_cast<PaletteEntry *>(AllocMemoryAlt(sizeof(PaletteEntry) * 4096));
    ASSERT_NE(lut, nullptr);
    // Sixteen neighbouring values share one grey byte: 320 and 330 both show 20, which reads 20 x
    // 16 + 1 = 321, while 160 shows 10 and reads 160 again.
    for (uint32_t i = 0; i < 4096; ++i) {
        const uint8_t v = static_cast<uint8_t>(i / 16);
        lut[i] = PaletteEntry{v, v, v, 0};
    }
    b->grayLUT = lut;
    b->grayLUTEntries = 4096;
    b->flags |= BITMAP_FLAG_LUT_PALETTE;
    BitmapStatistics s = Garbage();
    ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, CHANNEL_ALL, 0, 4095), 1);
    ExpectMatches(s, Direct({160, 320 + 1, 320 + 1}, 0, 4095), 3);
}

TEST(Statistics, Checks) {
    Bitmap b = Grey8({1, 2});
    BitmapStatistics s = Garbage();
    EXPECT_EQ(PX_GetBitmapStatisticsInfo(nullptr, &s, 0, 0, 255), RES_NULL_POINTER);
    for (uint32_t size : {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1}) {
        BitmapDescriptor wrong = *b;
        wrong.size = size;
        // The missing record goes unnoticed here, which shows that the descriptor size is checked
        // first.
        EXPECT_EQ(PX_GetBitmapStatisticsInfo(&wrong, nullptr, 0, 0, 255), RES_INVALID_STRUCT_SIZE);
    }
    EXPECT_EQ(PX_GetBitmapStatisticsInfo(b.get(), nullptr, 0, 0, 255), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, 0, 10, 9), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, 4, 0, 255), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, -1, 0, 255), RES_INVALID_PARAMETER);

    // The high bit is rewritten even when a later check fails.
    Bitmap deep = MakeBitmap(1, 1, 16, {1}, BITMAP_ORDER_GRAY);
    deep->highBit = -1;
    EXPECT_EQ(PX_GetBitmapStatisticsInfo(deep.get(), nullptr, 0, 0, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(deep->highBit, 15);

    // The histogram's own progress; a stop comes back and the record is not written.
    s = Garbage();
    {
        // The block ends this recorder's life before the next one is created, so the two never
        // overlap.
        StatusRecorder rec;
        ASSERT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &s, 0, 0, 255), 1);
        EXPECT_EQ(rec.percents.front(), 0);
        EXPECT_EQ(rec.percents.back(), 100);
    }
    BitmapStatistics untouched = Garbage();
    // The first progress call answers 9, and that answer becomes the function's result.
    StatusRecorder stop(1, 9);
    EXPECT_EQ(PX_GetBitmapStatisticsInfo(b.get(), &untouched, 0, 0, 255), 9);
    const BitmapStatistics garbage = Garbage();
    EXPECT_EQ(std::memcmp(&untouched, &garbage, sizeof(garbage)), 0);
}
