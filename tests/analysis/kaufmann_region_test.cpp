/*
 * Exercises PX_SetKaufmannRgnBitmap, which grows a region from a start pixel over connected grey
 * levels within a tolerance and combines it with the bitmap's own region. Most tests draw the
 * levels as text, turn them into an 8-bit bitmap with Grey8 and call through Grow; those that need
 * another start or depth call the function directly. Results are read back as region pictures,
 * pixel counts and the optional work bitmap. The closing tests make calls fail and check that
 * region, count and status callback are as before.
 */
#include "analysis/analysis.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace pxtest;

namespace {

// Grey levels from a picture: each character stands for a level.
std::vector<uint32_t> Levels(const Picture &picture, const std::vector<std::pair<char, uint32_t>> &legend) {
    // A character missing from the legend adds no sample and would shift all later ones, so the
    // legend must list each character of the picture once.
    std::vector<uint32_t> out;
    for (const auto &row : picture)
        for (char c : row)
            for (const auto &[k, v] : legend)
                if (k == c) out.push_back(v);
    return out;
}

Bitmap Grey8(const Picture &picture, const std::vector<std::pair<char, uint32_t>> &legend) {
    return MakeBitmap(int(picture[0].size()), int(picture.size()), 8, Levels(picture, legend), BITMAP_ORDER_BGR,
                      GreyPalette(256));
}

// Two blobs of 100 on 200, one of them with a hole of 150.
const Picture kBlobs = {"aaaaaaaa", "abbbaaba", "abcbaaba", "abbbaaaa", "aaaaaaaa"};
// Seen from 100, the hole is 50 levels away and the background 100, so tolerances of 10, 50 and
// 100 take in the blob, the blob with its hole, and everything.
const std::vector<std::pair<char, uint32_t>> kBlobLevels = {{'a', 200}, {'b', 100}, {'c', 150}};

// Starts at (1, 1), a corner of the larger blob in kBlobs. The order of arguments differs from the
// library call, where radius and levels come before the tolerance.
int32_t Grow(BitmapDescriptor *b, int32_t tolerance, int32_t fill, uint32_t *count = nullptr, int32_t mode = 1,
             int32_t radius = 0, int32_t low = 0, int32_t high = 255, BitmapDescriptor *work = nullptr) {
    return PX_SetKaufmannRgnBitmap(b, work, radius, low, high, tolerance, 1, 1, fill, count, mode);
}

}  // namespace

TEST(KaufmannRegion, ChecksInOrder) {
    Bitmap b = Grey8(kBlobs, kBlobLevels);
    // The calls below carry several faults at once, and the code returned shows which check comes
    // first: a bad work size wins over signed data, and signed data over a tolerance of -1.
    BitmapDescriptor wrongSize = *b, isSigned = *b, badWork{};
    wrongSize.size = 0;
    isSigned.flags |= BITMAP_FLAG_SIGNED;
    badWork.size = PX_DESCRIPTOR_SIZE + 8;
    EXPECT_EQ(PX_SetKaufmannRgnBitmap(nullptr, nullptr, 0, 0, 255, 10, 1, 1, 0, nullptr, 1), RES_NULL_POINTER);
    EXPECT_EQ(PX_SetKaufmannRgnBitmap(&wrongSize, nullptr, 0, 0, 1, -1, 1, 1, 0, nullptr, 1), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SetKaufmannRgnBitmap(&isSigned, &badWork, 0, 0, 1, -1, 1, 1, 0, nullptr, 1), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SetKaufmannRgnBitmap(&isSigned, nullptr, 0, 0, 1, -1, 1, 1, 0, nullptr, 1),
              RES_SIGNED_DATA_NOT_SUPPORTED);
    // In the last case INT32_MIN - 100 would wrap in 32 bits to 2147483548 and look like a wide,
    // valid gap.
    struct Case {
        int32_t low, high, tolerance;
    };
    // Levels and tolerances of 8-bit work: 0..255, high at least two above low.
    // The gap is taken in 64 bits: a high level far below a low one never wraps into range.
    const Case refused[] = {{0, 255, -1}, {0, 255, 256}, {256, 258, 0}, {0, 256, 0}, {10, 11, 0}, {10, 10, 0},
                            {100, INT32_MIN, 0}};
    for (const Case &c : refused)
        EXPECT_EQ(Grow(b.get(), c.tolerance, 0, nullptr, 1, 0, c.low, c.high), RES_INVALID_PARAMETER)
            << c.low << " " << c.high << " " << c.tolerance;
    EXPECT_EQ(BitmapHasRegion(b.get()), 0);
    // Both limits at once: the smallest gap allowed, 12 - 10 = 2, and the largest 8-bit tolerance.
    EXPECT_EQ(Grow(b.get(), 255, 0, nullptr, 1, 0, 10, 12), RES_SUCCESS);
    // 16-bit grey work takes its levels in 16 bits.
    Bitmap deep = MakeBitmap(3, 3, 16, std::vector<uint32_t>(9, 40000), BITMAP_ORDER_GRAY);
    EXPECT_EQ(Grow(deep.get(), 300, 0, nullptr, 1, 0, 0, 65535), RES_SUCCESS);
    // One above the largest 16-bit level; the call before shows that 300, too large for 8-bit
    // work, is accepted here.
    EXPECT_EQ(Grow(deep.get(), 65536, 0, nullptr, 1, 0, 0, 65535), RES_INVALID_PARAMETER);
}

