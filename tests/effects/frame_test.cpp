// Frame effect: the order of checks, the opening by colour and around the centre, stretching
// and fitting (the fivefold limit, an off-centre opening), the resample flag, the image's
// region, progress and the out-of-memory sweep.
#include "effects/tiles/tiles.h"

#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pxtest;

namespace {

constexpr ColorValue kGreen = 0x00FF00, kWhite = 0xFFFFFF;

FrameOptions Frame(BitmapDescriptor *frame, int32_t fit, int32_t byColor = 1, ColorValue opening = kWhite) {
    FrameOptions o{};
    o.structSize = FRAME_OPTIONS_SIZE;
    o.frame = frame;
    o.copyFrame = 1;
    o.openingByColor = byColor;
    o.openingColor = opening;
    o.fit = fit;
    return o;
}

// A w x h green frame whose opening (white) is the box {left, top, width, height}.
Bitmap GreenFrame(int w, int h, const std::vector<int> &opening) {
    std::vector<uint32_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool open = !opening.empty() && x >= opening[0] && x < opening[0] + opening[2] && y >= opening[1] &&
                              y < opening[1] + opening[3];
            s.push_back(open ? 255 : 0);
            s.push_back(255);
            s.push_back(open ? 255 : 0);
        }
    return MakeBitmap(w, h, 24, s);
}

// Distinct colours, none green or white.
Bitmap Numbered(int w, int h) {
    std::vector<uint32_t> s;
    for (int i = 0; i < w * h; ++i) {
        s.push_back(uint32_t(i % 200)); s.push_back(uint32_t(i / 200)); s.push_back(7);
    }
    return MakeBitmap(w, h, 24, s);
}

ColorValue At(const Bitmap &b, int x, int y) { return GetPixelColor(b.get(), y, x) & 0xFFFFFF; }

TEST(AddFrame, ChecksInOrder) {
    Bitmap image = Numbered(6, 6), frame = GreenFrame(6, 6, {2, 2, 2, 2});
    FrameOptions o = Frame(frame.get(), 0);
    EXPECT_EQ(sizeof(FrameOptions), sizeof(uint32_t) * 6 + sizeof(void *) + 1);  // packed
    EXPECT_EQ(PX_AddFrame(nullptr, nullptr), RES_NULL_POINTER);
    for (uint32_t size : {29u, FRAME_OPTIONS_SIZE - 1, FRAME_OPTIONS_SIZE + 1}) {
        FrameOptions bad = o;
        bad.structSize = size;
        EXPECT_EQ(PX_AddFrame(nullptr, &bad), RES_INVALID_STRUCT_SIZE) << size;
    }
    EXPECT_EQ(PX_AddFrame(nullptr, &o), RES_NULL_POINTER);
    BitmapDescriptor sized = *image, signedImage = *image, unallocated = *image;
    sized.size = PX_DESCRIPTOR_SIZE + 1;
    signedImage.flags |= BITMAP_FLAG_SIGNED;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_AddFrame(&sized, &o), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AddFrame(&signedImage, &o), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_AddFrame(&unallocated, &o), RES_FAILURE);
    FrameOptions noFrame = Frame(nullptr, 0);
    EXPECT_EQ(PX_AddFrame(image.get(), &noFrame), RES_FAILURE);
    BitmapDescriptor emptyFrame = *frame;
    emptyFrame.flags &= ~BITMAP_FLAG_ALLOCATED;
    FrameOptions unallocatedFrame = Frame(&emptyFrame, 0);
    EXPECT_EQ(PX_AddFrame(image.get(), &unallocatedFrame), RES_FAILURE);
    EXPECT_EQ(ReadSamples(*image), ReadSamples(*Numbered(6, 6)));
}

