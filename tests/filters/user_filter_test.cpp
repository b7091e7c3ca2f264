/*
 * Runs PX_UserFilterBitmap on small bitmaps and compares its answers, samples and progress with
 * worked numbers or with ReferenceUserFilter. Filter and Weights describe a kernel as a
 * UserFilterCase, and UserRecord lays that case out in memory as the record the filter reads. The
 * same case goes to the reference, so both sides work from one description. The filter overwrites
 * its bitmap, so the input samples are kept in a separate vector for the reference. Where progress
 * matters, a StatusRecorder has to be alive during the call, since it both collects the
 * percentages and supplies the callback's answer.
 */
#include "filters/filters.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// The kernel record as raw 32-bit words: eight header words, then the weights. A vector holds it
// because the number of weights changes from kernel to kernel.
struct UserRecord {
    std::vector<int32_t> words;
    // The size word can be set apart from the real layout, which lets a test present a record with
    // a wrong size and otherwise valid fields.
    explicit UserRecord(const UserFilterCase &f, uint32_t size = USER_FILTER_KERNEL_SIZE) {
        words = {(int32_t)size, f.kw, f.kh, f.cx, f.cy, (int32_t)f.divisor, f.offset, f.type};
        words.insert(words.end(), f.matrix.begin(), f.matrix.end());
        // A case without weights still gets one zero word, so the record is never shorter than
        // nine words.
        if (f.matrix.empty()) words.push_back(0);
    }
    // The pointer leads into the vector's storage: it is good while the record lives and words is
    // not resized. A test that grows words has to do so before calling get().
    const UserFilterKernel *get() const { return reinterpret_cast<const UserFilterKernel *>(words.data()); }
};

// The arguments follow the order of the record's words after the size, so the case tables below
// read like the record itself.
UserFilterCase Filter(int kw, int kh, int cx, int cy, uint32_t divisor, int32_t offset, int type,
                      std::vector<int32_t> matrix) {
    UserFilterCase f;
    f.kw = kw, f.kh = kh, f.cx = cx, f.cy = cy, f.divisor = divisor, f.offset = offset, f.type = type;
    f.matrix = std::move(matrix);
    return f;
}

// Repeatable weights between shift and shift + spread - 1. Weights(9, 3, 0) gives 0, 2, 1 three
// times over, with sum 9. With spread 5 the term i * 5 drops out and each weight is 3 + shift, so
// Weights(8, 5, -1) is a kernel of eight 2s.
std::vector<int32_t> Weights(size_t count, int spread, int shift) {
    std::vector<int32_t> w(count);
    for (size_t i = 0; i < count; ++i) w[i] = (int32_t)((i * 5 + 3) % spread) + shift;
    return w;
}

}  // namespace