TEST(KaufmannRegion, GrowsTheConnectedLevelsAndFillsHoles) {
    struct Case {
        int32_t tolerance, fill;
        Picture region;
    };
    // The small blob in column 6 has the same level as the start but is not connected to it, so it
    // joins only when the background does.
    const Case cases[] = {
        {10, 0, {"........", ".###....", ".#.#....", ".###....", "........"}},
        {10, 1, {"........", ".###....", ".###....", ".###....", "........"}},
        {50, 0, {"........", ".###....", ".###....", ".###....", "........"}},  // 150 within 50 of 100
        {100, 0, {"########", "########", "########", "########", "########"}},
    };
    for (const Case &c : cases) {
        Bitmap b = Grey8(kBlobs, kBlobLevels);
        const auto before = ReadSamples(*b);
        uint32_t count = 0;
        StatusRecorder recorder;
        ASSERT_EQ(Grow(b.get(), c.tolerance, c.fill, &count), RES_SUCCESS);
        EXPECT_EQ(RegionPicture(*b), c.region) << c.tolerance << " " << c.fill;
        // The expected count is that of the finished region, filled holes included: 8 pixels for
        // the ring, 9 once its hole is filled.
        uint32_t area = 0;
        for (const auto &row : c.region) area += uint32_t(std::count(row.begin(), row.end(), '#'));
        EXPECT_EQ(count, area);
        EXPECT_EQ(ReadSamples(*b), before);  // only the region changes
        EXPECT_TRUE(recorder.percents.empty());  // no smoothing: nothing of its own to report
    }
}

TEST(KaufmannRegion, CombineModesJoinTheBitmapsRegion) {
    // This strip does not overlap the grown blob, so OR and XOR must agree and AND must come out
    // empty.
    const Picture had = {"......##", "......##", "......##", "......##", "......##"};
    struct Case {
        int32_t mode;
        Picture region;
    };
    const Case cases[] = {
        {REGION_MODE_SET, {"........", ".###....", ".###....", ".###....", "........"}},
        {REGION_MODE_OR, {"......##", ".###..##", ".###..##", ".###..##", "......##"}},
        {REGION_MODE_XOR, {"......##", ".###..##", ".###..##", ".###..##", "......##"}},
        {REGION_MODE_AND, {"........", "........", "........", "........", "........"}},
    };
    for (const Case &c : cases) {
        // A new bitmap for each mode, because the call replaces the region that the next mode
        // would combine with.
        Bitmap b = Grey8(kBlobs, kBlobLevels);
        SetPictureRegion(*b, had);
        ASSERT_EQ(Grow(b.get(), 10, 1, nullptr, c.mode), RES_SUCCESS);
        EXPECT_EQ(RegionPicture(*b), c.region) << c.mode;
    }
}

TEST(KaufmannRegion, TheCallersRegionDoesNotLimitTheGrowth) {
    Bitmap b = Grey8(kBlobs, kBlobLevels);
    // The old region is the start pixel alone; growth held inside it would return one pixel
    // instead of nine.
    SetPictureRegion(*b, {"........", ".#......", "........", "........", "........"});
    ASSERT_EQ(Grow(b.get(), 10, 1, nullptr, REGION_MODE_SET), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*b), (Picture{"........", ".###....", ".###....", ".###....", "........"}));
}

TEST(KaufmannRegion, LevelsSplitWhatTheToleranceJoins) {
    // 100 and 110 side by side: within 20 of each other, until levels 100..110 spread them
    // to 0 and 255.
    const Picture picture = {"xxyy", "xxyy"};
    const std::vector<std::pair<char, uint32_t>> legend = {{'x', 100}, {'y', 110}};
    Bitmap plain = Grey8(picture, legend), stretched = Grey8(picture, legend);
    ASSERT_EQ(Grow(plain.get(), 20, 0), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*plain), (Picture{"####", "####"}));
    // Same pixels and same tolerance, so the smaller result shows that the tolerance is measured
    // after the levels are stretched: the gap of 10 has become 255, far above 20.
    ASSERT_EQ(Grow(stretched.get(), 20, 0, nullptr, 1, 0, 100, 110), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*stretched), (Picture{"##..", "##.."}));
}