TEST(AddFrame, StretchedOverTheImage) {
    // A 10 x 10 frame with a 4 x 4 opening at (3, 3), stretched to 20 x 20 (nearest pixel):
    // the opening covers columns and rows 6..13.
    Bitmap image = Numbered(20, 20), original = Numbered(20, 20), frame = GreenFrame(10, 10, {3, 3, 4, 4});
    StatusRecorder progress;
    FrameOptions o = Frame(frame.get(), 0);
    ASSERT_EQ(PX_AddFrame(image.get(), &o), RES_SUCCESS);
    EXPECT_EQ(progress.percents, (std::vector<int32_t>{0, 10, 70, 100}));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool open = x >= 6 && x < 14 && y >= 6 && y < 14;
            EXPECT_EQ(At(image, x, y), open ? At(original, x, y) : kGreen) << x << "," << y;
        }
    // The copy flag left the caller's frame as it was.
    EXPECT_EQ(frame->width, 10);
    EXPECT_FALSE(BitmapHasRegion(frame.get()));
}

TEST(AddFrame, OpeningAroundTheCentre) {
    // The opening is the area around the centre within the tolerance: a slightly darker
    // ring joins it at tolerance 10, not at 2; a white patch apart from it never does.
    std::vector<uint32_t> s;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool centre = x >= 4 && x < 8 && y >= 4 && y < 8, ring = x >= 3 && x < 9 && y >= 3 && y < 9;
            const uint32_t v = centre ? 255 : ring ? 250 : (x < 2 && y < 2) ? 255 : 0;
            s.push_back(v == 0 ? 0u : v); s.push_back(v == 0 ? 255u : v); s.push_back(v == 0 ? 0u : v);
        }
    for (uint8_t tolerance : {uint8_t{2}, uint8_t{10}}) {
        Bitmap image = Numbered(12, 12), original = Numbered(12, 12), frame = MakeBitmap(12, 12, 24, s);
        FrameOptions o = Frame(frame.get(), 0, 0);
        o.tolerance = tolerance;
        ASSERT_EQ(PX_AddFrame(image.get(), &o), RES_SUCCESS);
        const int from = tolerance == 10 ? 3 : 4, to = tolerance == 10 ? 9 : 8;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool open = x >= from && x < to && y >= from && y < to;
                EXPECT_EQ(At(image, x, y) == At(original, x, y), open) << int(tolerance) << " at " << x << "," << y;
            }
    }
}