// Most calls here carry more than one error, and the code that comes back shows which check runs
// first. A change in the order of the checks therefore shows up as a different answer.
TEST(UserFilter, ChecksInOrder) {
    Bitmap bitmap = MakeBitmap(4, 4, 8, {});
    UserRecord good(Filter(3, 3, 1, 1, 1, 0, 0, std::vector<int32_t>(9, 0)));
    UserRecord size32(Filter(3, 3, 1, 1, 1, 0, 0, std::vector<int32_t>(9, 0)), 32);
    BitmapDescriptor unallocated{};
    ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 4, 4, 8), 1);

    // The record has a bad size too, yet the missing bitmap decides the answer.
    EXPECT_EQ(PX_UserFilterBitmap(nullptr, size32.get()), RES_FAILURE);
    bitmap->size = PX_DESCRIPTOR_SIZE + 1;
    // With no record at all, a wrong descriptor size and then signed data are still reported ahead
    // of the null record. Each defect is undone before the next call so that it can't mask the
    // later ones.
    EXPECT_EQ(PX_UserFilterBitmap(bitmap.get(), nullptr), RES_INVALID_STRUCT_SIZE);
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_UserFilterBitmap(bitmap.get(), nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_UserFilterBitmap(bitmap.get(), nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_UserFilterBitmap(bitmap.get(), size32.get()), RES_INVALID_STRUCT_SIZE);

    // Zero height or width, a centre equal to the height or width, divisor 0 and type 3. A centre
    // of 3 is refused for size 3, whereas the negative centres in the tests below are accepted.
    const UserFilterCase invalid[] = {
        Filter(3, 0, 0, 0, 1, 0, 0, {}),  Filter(0, 3, 0, 0, 1, 0, 0, {}),
        Filter(3, 3, 1, 3, 1, 0, 0, {}),  Filter(3, 3, 3, 1, 1, 0, 0, {}),
        Filter(3, 3, 1, 1, 0, 0, 0, {}),  Filter(3, 3, 1, 1, 1, 0, 3, {}),
    };
    for (const UserFilterCase &f : invalid) {
        UserRecord record(f);
        // The cases carry no weights, so the record is padded to the nine cells a 3 x 3 kernel
        // announces. Should a check let one through, the filter would still read inside the
        // vector.
        record.words.resize(8 + 9, 0);
        EXPECT_EQ(PX_UserFilterBitmap(bitmap.get(), record.get()), RES_INVALID_PARAMETER)
            << f.kw << "x" << f.kh << " centre " << f.cx << "," << f.cy << " divisor " << f.divisor << " type " << f.type;
    }
    // This bitmap was initialised but given no pixels. The record is valid here, so the failure
    // can come from nothing but the bitmap.
    EXPECT_EQ(PX_UserFilterBitmap(&unallocated, good.get()), RES_FAILURE);
}

TEST(UserFilter, SmallWindowsWithKnownResults) {
    // A 1 x 1 identity leaves the image alone.
    const std::vector<uint32_t> samples = NoiseSamples(20, 256, 2);
    Bitmap same = MakeBitmap(5, 4, 8, samples);
    UserRecord identity(Filter(1, 1, 0, 0, 1, 0, 0, {1}));
    ASSERT_EQ(PX_UserFilterBitmap(same.get(), identity.get()), 1);
    EXPECT_EQ(ReadSamples(*same), samples);

    // 3 x 1 anchored at its left cell averages a pixel with its two right neighbours; the
    // last pixel repeats at the right edge. Centre x -1 shifts the window one further.
    Bitmap right = MakeBitmap(4, 1, 8, {3, 6, 9, 30});
    // Worked through: (3 + 6 + 9) / 3 = 6, (6 + 9 + 30) / 3 = 15, (9 + 30 + 30) / 3 = 23, and the
    // last pixel sees 30 three times.
    UserRecord mean3(Filter(3, 1, 0, 0, 3, 0, 0, {1, 1, 1}));
    ASSERT_EQ(PX_UserFilterBitmap(right.get(), mean3.get()), 1);
    EXPECT_EQ(ReadSamples(*right), (std::vector<uint32_t>{6, 15, 23, 30}));
    Bitmap further = MakeBitmap(4, 1, 8, {3, 6, 9, 30});
    // The first pixel now averages 6, 9 and 30, so the results above move one place to the left
    // and 30 fills the end.
    UserRecord shifted(Filter(3, 1, -1, 0, 3, 0, 0, {1, 1, 1}));
    ASSERT_EQ(PX_UserFilterBitmap(further.get(), shifted.get()), 1);
    EXPECT_EQ(ReadSamples(*further), (std::vector<uint32_t>{15, 23, 30, 30}));
}

TEST(UserFilter, OffsetAndTruncationBySampleDepth) {
    // -7 / 2 + 100: 97 on 8-bit data (integer division), 96 on 16-bit (96.5 truncated);
    // the 16-bit offset is not scaled.
    UserRecord negate(Filter(1, 1, 0, 0, 2, 100, 0, {-7}));
    Bitmap grey = MakeBitmap(1, 1, 8, {1});
    Bitmap deep = MakeBitmap(1, 1, 16, {1}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_UserFilterBitmap(grey.get(), negate.get()), 1);
    ASSERT_EQ(PX_UserFilterBitmap(deep.get(), negate.get()), 1);
    EXPECT_EQ(ReadSamples(*grey), std::vector<uint32_t>{97});
    EXPECT_EQ(ReadSamples(*deep), std::vector<uint32_t>{96});

    UserRecord plus(Filter(1, 1, 0, 0, 1, 100, 0, {1}));
    // 5000 / 1 + 100 = 5100: the offset is added in units of the 16-bit sample.
    Bitmap deepPlus = MakeBitmap(1, 1, 16, {5000}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_UserFilterBitmap(deepPlus.get(), plus.get()), 1);
    EXPECT_EQ(ReadSamples(*deepPlus), std::vector<uint32_t>{5100});
}

