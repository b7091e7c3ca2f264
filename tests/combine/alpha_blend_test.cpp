/*
 * Checks the calls that blend a source rectangle into a destination in place: by a constant
 * opacity, by a feather mask, or by a mask with an optional tiled texture. A test builds small
 * bitmaps from sample lists, makes a call and compares the stored samples with numbers worked out
 * by hand. A blend overwrites its destination, so later calls on the same bitmap start from the
 * earlier result and their order matters. StatusRecorder objects collect the progress percentages
 * and can make the callback stop a call.
 */
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// Counts samples, not pixels: a colour bitmap needs three times its pixel count, as in the 4 * spp
// calls.
std::vector<uint32_t> Fill(int n, uint32_t v) { return std::vector<uint32_t>(n, v); }

}  // namespace

// Runs one flat-coloured blend per row, so each output sample has the same expected level and the
// arithmetic can be checked apart from placement.
TEST(AlphaBlend, DocumentedSamplesOn8And16Bits) {
    struct Case {
        const char *name;
        int bpp, order;
        uint32_t d, s, m, t;  // m: mask level (feather and texture blends), t: texture level
        int kind;             // 0 opacity, 1 feather, 2 texture mask, 3 texture
        int32_t opacity;
        uint32_t expected;
    };
    // Weights are divided by 256 (65536 on 16-bit samples) while the largest weight is one less,
    // so full opacity falls just short of the source: 200 * 255 >> 8 = 199. The masks run in
    // opposite directions: feather level 255 takes the source, texture-mask level 255 keeps the
    // destination. With mask 128 and texture 128 the level stays 128, giving 200 * 128 >> 8 = 100,
    // and opacity 255 then gives 100 * 255 >> 8 = 99.
    const Case cases[] = {
        {"opacity 0", 8, 1, 100, 200, 0, 0, 0, 0, 100},
        {"opacity 128", 8, 1, 100, 200, 0, 0, 0, 128, 150},
        {"opacity 255", 8, 1, 0, 200, 0, 0, 0, 255, 199},
        {"feather 0 keeps", 8, 1, 100, 200, 0, 0, 1, 0, 100},
        {"feather 255", 8, 1, 0, 200, 255, 0, 1, 0, 199},
        {"texture blend", 8, 1, 0, 200, 128, 128, 3, 255, 99},
        {"texture mask 255 keeps", 8, 1, 10, 200, 255, 0, 3, 255, 10},
        {"texture clamps to 255 keeps", 8, 1, 10, 200, 200, 255, 3, 255, 10},
        {"mask blend without texture", 8, 1, 0, 200, 128, 0, 2, 255, 99},
        {"16-bit opacity half", 16, 2, 1000, 3000, 0, 0, 0, 32768, 2000},
        {"16-bit feather", 16, 2, 0, 40000, 65535, 0, 1, 0, 39999},
        {"16-bit texture", 16, 2, 0, 40000, 32768, 32768, 3, 65535, 19999},
        {"48-bit opacity", 48, 1, 1000, 3000, 0, 0, 0, 16384, 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int spp = c.bpp == 48 ? 3 : 1;
        Bitmap d = MakeBitmap(2, 2, c.bpp, Fill(4 * spp, c.d), c.order);
        Bitmap s = MakeBitmap(2, 2, c.bpp, Fill(4 * spp, c.s), c.order);
        Bitmap m = MakeBitmap(2, 2, c.bpp, Fill(4 * spp, c.m), c.order);
        // The texture is 3 by 3 while the other bitmaps are 2 by 2, hence nine pixels; with the
        // origin at 0, 0 no tiling is needed here.
        Bitmap t = MakeBitmap(3, 3, c.bpp, Fill(9 * spp, c.t), c.order);
        const POINT origin{0, 0};
        int32_t result = 0;
        switch (c.kind) {
        case 0: result = PX_AlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, c.opacity); break;
        case 1: result = PX_FeatherAlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, m.get()); break;
        case 2: result = PX_TextureAlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, m.get(), c.opacity, nullptr, nullptr); break;
        case 3: result = PX_TextureAlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, m.get(), c.opacity, t.get(), &origin); break;
        }
        ASSERT_EQ(result, RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*d), Fill(4 * spp, c.expected));
        // The source must come out unchanged, since only the destination is an output.
        EXPECT_EQ(ReadSamples(*s), Fill(4 * spp, c.s));
    }
}