TEST(AddFrame, OpeningNotFoundCoversTheImage) {
    // Fit set but no white pixel: the frame is stretched over the whole image.
    Bitmap image = Numbered(9, 7), frame = GreenFrame(4, 4, {});
    FrameOptions o = Frame(frame.get(), 1);
    ASSERT_EQ(PX_AddFrame(image.get(), &o), RES_SUCCESS);
    EXPECT_EQ(image->width, 9);
    EXPECT_EQ(image->height, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(At(image, x, y), kGreen) << x << "," << y;
}

TEST(AddFrame, FittedFrameGrowsAtMostFivefold) {
    // A 2 x 2 opening in a 20 x 20 frame over a 30 x 30 image would need 300 x 300: the
    // frame grows to 100 x 100 and the image is centred in a black border of 35.
    Bitmap image = Numbered(30, 30), original = Numbered(30, 30), frame = GreenFrame(20, 20, {9, 9, 2, 2});
    FrameOptions o = Frame(frame.get(), 1);
    ASSERT_EQ(PX_AddFrame(image.get(), &o), RES_SUCCESS);
    ASSERT_EQ(image->width, 100);
    ASSERT_EQ(image->height, 100);
    // The scaled opening is 45..54; the picture lies at 35..64.
    EXPECT_EQ(At(image, 45, 45), At(original, 10, 10));
    EXPECT_EQ(At(image, 54, 54), At(original, 19, 19));
    EXPECT_EQ(At(image, 44, 50), kGreen);
    EXPECT_EQ(At(image, 36, 36), kGreen);
    EXPECT_EQ(At(image, 0, 0), kGreen);
}

TEST(AddFrame, OffCentreOpeningStillCentresTheImage) {
    // A 20 x 10 frame, opening 6 x 5 at (2, 2), over a 12 x 10 image: the frame becomes 40 x 20
    // (opening 4..15 x 4..13), the image is centred at (14, 5) in a black border, and the
    // frame is laid at (0, 0).
    Bitmap image = Numbered(12, 10), original = Numbered(12, 10), frame = GreenFrame(20, 10, {2, 2, 6, 5});
    FrameOptions o = Frame(frame.get(), 1);
    ASSERT_EQ(PX_AddFrame(image.get(), &o), RES_SUCCESS);
    ASSERT_EQ(image->width, 40);
    ASSERT_EQ(image->height, 20);
    EXPECT_EQ(At(image, 14, 5), At(original, 0, 0));  // picture in the opening
    EXPECT_EQ(At(image, 15, 13), At(original, 1, 8));
    EXPECT_EQ(At(image, 5, 5), 0u);                   // border in the opening
    EXPECT_EQ(At(image, 20, 8), kGreen);              // picture under the frame
    EXPECT_EQ(At(image, 16, 8), kGreen);
}

TEST(AddFrame, ResampleFlagOneOnly) {
    // A 4 x 4 frame of distinct colours without an opening, stretched to 9 x 9: flags 0 for
    // every resample value but 1, which resamples.
    std::vector<uint32_t> s;
    for (int i = 0; i < 16; ++i) {
        s.push_back(uint32_t(i * 16)); s.push_back(uint32_t(255 - i * 16)); s.push_back(9);
    }
    auto result = [&s](int32_t resample) {
        Bitmap image = Numbered(9, 9), frame = MakeBitmap(4, 4, 24, s);
        FrameOptions o = Frame(frame.get(), 0);
        o.resample = resample;
        EXPECT_EQ(PX_AddFrame(image.get(), &o), RES_SUCCESS);
        return ReadSamples(*image);
    };
    Bitmap nearest = MakeBitmap(4, 4, 24, s), smooth = MakeBitmap(4, 4, 24, s);
    ASSERT_EQ(ResizeBitmapData(nearest.get(), 9, 9, 0), RES_SUCCESS);
    ASSERT_EQ(ResizeBitmapData(smooth.get(), 9, 9, 4), RES_SUCCESS);
    EXPECT_EQ(result(0), ReadSamples(*nearest));
    EXPECT_EQ(result(2), ReadSamples(*nearest));
    EXPECT_EQ(result(1), ReadSamples(*smooth));
    EXPECT_NE(ReadSamples(*nearest), ReadSamples(*smooth));
}

TEST(AddFrame, RegionKeptNotMovedAndFrameWorkedInPlace) {
    const Picture region{"##........", "##........", "..........", "..........", "..........", ".........."};
    Bitmap image = Numbered(10, 6), frame = GreenFrame(8, 8, {2, 2, 4, 4});
    SetPictureRegion(*image, region);
    FrameOptions o = Frame(frame.get(), 1);
    o.copyFrame = 0;
    ASSERT_EQ(PX_AddFrame(image.get(), &o), RES_SUCCESS);
    // Enlarged to 20 x 12, the region as it was, at the same place.
    ASSERT_EQ(image->width, 20);
    ASSERT_EQ(image->height, 12);
    Picture expected(12, std::string(20, '.'));
    expected[0].replace(0, 2, "##");
    expected[1].replace(0, 2, "##");
    EXPECT_EQ(RegionPicture(*image), expected);
    // Without the copy flag the caller's frame is the scaled one, without its region.
    EXPECT_EQ(frame->width, 20);
    EXPECT_EQ(frame->height, 12);
    EXPECT_FALSE(BitmapHasRegion(frame.get()));
}

TEST(AddFrame, Orientations) {
    // The image and the frame each keep their own orientation.
    Bitmap image = Numbered(8, 6), frame = GreenFrame(8, 6, {2, 2, 4, 2});
    image->orientation = 6;
    frame->orientation = 3;
    FrameOptions o = Frame(frame.get(), 0);
    ASSERT_EQ(PX_AddFrame(image.get(), &o), RES_SUCCESS);
    EXPECT_EQ(image->orientation, 6);
    EXPECT_EQ(frame->orientation, 3);
}

TEST(AddFrame, AllocationSweep) {
    for (int32_t fit : {0, 1})
        SweepAllocationFailures("frame fit " + std::to_string(fit), [fit](BitmapDescriptor *b) {
            Bitmap frame;
            {
                AllocationsAllowed allowed;
                frame = GreenFrame(6, 6, {2, 2, 2, 2});
            }
            FrameOptions o = Frame(frame.get(), fit);
            return PX_AddFrame(b, &o);
        });
}

}  // namespace