TEST(UserFilter, WeightedMaximumAndMinimumStopEarly) {
    // All weights 200, divisor 200: the first product (128 x 200 = 25600) passes the
    // limit 25500 and ends the scan, so the later 255s do not count.
    UserRecord max(Filter(3, 1, 0, 0, 200, 0, USER_FILTER_MAX, {200, 200, 200}));
    Bitmap first = MakeBitmap(3, 1, 8, {128, 255, 255});
    ASSERT_EQ(PX_UserFilterBitmap(first.get(), max.get()), 1);
    // 25600 / 200 = 128. Scanning on would have found 255. The other two pixels start on a 255
    // themselves and say nothing about the early stop, so they are not compared.
    EXPECT_EQ(ReadSamples(*first)[0], 128u);

    // Negative weights: the minimum stops at the first product below 1.
    UserRecord min(Filter(3, 1, 0, 0, 1, 100, USER_FILTER_MIN, {-1, -2, -3}));
    Bitmap negative = MakeBitmap(3, 1, 8, {10, 20, 30});
    ASSERT_EQ(PX_UserFilterBitmap(negative.get(), min.get()), 1);
    // 10 x -1 = -10 ends the scan, and -10 + 100 = 90. The true minimum, 30 x -3 = -90, would have
    // given 10.
    EXPECT_EQ(ReadSamples(*negative)[0], 90u);

    // Positive weights on black: every product is 0, the result is the offset.
    UserRecord min0(Filter(2, 2, 0, 0, 1, 42, USER_FILTER_MIN, {1, 2, 3, 4}));
    Bitmap black = MakeBitmap(3, 3, 8, std::vector<uint32_t>(9, 0));
    ASSERT_EQ(PX_UserFilterBitmap(black.get(), min0.get()), 1);
    EXPECT_EQ(ReadSamples(*black), std::vector<uint32_t>(9, 42));
}

// Each case filters a whole 4 x 5 image, small enough that many windows reach past an edge, and so
// tests the edge handling along with the sums.
TEST(UserFilter, MatchesBruteForceWindow) {
    struct Case {
        int bpp, order, channels;
        UserFilterCase filter;
    };
    const Case cases[] = {
        {8, 1, 1, Filter(3, 3, 1, 1, 9, 0, 0, Weights(9, 3, 0))},
        {8, 1, 1, Filter(5, 2, 4, 0, 4, -3, 0, Weights(10, 7, -3))},
        {8, 1, 1, Filter(9, 1, 4, 0, 9, 0, 0, Weights(9, 2, 1))},   // wider than the image
        {8, 1, 1, Filter(2, 4, -2, 3, 2, 5, 0, Weights(8, 5, -1))},
        {24, 1, 3, Filter(3, 2, 2, 1, 5, 1, 0, Weights(6, 4, 0))},
        {8, 1, 1, Filter(3, 3, 0, 2, 3, 0, USER_FILTER_MAX, Weights(9, 4, 0))},
        {24, 1, 3, Filter(4, 3, 1, 1, 2, 7, USER_FILTER_MIN, Weights(12, 5, 1))},
        {16, 2, 1, Filter(3, 3, 1, 1, 7, 11, 0, Weights(9, 5, -2))},
        {48, 1, 3, Filter(2, 3, 0, 1, 3, 0, 0, Weights(6, 4, 0))},
        {16, 2, 1, Filter(3, 2, 1, 0, 3, 0, USER_FILTER_MAX, Weights(6, 3, 0))},
        {48, 1, 3, Filter(3, 3, 2, 2, 1, 0, USER_FILTER_MIN, Weights(9, 3, 1))},
    };
    const int w = 4, h = 5;
    for (const Case &c : cases) {
        const UserFilterCase &f = c.filter;
        SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " " << f.kw << "x" << f.kh << " type " << f.type);
        // Picks both the range of the noise and the arithmetic of the reference, since 16-bit
        // samples are not divided the way 8-bit ones are.
        const bool deep = c.bpp == 16 || c.bpp == 48;
        const std::vector<uint32_t> samples = NoiseSamples((size_t)w * h * c.channels, deep ? 65536 : 256, f.kw * 3 + f.kh);
        Bitmap bitmap = MakeBitmap(w, h, c.bpp, samples, c.order);
        UserRecord record(f);
        ASSERT_EQ(PX_UserFilterBitmap(bitmap.get(), record.get()), 1);
        EXPECT_EQ(ReadSamples(*bitmap), ReferenceUserFilter({w, h, c.channels, samples}, f, deep, 0, 0, w, h));
    }
}