TEST(KaufmannRegion, HandsOverTheGreyWorkBitmapSmoothedOnlyAboveRadiusOne) {
    const auto grey = Levels(kBlobs, kBlobLevels);
    for (int32_t radius : {0, 1, 2}) {
        Bitmap b = Grey8(kBlobs, kBlobLevels);
        Bitmap work;
        // The caller has to set the size before the call, since a work descriptor with a wrong
        // size is refused.
        work->size = PX_DESCRIPTOR_SIZE;
        StatusRecorder recorder;
        ASSERT_EQ(Grow(b.get(), 10, 0, nullptr, 1, radius, 0, 255, work.get()), RES_SUCCESS);
        // Asserted rather than expected, because the checks below read the work bitmap's samples.
        ASSERT_TRUE(work->flags & BITMAP_FLAG_ALLOCATED);
        EXPECT_EQ(work->bitsPerPixel, 8);
        // The work bitmap has pixels of its own, so smoothing it can't change the source.
        EXPECT_NE(work->data, b->data);
        EXPECT_EQ(BitmapHasRegion(work.get()), 1);
        if (radius <= 1) {
            EXPECT_EQ(ReadSamples(*work), grey) << radius;
            EXPECT_EQ(RegionPicture(*work), RegionPicture(*b));
            EXPECT_TRUE(recorder.percents.empty());
        } else {
            EXPECT_NE(ReadSamples(*work), grey);
            EXPECT_EQ(recorder.percents.front(), 0);  // the smoothing reports its own progress
            EXPECT_EQ(recorder.percents.back(), 100);
        }
    }
}

TEST(KaufmannRegion, ColourFollowsTheGreyLevelsOfTheCopy) {
    // Red 200 and green 80 share the grey (2 x 200 + 4) / 8 = (5 x 80 + 4) / 8 = 50; blue does not.
    const ColorValue red = MAKE_COLOR_VALUE(200, 0, 0), green = MAKE_COLOR_VALUE(0, 80, 0);
    std::vector<uint32_t> px;
    for (int i = 0; i < 8; ++i) {
        const ColorValue c = i < 3 ? red : i < 6 ? green : MAKE_COLOR_VALUE(0, 0, 255);
        px.insert(px.end(), {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF});
    }
    Bitmap b = MakeBitmap(8, 1, 24, px);
    uint32_t count = 0;
    // With tolerance 0 only equal greys join: three red and three green pixels make the 6 counted
    // below, although their colours differ.
    ASSERT_EQ(PX_SetKaufmannRgnBitmap(b.get(), nullptr, 0, 0, 255, 0, 0, 0, 0, &count, 1), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*b), (Picture{"######.."}));
    EXPECT_EQ(count, 6u);
}

TEST(KaufmannRegion, DeepGreyToleranceCountsInItsOwnLevels) {
    // 12-bit samples: a tolerance of 3 levels spans 3 x 16 of the 16-bit scale.
    Bitmap twelve = MakeBitmap(4, 1, 12, {1000, 1003, 1004, 1000}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_SetKaufmannRgnBitmap(twelve.get(), nullptr, 0, 0, 4095, 3, 0, 0, 0, nullptr, 1), RES_SUCCESS);
    // Levels are compared with the start, not with the neighbour: 1004 is one above 1003 but four
    // above 1000, so it stays out. The last 1000 matches the start but is cut off from it.
    EXPECT_EQ(RegionPicture(*twelve), (Picture{"##.."}));
    Bitmap sixteen = MakeBitmap(4, 1, 16, {50000, 50300, 50301, 50000}, BITMAP_ORDER_GRAY);
    // The same pattern at full depth: 50300 is exactly 300 away and joins, 50301 does not.
    ASSERT_EQ(PX_SetKaufmannRgnBitmap(sixteen.get(), nullptr, 0, 0, 65535, 300, 0, 0, 0, nullptr, 1), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*sixteen), (Picture{"##.."}));
}

TEST(KaufmannRegion, AFailedStepLeavesTheRegionAndPutsTheCallbackBack) {
    Bitmap b = Grey8(kBlobs, kBlobLevels);
    const Picture had = {"#.......", "........", "........", "........", "........"};
    SetPictureRegion(*b, had);
    StatusRecorder recorder;
    void *userData = nullptr;
    const StatusCallback before = GetStatusCallback(&userData);
    // An unlikely value, so that a write by either failing call would show.
    uint32_t count = 77;
    // A start outside the bitmap, and a combine mode the region layer refuses.
    EXPECT_EQ(PX_SetKaufmannRgnBitmap(b.get(), nullptr, 0, 0, 255, 10, 8, 1, 1, &count, 1), RES_INVALID_PARAMETER);
    // Radius 3 and levels 20 to 230 ask for smoothing and stretching as well, so the callback is
    // checked after a call that uses more than the plain path. Which error comes back is left
    // open.
    EXPECT_NE(PX_SetKaufmannRgnBitmap(b.get(), nullptr, 3, 20, 230, 10, 1, 1, 1, &count, 99), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*b), had);
    EXPECT_EQ(count, 77u);
    void *after = nullptr;
    EXPECT_EQ(GetStatusCallback(&after), before);
    EXPECT_EQ(after, userData);
}

TEST(AnalysisAllocation, KaufmannRegion) {
    // Radius, levels, hole filling and combining are all requested in one call, so the sweep also
    // reaches the memory those options need.
    SweepAllocationFailures("Kaufmann region", [](BitmapDescriptor *b) {
        uint32_t count = 0;
        return PX_SetKaufmannRgnBitmap(b, nullptr, 2, 10, 200, 40, 2, 3, 1, &count, REGION_MODE_OR);
    }, OnFailure::Unchanged);
}
