#include "filters/rank_blur.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

TEST(Deinterlace, FieldsAndMethods) {
    // One pixel per line; line i holds 10 x i + 10.
    const std::vector<uint32_t> six = {10, 20, 30, 40, 50, 60};
    struct Case { int32_t flags; std::vector<uint32_t> lines, expected; };
    // A rewritten line with one neighbour copies it, and a lone line stays. Evenly spaced lines
    // average to their old values, so the 31 and 21 prove that the averaging happens.
    const Case cases[] = {
        {0x12, six, {20, 20, 30, 40, 50, 60}},   // 2 = avg(1, 3), 4 = avg(3, 5)
        {0x11, six, {20, 20, 20, 40, 40, 60}},
        {0x21, six, {10, 10, 30, 30, 50, 50}},
        {0x22, six, {10, 20, 30, 40, 50, 50}},   // 1 = avg(0, 2), 3 = avg(2, 4), 5 = 4
        {0x12, {10, 20, 31, 40, 50}, {20, 20, 30, 40, 40}},
        {0x22, {10, 21, 30, 40, 50}, {10, 20, 30, 40, 50}},
        {0x11, {10}, {10}},
        {0x21, {10, 20}, {10, 10}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(1, (int)c.lines.size(), 8, c.lines);
        ASSERT_EQ(PX_DeinterlaceBitmap(bitmap.get(), c.flags), 1);
        EXPECT_EQ(ReadSamples(*bitmap), c.expected) << std::hex << c.flags << " " << c.lines.size();
    }
}

TEST(Deinterlace, SixteenBitColourAverages) {
    Bitmap bitmap = MakeBitmap(1, 3, 48, {0, 1, 65535, 9, 9, 9, 65535, 2, 65535});
    ASSERT_EQ(PX_DeinterlaceBitmap(bitmap.get(), 0x22), 1);
    // Each channel averages alone and rounds down: (1 + 2) / 2 = 1. The sum 65535 + 65535 needs
    // more than 16 bits.
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 1, 65535, 32767, 1, 65535, 65535, 2, 65535}));
}

TEST(Deinterlace, WholeAreaWithRegionKeptAndOrientationRestored) {
    const Picture picture = {"#.", "..", "..", ".."};
    Bitmap bitmap = MakeBitmap(2, 4, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    SetPictureRegion(*bitmap, picture);
    ASSERT_EQ(PX_DeinterlaceBitmap(bitmap.get(), 0x21), 1);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{1, 2, 1, 2, 5, 6, 5, 6}));
    EXPECT_EQ(RegionPicture(*bitmap), picture);
    EXPECT_EQ(bitmap->orientation, 1);
}

TEST(Deinterlace, Checks) {
    Bitmap good = MakeBitmap(2, 2, 8, {});
    BitmapDescriptor small = *good, signedData = *good, empty{};
    small.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    EXPECT_EQ(PX_DeinterlaceBitmap(nullptr, 0x11), RES_NULL_POINTER);
    EXPECT_EQ(PX_DeinterlaceBitmap(&small, 0x11), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_DeinterlaceBitmap(&signedData, 0x11), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_DeinterlaceBitmap(&empty, 0x11), RES_FAILURE);
    // Both digits must be 1 or 2, and 0x111 fails for its extra bit.
    for (int32_t flags : {0x13, 0x30, 0x10, 0x01, 0x111})
        EXPECT_EQ(PX_DeinterlaceBitmap(good.get(), flags), RES_INVALID_PARAMETER) << flags;
    // Only the low 16 bits count.
    EXPECT_EQ(PX_DeinterlaceBitmap(good.get(), 0x10011), 1);
}