// The opacity range follows the working samples: 0..4095 for 12-bit pictures on 16-bit
// samples, 0..255 when a colour destination makes them 8-bit.
TEST(AlphaBlend, OpacityRanges) {
    Bitmap d12 = MakeBitmap(1, 1, 12, {1000}, BITMAP_ORDER_GRAY), s12 = MakeBitmap(1, 1, 12, {3000}, BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_AlphaBlendBitmap(d12.get(), 0, 0, 1, 1, s12.get(), 0, 0, 4096), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AlphaBlendBitmap(d12.get(), 0, 0, 1, 1, s12.get(), 0, 0, -1), RES_INVALID_PARAMETER);
    // Both refused opacities must leave the pixel alone; the next blend also relies on it still
    // being 1000.
    EXPECT_EQ(ReadSamples(*d12), std::vector<uint32_t>{1000});
    ASSERT_EQ(PX_AlphaBlendBitmap(d12.get(), 0, 0, 1, 1, s12.get(), 0, 0, 2048), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*d12), std::vector<uint32_t>{2000});
    // This starts from the 2000 left by the previous blend: (2000 * 1 + 3000 * 4095) >> 12 = 2999.
    ASSERT_EQ(PX_AlphaBlendBitmap(d12.get(), 0, 0, 1, 1, s12.get(), 0, 0, 4095), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*d12), std::vector<uint32_t>{2999});

    // The source is still the 12-bit bitmap, but the 24-bit destination sets the range, so 256 is
    // already too large although it was well inside the 12-bit range.
    Bitmap d24 = MakeBitmap(1, 1, 24, {100, 100, 100});
    EXPECT_EQ(PX_AlphaBlendBitmap(d24.get(), 0, 0, 1, 1, s12.get(), 0, 0, 256), RES_INVALID_PARAMETER);
    ASSERT_EQ(PX_AlphaBlendBitmap(d24.get(), 0, 0, 1, 1, s12.get(), 0, 0, 255), RES_SUCCESS);
    // 3000 of 4095 is 187 in 8 bits: (100 + 187 x 255) >> 8.
    EXPECT_EQ(ReadSamples(*d24), (std::vector<uint32_t>{186, 186, 186}));

    Bitmap d16 = MakeBitmap(1, 1, 16, {0}, BITMAP_ORDER_GRAY), s16 = MakeBitmap(1, 1, 16, {0}, BITMAP_ORDER_GRAY);
    // All samples are 0, so these two calls test only the limit: 65535 is the last opacity
    // accepted for 16-bit samples.
    EXPECT_EQ(PX_AlphaBlendBitmap(d16.get(), 0, 0, 1, 1, s16.get(), 0, 0, 65535), RES_SUCCESS);
    EXPECT_EQ(PX_AlphaBlendBitmap(d16.get(), 0, 0, 1, 1, s16.get(), 0, 0, 65536), RES_INVALID_PARAMETER);
    Bitmap t = MakeBitmap(1, 1, 8, {0}), m = MakeBitmap(1, 1, 8, {0});
    const POINT origin{0, 0};
    // The texture form applies the same limit. Mask, texture and origin are all valid, which
    // leaves the opacity of 256 as the only reason to refuse.
    EXPECT_EQ(PX_TextureAlphaBlendBitmap(d24.get(), 0, 0, 1, 1, d24.get(), 0, 0, m.get(), 256, t.get(), &origin),
              RES_INVALID_PARAMETER);
}