TEST(UserFilter, RegionBoundsTheWorkAndTheProgress) {
    const int w = 7, h = 9;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 12);
    Bitmap bitmap = MakeBitmap(w, h, 8, samples);
    // Right and bottom are exclusive: rows 3 to 6, four of the nine. Progress thus moves by 25 a
    // row, where counting the full height would give steps of about 11.
    const RECT rect{1, 3, 5, 7};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &rect, REGION_MODE_SET), 1);
    const UserFilterCase f = Filter(3, 3, 1, 1, 9, 0, 0, std::vector<int32_t>(9, 1));
    UserRecord record(f);
    // Created after the region is set, so that it records the filter call alone.
    StatusRecorder recorder;
    ASSERT_EQ(PX_UserFilterBitmap(bitmap.get(), record.get()), 1);
    EXPECT_EQ(ReadSamples(*bitmap), ReferenceUserFilter({w, h, 1, samples}, f, false, 1, 3, 5, 7));
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
}

TEST(UserFilter, WorksOnTheDisplayedImageAndRestoresTheOrientation) {
    const int w = 5, h = 4;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 13);
    // The weights are lopsided in both directions. A kernel laid over the stored rows of a turned
    // bitmap would therefore not match the result for the upright image.
    const UserFilterCase f = Filter(3, 2, 0, 1, 2, 0, 0, {1, 0, 2, -1, 0, 1});
    const std::vector<uint32_t> expected = ReferenceUserFilter({w, h, 1, samples}, f, false, 0, 0, w, h);
    UserRecord record(f);
    for (int orientation : {2, 3, 6, 8}) {
        Bitmap bitmap = MakeBitmap(w, h, 8, samples);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, orientation, 0), 1);
        ASSERT_EQ(PX_UserFilterBitmap(bitmap.get(), record.get()), 1);
        // The filter has to leave the bitmap in the orientation it came in. Turning it back to 1
        // afterwards makes it comparable with the single expected image.
        EXPECT_EQ(bitmap->orientation, orientation);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
        EXPECT_EQ(ReadSamples(*bitmap), expected) << "orientation " << orientation;
    }
}

