#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace pxtest;

namespace {

struct Info {
    int32_t cx = -1, cy = -1, angle = -1, ratio = -1;
    bool operator==(const Info &o) const { return cx == o.cx && cy == o.cy && angle == o.angle && ratio == o.ratio; }
};

std::ostream &operator<<(std::ostream &os, const Info &i) {
    return os << "{" << i.cx << ", " << i.cy << ", " << i.angle << ", " << i.ratio << "}";
}

Info Measure(BitmapDescriptor *b, uint32_t weighted = 0) {
    Info i;
    EXPECT_EQ(PX_GetObjectInfo(b, &i.cx, &i.cy, &i.angle, &i.ratio, weighted), RES_SUCCESS);
    return i;
}

Info OfRegion(const Picture &region) {
    Bitmap b = MakeBitmap(static_cast<int>(region[0].size()), static_cast<int>(region.size()), 24, {});
    SetPictureRegion(*b, region);
    return Measure(b.get());
}

}  // namespace

TEST(ObjectInfo, BarsSquaresAndLines) {
    const Picture bar = {"....................", "....................", "....................",
                         "..################..", "..################..", "..################..",
                         "...................."};
    // cx 9.5, cy 4; m20 = 1020, m02 = 32, m11 = 0: ratio 100 x 64 / 2040.
    EXPECT_EQ(OfRegion(bar), (Info{950, 400, 0, 3}));
    // The same bar weighted by its grey levels on a black bitmap, without a region.
    {
        std::vector<uint32_t> samples;
        for (const auto &row : bar)
            for (char c : row) samples.push_back(c == '#' ? 255 : 0);
        Bitmap b = MakeBitmap(20, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        EXPECT_EQ(Measure(b.get(), 1), (Info{950, 400, 0, 3}));
        EXPECT_EQ(BitmapHasRegion(b.get()), 0);
    }
    // A diagonal line going down to the right: 45 degrees, no second direction.
    Picture diagonal(10, std::string(10, '.'));
    for (int k = 0; k < 10; ++k) diagonal[k][k] = '#';
    EXPECT_EQ(OfRegion(diagonal), (Info{450, 450, 4500, 0}));
    // The bar turned so that its right end lies lower: a small positive angle.
    const Info turned = OfRegion({"#####...........", "....######......", "..........######"});
    EXPECT_GT(turned.angle, 0);
    EXPECT_LT(turned.angle, 1500);
    EXPECT_LT(turned.ratio, 10);
    // Up to the right: negative.
    EXPECT_LT(OfRegion({"..........######", "....######......", "#####..........."}).angle, 0);
    EXPECT_EQ(OfRegion({"......", ".####.", ".####.", ".####.", ".####.", "......"}), (Info{250, 250, 0, 100}));
}

TEST(ObjectInfo, NoWeightOrASinglePixelGivesZeroRatherThanZeroOverZero) {
    Bitmap black = MakeBitmap(6, 4, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(Measure(black.get(), 1), (Info{0, 0, 0, 0}));
    EXPECT_EQ(OfRegion({".....", "...#.", "....."}), (Info{300, 100, 0, 0}));
}

TEST(ObjectInfo, WeightsAreTheWorkingGreyLevels) {
    // Colour: (2 red + 5 green + blue + 4) / 8; the two pixels weigh 32 and 75.
    Bitmap colour = MakeBitmap(4, 1, 24, {0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 120, 0});
    Info i;
    ASSERT_EQ(PX_GetObjectInfo(colour.get(), &i.cx, nullptr, nullptr, nullptr, 1), RES_SUCCESS);
    EXPECT_EQ(i.cx, 210);  // 100 x 3 x 75 / 107
    // 16-bit grey weighs by the 16-bit sample, not its high byte (which would give 200).
    Bitmap deep = MakeBitmap(3, 1, 16, {1, 0, 65535}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_GetObjectInfo(deep.get(), &i.cx, nullptr, nullptr, nullptr, 1), RES_SUCCESS);
    EXPECT_EQ(i.cx, 199);
}

TEST(ObjectInfo, ARegionOfNineMillionPixelsHasItsRightCentre) {
    // Weighted sums of x pass 2^32 many times over here.
    Bitmap b = MakeBitmap(3002, 3002, 8, std::vector<uint32_t>(size_t(3002) * 3002, 200), BITMAP_ORDER_BGR,
                          GreyPalette(256));
    const RECT area{1, 1, 3001, 3001};
    ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET), RES_SUCCESS);
    for (uint32_t weighted : {0u, 1u}) {
        int32_t cx = 0, cy = 0;
        ASSERT_EQ(PX_GetObjectInfo(b.get(), &cx, &cy, nullptr, nullptr, weighted), RES_SUCCESS);
        EXPECT_EQ(cx, 150050) << weighted;
        EXPECT_EQ(cy, 150050) << weighted;
    }
}