TEST(AlphaBlend, EntryChecksAndMissingBitmaps) {
    Bitmap d = MakeBitmap(2, 2, 8, Fill(4, 10)), s = MakeBitmap(2, 2, 8, Fill(4, 20)), m = MakeBitmap(2, 2, 8, Fill(4, 255));
    // Plain descriptor copies that point at m's pixels. Only m owns those pixels, so the copies
    // must not be freed and must not outlive it.
    BitmapDescriptor wrongSize = *m, isSigned = *m;
    wrongSize.size = 0;
    isSigned.flags |= BITMAP_FLAG_SIGNED;
    const POINT origin{0, 0};
    EXPECT_EQ(PX_AlphaBlendBitmap(nullptr, 0, 0, 2, 2, s.get(), 0, 0, 1), RES_NULL_POINTER);
    EXPECT_EQ(PX_AlphaBlendBitmap(d.get(), 0, 0, 2, 2, &wrongSize, 0, 0, 1), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AlphaBlendBitmap(&isSigned, 0, 0, 2, 2, s.get(), 0, 0, 1), RES_SIGNED_DATA_NOT_SUPPORTED);
    // The feather form cannot work without its mask, unlike the texture form, which accepts a null
    // mask when the texture is null too.
    EXPECT_EQ(PX_FeatherAlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_FeatherAlphaBlendBitmapExt(d.get(), 0, 0, 2, 2, s.get(), 0, 0, &isSigned, 0, 0),
              RES_SIGNED_DATA_NOT_SUPPORTED);
    // The texture is checked before the mask, the mask before the source and destination.
    EXPECT_EQ(PX_TextureAlphaBlendBitmap(nullptr, 0, 0, 2, 2, nullptr, 0, 0, &isSigned, 1, &wrongSize, &origin),
              RES_INVALID_STRUCT_SIZE);
    // With no texture to complain about, the signed mask is reported ahead of the null source and
    // destination.
    EXPECT_EQ(PX_TextureAlphaBlendBitmap(nullptr, 0, 0, 2, 2, nullptr, 0, 0, &isSigned, 1, nullptr, &origin),
              RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_TextureAlphaBlendBitmap(d.get(), 0, 0, 2, 2, nullptr, 0, 0, nullptr, 1, nullptr, &origin),
              RES_NULL_POINTER);
    // A texture without a mask, and a texture without its origin.
    EXPECT_EQ(PX_TextureAlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, nullptr, 1, m.get(), &origin), RES_FAILURE);
    EXPECT_EQ(PX_TextureAlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, m.get(), 1, m.get(), nullptr),
              RES_INVALID_PARAMETER);
    // The size is right but there are no pixels behind the descriptor, so it passes the size check
    // and ends in RES_FAILURE, as a source and as a mask.
    Bitmap empty;
    empty->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_AlphaBlendBitmap(d.get(), 0, 0, 2, 2, empty.get(), 0, 0, 1), RES_FAILURE);
    EXPECT_EQ(PX_FeatherAlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, empty.get()), RES_FAILURE);
    // One check covers all the refused calls above: none of them wrote to the destination. The
    // blend that follows needs these tens: (10 * 128 + 20 * 128) >> 8 = 15.
    EXPECT_EQ(ReadSamples(*d), Fill(4, 10));
    // Neither mask nor texture: the constant blend.
    ASSERT_EQ(PX_TextureAlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 0, nullptr, 128, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*d), Fill(4, 15));
}

// A call with an empty overlap is not an error, but it answers 0, whereas PX_CombineBitmapExt
// answers 1 in that situation.
TEST(AlphaBlend, NothingToBlendAnswersZero) {
    Bitmap d = MakeBitmap(4, 4, 8, Fill(16, 10)), s = MakeBitmap(4, 4, 8, Fill(16, 200));
    Bitmap small = MakeBitmap(3, 4, 8, Fill(12, 255));
    StatusRecorder recorder;
    // In the plain form a mask narrower than the rectangle (3 columns against 4) blends nothing at
    // all, not even the columns it covers.
    EXPECT_EQ(PX_FeatherAlphaBlendBitmap(d.get(), 0, 0, 4, 4, s.get(), 0, 0, small.get()), 0);
    // The rectangles below miss by the smallest step: column 4 of a bitmap 4 wide, row 4 of a
    // source 4 high, width 0, and columns -4 to -1, which end just before the bitmap.
    EXPECT_EQ(PX_AlphaBlendBitmap(d.get(), 4, 0, 2, 2, s.get(), 0, 0, 128), 0);
    EXPECT_EQ(PX_AlphaBlendBitmap(d.get(), 0, 0, 2, 2, s.get(), 0, 4, 128), 0);
    EXPECT_EQ(PX_AlphaBlendBitmap(d.get(), 0, 0, 0, 2, s.get(), 0, 0, 128), 0);
    EXPECT_EQ(PX_AlphaBlendBitmap(d.get(), -4, 0, 4, 2, s.get(), 0, 0, 128), 0);
    // Left plus width exceeds 32 bits here, so the clipping has to survive a sum that a 32-bit
    // integer cannot hold.
    EXPECT_EQ(PX_AlphaBlendBitmap(d.get(), INT32_MAX, 0, INT32_MAX, 2, s.get(), 0, 0, 128), 0);
    EXPECT_EQ(ReadSamples(*d), Fill(16, 10));
    // With no rows to process, the status callback is not called even once, not for 0 percent
    // either.
    EXPECT_TRUE(recorder.percents.empty());
}