TEST(UserFilter, StatusCallbackStops) {
    const std::vector<uint32_t> samples(4 * 6, 10);
    Bitmap bitmap = MakeBitmap(4, 6, 8, samples);
    UserRecord record(Filter(1, 1, 0, 0, 1, 5, 0, {1}));
    // The first report is the 0 at the start, and the second, after row one, is answered with 0.
    StatusRecorder recorder(2, 0);  // stops after the first row
    EXPECT_EQ(PX_UserFilterBitmap(bitmap.get(), record.get()), 0);
    std::vector<uint32_t> expected = samples;
    // The finished row keeps its new value, 10 + 5 = 15, and the other five rows stay at 10: a
    // stop does not roll anything back.
    std::fill(expected.begin(), expected.begin() + 4, 15);
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

TEST(UserFilter, BoxKernelsThroughRunningSumsMatchTheCellByCellSum) {
    // Kernels of one weight run through running sums: 16-bit window sums (9 x 9 on 8-bit),
    // 32-bit ones (17 x 16), large, negative and zero weights, offsets, anchors outside
    // the window, windows past the bitmap, regions, and the double sum of 16-bit samples.
    // Every vector path gives the reference.
    struct Case { int bpp, order, channels; UserFilterCase filter; bool region; };
    // 9 x 9 cells of 255 add up to 20655, which fits 16 bits, while 17 x 16 cells reach 69360,
    // which does not. The last case can reach 15 x 65535 x 32767, about 3.2e10, beyond a 32-bit
    // integer.
    const Case cases[] = {
        {24, 1, 3, Filter(9, 9, 4, 4, 81, 0, 0, std::vector<int32_t>(81, 1)), false},
        {8, 1, 1, Filter(9, 9, 4, 4, 81, 0, 0, std::vector<int32_t>(81, 1)), true},
        {8, 1, 1, Filter(17, 16, 3, 12, 200, 0, 0, std::vector<int32_t>(272, 1)), false},
        {24, 1, 3, Filter(5, 3, -2, 2, 7, 9, 0, std::vector<int32_t>(15, 3)), true},
        {8, 1, 1, Filter(4, 6, 3, -1, 5, 200, 0, std::vector<int32_t>(24, -2)), false},
        {8, 1, 1, Filter(3, 3, 1, 1, 30000, 0, 0, std::vector<int32_t>(9, 100000)), false},
        {8, 1, 1, Filter(1, 1, 0, 0, 1, 0, 0, {1}), false},
        {8, 1, 1, Filter(3, 3, 1, 1, 9, 0, 0, std::vector<int32_t>(9, 0)), false},
        {16, 2, 1, Filter(9, 9, 4, 4, 81, 0, 0, std::vector<int32_t>(81, 1)), true},
        {48, 1, 3, Filter(6, 2, 5, 0, 4, -100, 0, std::vector<int32_t>(12, -7)), false},
        {48, 1, 3, Filter(3, 5, 1, 4, 11, 3, 0, std::vector<int32_t>(15, 32767)), true},
    };
    const int w = 13, h = 11;
    // A failed ASSERT inside the lambda returns from the lambda alone, so it ends the cases of
    // that one CPU path.
    ForEachCpuPath([&](CpuPath) {
        for (const Case &c : cases) {
            const UserFilterCase &f = c.filter;
            SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " " << f.kw << "x" << f.kh << " weight " << f.matrix[0]
                                            << " region " << c.region);
            const bool deep = c.bpp == 16 || c.bpp == 48;
            const auto samples = NoiseSamples((size_t)w * h * c.channels, deep ? 65536 : 256, f.kw * 3 + f.kh);
            Bitmap bitmap = MakeBitmap(w, h, c.bpp, samples, c.order);
            // Starts as the full image and is narrowed for region cases, so the reference gets the
            // same bounds as the filter.
            RECT rect{0, 0, w, h};
            if (c.region) {
                rect = RECT{2, 1, 10, 8};
                ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &rect, REGION_MODE_SET), 1);
            }
            UserRecord record(f);
            ASSERT_EQ(PX_UserFilterBitmap(bitmap.get(), record.get()), 1);
            EXPECT_EQ(ReadSamples(*bitmap), ReferenceUserFilter({w, h, c.channels, samples}, f, deep, rect.left, rect.top,
                                                                rect.right, rect.bottom));
        }
    });
}

TEST(UserFilter, AllocationFailuresAnswerNoMemory) {
    // One kernel of mixed weights and one of equal weights, because the latter go through running
    // sums and the two ways may allocate differently.
    for (const UserFilterCase &f : {Filter(3, 3, 1, 1, 9, 0, 0, Weights(9, 3, 0)),
                                    Filter(5, 4, 2, 1, 20, 0, 0, std::vector<int32_t>(20, 1))}) {
        // Built ahead of the sweep, so the record's own vector is not among the allocations made
        // to fail.
        UserRecord record(f);
        SweepAllocationFailures("user filter " + std::to_string(f.kw) + "x" + std::to_string(f.kh),
                                [&](BitmapDescriptor *b) { return PX_UserFilterBitmap(b, record.get()); });
    }
}