TEST(ObjectInfo, OutputsAskedForAndChecksInOrder) {
    Bitmap b = MakeBitmap(4, 3, 24, {});
    SetPictureRegion(*b, {"....", ".##.", "...."});
    int32_t cx = -5, cy = -5, angle = -5, ratio = -5;
    EXPECT_EQ(PX_GetObjectInfo(b.get(), nullptr, nullptr, &angle, nullptr, 0), RES_SUCCESS);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(PX_GetObjectInfo(b.get(), nullptr, &cy, nullptr, &ratio, 0), RES_SUCCESS);
    EXPECT_EQ(cy, 100);
    EXPECT_EQ(ratio, 0);
    EXPECT_EQ(cx, -5);

    BitmapDescriptor wrong = *b, signedData = *b, none = *b;
    wrong.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_GetObjectInfo(nullptr, nullptr, nullptr, nullptr, nullptr, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_GetObjectInfo(&wrong, nullptr, nullptr, nullptr, nullptr, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GetObjectInfo(&signedData, nullptr, nullptr, nullptr, nullptr, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_GetObjectInfo(&none, nullptr, nullptr, nullptr, nullptr, 0), RES_FAILURE);
    EXPECT_EQ(PX_GetObjectInfo(b.get(), nullptr, nullptr, nullptr, nullptr, 0), RES_INVALID_PARAMETER);
}

TEST(ObjectInfo, ProgressOfOneAndTwoPassesAndStops) {
    Bitmap b = MakeBitmap(3, 5, 8, std::vector<uint32_t>(15, 9), BITMAP_ORDER_BGR, GreyPalette(256));
    int32_t cx = 0, cy = 0, angle = 0;
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_GetObjectInfo(b.get(), &cx, &cy, nullptr, nullptr, 0), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 24, 49, 74, 99, 100}));
    }
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_GetObjectInfo(b.get(), nullptr, nullptr, &angle, nullptr, 0), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 12, 25, 37, 50, 63, 75, 87, 100}));
    }
    {
        // A stop in the second pass keeps the centre already written.
        StatusRecorder recorder(6, 5);
        cx = cy = angle = -1;
        EXPECT_EQ(PX_GetObjectInfo(b.get(), &cx, &cy, &angle, nullptr, 0), 5);
        EXPECT_EQ(cx, 100);
        EXPECT_EQ(cy, 200);
        EXPECT_EQ(angle, -1);
    }
    // The caller's callback is in place after the calls (the passes silence it).
    StatusCallback callback = nullptr;
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_GetObjectInfo(b.get(), nullptr, nullptr, &angle, nullptr, 0), RES_SUCCESS);
        void *user = nullptr;
        callback = GetStatusCallback(&user);
        EXPECT_NE(callback, nullptr);
    }
    Bitmap one = MakeBitmap(3, 1, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
    StatusRecorder recorder;
    ASSERT_EQ(PX_GetObjectInfo(one.get(), nullptr, nullptr, &angle, nullptr, 0), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0}));
    void *user = nullptr;
    EXPECT_NE(GetStatusCallback(&user), nullptr);
}

TEST(AnalysisAllocation, ObjectInfoFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures(
        "object info",
        [](BitmapDescriptor *b) {
            int32_t cx, cy, angle, ratio;
            return PX_GetObjectInfo(b, &cx, &cy, &angle, &ratio, 1);
        },
        OnFailure::Unchanged);
}