// Rectangles clip at negative corners (both move alike) and at the far edges; the
// destination's region limits the change.
TEST(AlphaBlend, ClippingAndRegion) {
    // Distinct levels 0, 40, 80 up to 200 show which source column each destination pixel came
    // from.
    std::vector<uint32_t> ramp;
    for (uint32_t i = 0; i < 6; ++i) ramp.push_back(i * 40);
    Bitmap s = MakeBitmap(6, 1, 8, ramp);
    Bitmap d = MakeBitmap(6, 1, 8, Fill(6, 0));
    // Cutting two columns on the left leaves four. Source column 2 holds 80, and 80 * 255 >> 8 =
    // 79; the last two destination columns are not reached.
    ASSERT_EQ(PX_AlphaBlendBitmap(d.get(), -2, 0, 6, 1, s.get(), 0, 0, 255), RES_SUCCESS);
    // Destination columns 0..3 take source columns 2..5.
    EXPECT_EQ(ReadSamples(*d), (std::vector<uint32_t>{79, 119, 159, 199, 0, 0}));

    Bitmap r = MakeBitmap(4, 2, 24, Fill(24, 0));
    Bitmap colour = MakeBitmap(4, 2, 24, Fill(24, 200));
    const Picture region = {".#..", "..##"};
    SetPictureRegion(*r, region);
    // Inside the region (0 * 128 + 200 * 128) >> 8 = 100; outside it the zeros stay. The region
    // itself must still be there afterwards.
    ASSERT_EQ(PX_AlphaBlendBitmap(r.get(), 0, 0, 4, 2, colour.get(), 0, 0, 128), RES_SUCCESS);
    const std::vector<uint32_t> got = ReadSamples(*r);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(got[(y * 4 + x) * 3 + c], region[y][x] == '#' ? 100u : 0u) << x << "," << y;
    EXPECT_EQ(RegionPicture(*r), region);
}

TEST(AlphaBlend, ExtMaskOffsetLeavesRowsAndColumnsOutsideTheMask) {
    Bitmap d = MakeBitmap(3, 8, 8, Fill(24, 0)), s = MakeBitmap(3, 8, 8, Fill(24, 200));
    Bitmap m = MakeBitmap(3, 8, 8, Fill(24, 255));
    // A mask top of -5 pairs rectangle row 5 with mask row 0. Rows 0 to 4 have no mask row and
    // stay 0, which is 5 * 3 = 15 samples.
    ASSERT_EQ(PX_FeatherAlphaBlendBitmapExt(d.get(), 0, 0, 3, 8, s.get(), 0, 0, m.get(), 0, -5), RES_SUCCESS);
    std::vector<uint32_t> expected(24, 199);
    std::fill(expected.begin(), expected.begin() + 15, 0);
    EXPECT_EQ(ReadSamples(*d), expected);

    Bitmap d2 = MakeBitmap(3, 3, 8, Fill(9, 0));
    // Both mask offsets differ from the source corner, so this also shows that the Ext form places
    // the mask independently of the source.
    ASSERT_EQ(PX_FeatherAlphaBlendBitmapExt(d2.get(), 0, 0, 3, 3, s.get(), 0, 0, m.get(), -1, 6), RES_SUCCESS);
    // Mask rows 6, 7 exist, row 8 does not; mask column -1 does not.
    EXPECT_EQ(ReadSamples(*d2), (std::vector<uint32_t>{0, 199, 199, 0, 199, 199, 0, 0, 0}));
}

// The mask sits at the source corner in the plain forms; the texture tiles from its origin
// at the mask's first pixel and restarts its column on every row.
TEST(AlphaBlend, MaskAndTexturePlacement) {
    Bitmap s = MakeBitmap(4, 2, 8, Fill(8, 200));
    Bitmap m = MakeBitmap(3, 2, 8, {0, 255, 128, 255, 0, 0});
    Bitmap d = MakeBitmap(3, 2, 8, Fill(6, 0));
    // The source starts at column 1, yet the first mask level used is m's first sample. The source
    // is 200 throughout, so the results follow the mask alone: 0 keeps 0, 255 gives 199, 128 gives
    // 100.
    ASSERT_EQ(PX_FeatherAlphaBlendBitmap(d.get(), 0, 0, 3, 2, s.get(), 1, 0, m.get()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*d), (std::vector<uint32_t>{0, 199, 100, 199, 0, 0}));

    // Mask 128 everywhere: the texture alone decides; 255 - 128 + 128 = 255 keeps D.
    Bitmap mask = MakeBitmap(3, 2, 8, Fill(6, 128));
    Bitmap texture = MakeBitmap(2, 2, 8, {128, 255, 255, 0});
    const POINT origin{1, 0};
    Bitmap t = MakeBitmap(3, 2, 8, Fill(6, 0));
    ASSERT_EQ(PX_TextureAlphaBlendBitmap(t.get(), 0, 0, 3, 2, s.get(), 0, 0, mask.get(), 255, texture.get(), &origin),
              RES_SUCCESS);
    // Row 0 texture columns 1, 0, 1: 255 (keep), 128 (99), 255 (keep).
    // Row 1 texture columns 1, 0, 1: 0 (M 0: V = 200, 199), 255 (keep), 0 (199).
    EXPECT_EQ(ReadSamples(*t), (std::vector<uint32_t>{0, 99, 0, 199, 0, 199}));
}

TEST(AlphaBlend, BlendingIntoItselfReadsTheUnchangedSource) {
    Bitmap b = MakeBitmap(5, 1, 8, {0, 40, 80, 120, 160});
    // Shifting right by one column leaves room for four. Pixel 2 is (80 + 40) / 2 = 60 from the
    // old values; a pass reading its own output would meet 20 instead of 40 and give 50.
    ASSERT_EQ(PX_AlphaBlendBitmap(b.get(), 1, 0, 5, 1, b.get(), 0, 0, 128), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 20, 60, 100, 140}));
    BitmapDescriptor view = *b;  // another descriptor on the same pixels
    // The same pixels serve as destination, source and mask. Pixel 1 has D 20, M 20 and S 60: (20
    // * 236 + 60 * 20) >> 8 = 23.
    ASSERT_EQ(PX_FeatherAlphaBlendBitmap(b.get(), 0, 0, 4, 1, &view, 1, 0, &view), RES_SUCCESS);
    // Mask pixel k and source pixel k + 1 are the old values: D = (D (256 - M) + S M) >> 8.
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 23, 69, 115, 140}));
}

TEST(AlphaBlend, OrientationProgressAndStop) {
    Bitmap d = MakeBitmap(2, 3, 8, {10, 10, 20, 20, 30, 30});
    // Setting the field only reinterprets the rows; the samples stay where they are in memory, and
    // ReadSamples returns them in stored order.
    d->orientation = 4;  // stored bottom row first
    Bitmap s = MakeBitmap(2, 1, 8, {110, 110});
    {
        StatusRecorder recorder;
        // Displayed top row is stored row 2.
        ASSERT_EQ(PX_AlphaBlendBitmap(d.get(), 0, 0, 2, 1, s.get(), 0, 0, 128), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(d->orientation, 4);
    EXPECT_EQ(ReadSamples(*d), (std::vector<uint32_t>{10, 10, 20, 20, 70, 70}));

    Bitmap tall = MakeBitmap(1, 4, 8, Fill(4, 0)), source = MakeBitmap(1, 4, 8, Fill(4, 200));
    // The third report answers 5, which becomes the result. The reports at 0 and 25 each let one
    // row through, so the two rows already written stay blended and the other two stay 0.
    StatusRecorder stop(3, 5);
    EXPECT_EQ(PX_AlphaBlendBitmap(tall.get(), 0, 0, 1, 4, source.get(), 0, 0, 128), 5);
    EXPECT_EQ(stop.percents, (std::vector<int32_t>{0, 25, 50}));
    EXPECT_EQ(ReadSamples(*tall), (std::vector<uint32_t>{100, 100, 0, 0}));
}

TEST(AlphaBlend, OutOfMemory) {
    // Source and destination are the same bitmap with shifted corners, so the sweep also covers
    // the work of keeping the source unchanged. The lambdas return the call's own status to the
    // helper.
    SweepAllocationFailures("alpha blend", [](BitmapDescriptor *b) {
        return PX_AlphaBlendBitmap(b, 1, 1, 6, 5, b, 0, 0, 100);
    });
    SweepAllocationFailures("feather blend", [](BitmapDescriptor *b) {
        BitmapDescriptor view = *b;
        return PX_FeatherAlphaBlendBitmapExt(b, 0, 0, 5, 4, &view, 1, 1, b, 2, 1);
    });
    SweepAllocationFailures("texture blend", [](BitmapDescriptor *b) {
        const POINT origin{3, 2};
        return PX_TextureAlphaBlendBitmap(b, 0, 0, 5, 4, b, 1, 1, b, 200, b, &origin);
    });
}
