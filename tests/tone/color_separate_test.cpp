// Colour separation: one grey plane bitmap per component of a colour space.
#include "pxproc.h"
#include "tone/color_space.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

// Four plane descriptors and the record pointing at them.
struct Planes {
    // The array must stay declared before record: members are initialised in declaration order,
    // and the initialiser of record calls get() on each plane.
    Bitmap plane[4];
    // The record holds raw pointers and owns nothing. A test can therefore null an entry here
    // while the bitmap in plane stays readable for the checks that follow.
    ColorPlaneBitmaps record{{plane[0].get(), plane[1].get(), plane[2].get(), plane[3].get()}};
    std::vector<uint32_t> Samples(int k) const { return ReadSamples(*plane[k].get()); }
    // Looks only at the descriptor's flag, so it may be asked about a plane that was never
    // created.
    bool Allocated(int k) const { return (plane[k]->flags & BITMAP_FLAG_ALLOCATED) != 0; }
};

// Lets the tests list colours as red, green, blue while the samples go out blue first: {1, 2, 3},
// {4, 5, 6} becomes 3, 2, 1, 6, 5, 4. Each inner vector needs at least three entries, since c[2]
// is read without a check.
std::vector<uint32_t> Bgr(const std::vector<std::vector<uint32_t>> &rgb) {
    std::vector<uint32_t> s;
    for (const auto &c : rgb) s.insert(s.end(), {c[2], c[1], c[0]});
    return s;
}

// Several cases carry two faults at once, and the expected code tells which check runs first. A
// signed source wins over a null plane 0, a null plane 1 wins over a descriptor size of 100, and
// that size wins over space 10. Reordering the checks in the function changes these answers.
TEST(ColorSeparateBitmap, ChecksInOrder) {
    struct Case {
        const char *name;
        // Receives the source, the planes, the descriptor size and the space by reference, all
        // valid beforehand, so a case spells out only what it breaks.
        std::function<void(Bitmap &, Planes &, uint32_t &, uint32_t &)> setup;
        int32_t expected;
    };
    const Case cases[] = {
        {"unallocated", [](Bitmap &b, Planes &, uint32_t &, uint32_t &) { b->flags &= ~BITMAP_FLAG_ALLOCATED; },
         RES_FAILURE},
        {"size - 1", [](Bitmap &b, Planes &, uint32_t &, uint32_t &) { b->size = PX_DESCRIPTOR_SIZE - 1; },
         RES_INVALID_STRUCT_SIZE},
        {"size + 1, bad space", [](Bitmap &b, Planes &, uint32_t &, uint32_t &s) { b->size = PX_DESCRIPTOR_SIZE + 1; s = 10; },
         RES_INVALID_STRUCT_SIZE},
        {"signed", [](Bitmap &b, Planes &p, uint32_t &, uint32_t &) { b->flags |= BITMAP_FLAG_SIGNED; p.record.plane[0] = nullptr; },
         RES_SIGNED_DATA_NOT_SUPPORTED},
        {"null plane 1", [](Bitmap &, Planes &p, uint32_t &d, uint32_t &) { p.record.plane[1] = nullptr; d = 100; },
         RES_INVALID_PARAMETER},
        {"space 1 without plane 3", [](Bitmap &, Planes &p, uint32_t &, uint32_t &s) { p.record.plane[3] = nullptr; s = 1; },
         RES_INVALID_PARAMETER},
        {"plane size 100, space 10", [](Bitmap &, Planes &, uint32_t &d, uint32_t &s) { d = 100; s = 10; },
         RES_INVALID_STRUCT_SIZE},
        {"space 10", [](Bitmap &, Planes &, uint32_t &, uint32_t &s) { s = 10; }, RES_INVALID_PARAMETER},
        {"space -1", [](Bitmap &, Planes &, uint32_t &, uint32_t &s) { s = 0xFFFFFFFFu; }, RES_INVALID_PARAMETER},
        {"space 0 without plane 3", [](Bitmap &, Planes &p, uint32_t &, uint32_t &) { p.record.plane[3] = nullptr; },
         RES_SUCCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Source and planes are made anew for each case, so damage done by one setup cannot reach
        // the next.
        Bitmap source = MakeBitmap(2, 1, 24, Bgr({{1, 2, 3}, {4, 5, 6}}));
        Planes planes;
        // Space 0 is the valid starting point. It needs three planes only, which is why the last
        // case succeeds with a null plane 3 while the same null fails for space 1.
        uint32_t descriptorSize = PX_DESCRIPTOR_SIZE, space = 0;
        c.setup(source, planes, descriptorSize, space);
        EXPECT_EQ(PX_ColorSeparateBitmap(source.get(), &planes.record, descriptorSize, space), c.expected);
        // A refused call must leave plane 0 unallocated. The check goes through the owning bitmap,
        // so it also works for the case that nulled the record's entry.
        EXPECT_EQ(planes.Allocated(0), c.expected == RES_SUCCESS);
        source->size = PX_DESCRIPTOR_SIZE;  // so that the fixture can free it
        // The first case cleared this flag by hand although the bitmap had been created, so it is
        // set again for the same reason.
        source->flags |= BITMAP_FLAG_ALLOCATED;
    }
    Planes planes;
    // A null source gets the same answer as an unallocated one, and a null record the same as a
    // null plane. Both stand outside the table because a setup can alter the objects but cannot
    // replace the pointers passed.
    EXPECT_EQ(PX_ColorSeparateBitmap(nullptr, &planes.record, PX_DESCRIPTOR_SIZE, 0), RES_FAILURE);
    Bitmap source = MakeBitmap(1, 1, 24, Bgr({{1, 2, 3}}));
    EXPECT_EQ(PX_ColorSeparateBitmap(source.get(), nullptr, PX_DESCRIPTOR_SIZE, 0), RES_INVALID_PARAMETER);
}

// Planes are 8-bit grey up to 32 bits per pixel and 16-bit grey beyond, of the source's
// size and orientation, indirect when the source is; a grey source's high bit of -1 is
// rewritten.
TEST(ColorSeparateBitmap, PlaneFormatFollowsTheSource) {
    struct Case {
        int bpp, order;
        int planeBpp, planeOrder;
    };
    // The depth changes between 32 and 48 bits per pixel: 32 still gives 8-bit planes, 48 gives
    // 16-bit ones. Grey of 16 bits also gives 8-bit planes. The colour order expected of a plane
    // follows its own depth, not the order of the source.
    const Case cases[] = {{24, BITMAP_ORDER_BGR, 8, BITMAP_ORDER_RGB},
                          {16, BITMAP_ORDER_GRAY, 8, BITMAP_ORDER_RGB},
                          {8, BITMAP_ORDER_BGR, 8, BITMAP_ORDER_RGB},
                          {32, BITMAP_ORDER_RGB, 8, BITMAP_ORDER_RGB},
                          {48, BITMAP_ORDER_BGR, 16, BITMAP_ORDER_GRAY},
                          {64, BITMAP_ORDER_BGR, 16, BITMAP_ORDER_GRAY}};
    for (const Case &c : cases) {
        for (uint32_t space : {0u, 6u}) {
            SCOPED_TRACE(testing::Message() << c.bpp << " bits, space " << space);
            // No samples are given because only descriptors are compared here. The source is
            // rebuilt for each space, since the call may rewrite its high bit.
            Bitmap source = MakeBitmap(3, 2, c.bpp, {}, c.order);
            // Set after creation, so these values come from the test and the planes can only have
            // picked them up from the source.
            source->orientation = BITMAP_ORIENTATION_BOTTOM_LEFT;
            source->flags |= BITMAP_FLAG_INDIRECT;
            source->highBit = -1;
            Planes planes;
            ASSERT_EQ(PX_ColorSeparateBitmap(source.get(), &planes.record, PX_DESCRIPTOR_SIZE, space), RES_SUCCESS);
            if (c.order == BITMAP_ORDER_GRAY) {
                // For the 16-bit grey source the -1 becomes 15, the index of the top bit.
                EXPECT_EQ(source->highBit, c.bpp - 1);
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(planes.plane[k]->bitsPerPixel, c.planeBpp);
                EXPECT_EQ(planes.plane[k]->colorOrder, c.planeOrder);
                EXPECT_EQ(planes.plane[k]->width, 3);
                EXPECT_EQ(planes.plane[k]->height, 2);
                EXPECT_EQ(planes.plane[k]->orientation, BITMAP_ORIENTATION_BOTTOM_LEFT);
                EXPECT_NE(planes.plane[k]->flags & BITMAP_FLAG_INDIRECT, 0u);
            }
            // Both spaces fill three planes, so the fourth descriptor must come back as it went
            // in.
            EXPECT_FALSE(planes.Allocated(3));
        }
    }
}

// Display spaces: each plane holds one component; the region is ignored.
TEST(ColorSeparateBitmap, DisplaySpacesDealComponentsToPlanes) {
    Bitmap source = MakeBitmap(3, 1, 24, Bgr({{255, 0, 0}, {10, 20, 30}, {100, 150, 200}}));
    // The region covers the first pixel alone, yet every expected plane lists all three pixels.
    // Honouring the region would break the second and third values.
    const RECT firstPixel{0, 0, 1, 1};
    ASSERT_EQ(SetBitmapRegionRect(source.get(), nullptr, &firstPixel, REGION_MODE_SET), RES_SUCCESS);
    struct Case {
        uint32_t space;
        std::vector<std::vector<uint32_t>> planes;
    };
    // CMYK takes the smallest of the three inks out as black. Colour (10, 20, 30) has inks 245,
    // 235, 225, so black is 225 and 20, 10, 0 remain; (100, 150, 200) has 155, 105, 55, so black
    // is 55 and 100, 50, 0 remain.
    const Case cases[] = {
        {COLOR_PLANE_BGR, {{0, 30, 200}, {0, 20, 150}, {255, 10, 100}}},
        {COLOR_PLANE_RGB, {{255, 10, 100}, {0, 20, 150}, {0, 30, 200}}},
        {COLOR_PLANE_CMY, {{0, 245, 155}, {255, 235, 105}, {255, 225, 55}}},
        {COLOR_PLANE_CMYK, {{0, 20, 100}, {255, 10, 50}, {255, 0, 0}, {0, 225, 55}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.space);
        Planes planes;
        ASSERT_EQ(PX_ColorSeparateBitmap(source.get(), &planes.record, PX_DESCRIPTOR_SIZE, c.space), RES_SUCCESS);
        // The length of the expected list sets how many planes are read: three, or four for CMYK.
        for (size_t k = 0; k < c.planes.size(); ++k) EXPECT_EQ(planes.Samples(static_cast<int>(k)), c.planes[k]);
    }
}

// Stored rows of other depths are widened first: palette indices through their colours,
// 16-bit grey by its high byte into every plane.
TEST(ColorSeparateBitmap, DisplayPathWidensStoredRows) {
    // Indices 2, 0, 1 pick (90, 80, 70), (200, 100, 50) and (1, 2, 3), so the red plane reads 90,
    // 200, 1. The indices are out of order so that copying them straight through would show.
    Bitmap paletted = MakeBitmap(3, 1, 4, {2, 0, 1}, BITMAP_ORDER_BGR,
                                 pxtest::Palette({{200, 100, 50}, {1, 2, 3}, {90, 80, 70}}));
    Planes planes;
    ASSERT_EQ(PX_ColorSeparateBitmap(paletted.get(), &planes.record, PX_DESCRIPTOR_SIZE, COLOR_PLANE_RGB), RES_SUCCESS);
    EXPECT_EQ(planes.Samples(0), (std::vector<uint32_t>{90, 200, 1}));
    EXPECT_EQ(planes.Samples(1), (std::vector<uint32_t>{80, 100, 2}));
    EXPECT_EQ(planes.Samples(2), (std::vector<uint32_t>{70, 50, 3}));

    Bitmap grey = MakeBitmap(2, 1, 16, {0x1234, 0xFF00}, BITMAP_ORDER_GRAY);
    Planes greyPlanes;
    ASSERT_EQ(PX_ColorSeparateBitmap(grey.get(), &greyPlanes.record, PX_DESCRIPTOR_SIZE, COLOR_PLANE_BGR), RES_SUCCESS);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(greyPlanes.Samples(k), (std::vector<uint32_t>{0x12, 0xFF}));
}

// Scaled module components: YUV chroma and L* spread over the sample range, YCbCr chroma
// offset to mid range (Cr in plane 1), 16-bit planes from a 48-bit source.
TEST(ColorSeparateBitmap, ModuleSpacesScaleComponents) {
    struct Case {
        const char *name;
        int bpp;
        std::vector<uint32_t> bgr;
        uint32_t space;
        int plane;
        uint32_t expected;
    };
    // Signed components are shifted to start at zero and then stretched. U runs from -112 to 111,
    // so U 0 gives 112 * 255 / 223 = 128; V runs from -138 to 137, so V 0 gives 138 * 255 / 275 =
    // 127 after integer division. YCbCr chroma is only shifted by 128, so Cb -42 gives 86. The
    // samples are listed blue first, hence {0, 0, 255} is red.
    const Case cases[] = {
        {"8-bit YUV blue: U 111", 24, {255, 0, 0}, COLOR_PLANE_YUV, 1, 255},
        {"8-bit YUV grey: U 0", 24, {90, 90, 90}, COLOR_PLANE_YUV, 1, 112 * 255 / 223},
        {"8-bit YUV grey: V 0", 24, {90, 90, 90}, COLOR_PLANE_YUV, 2, 138 * 255 / 275},
        {"16-bit YUV blue: U 28566", 48, {65535, 0, 0}, COLOR_PLANE_YUV, 1, 65535},
        {"8-bit L* of white", 24, {255, 255, 255}, COLOR_PLANE_LAB, 0, 255},
        {"16-bit L* of white", 48, {65535, 65535, 65535}, COLOR_PLANE_LAB, 0, 65535},
        {"8-bit YCbCr grey: Cr", 24, {77, 77, 77}, COLOR_PLANE_YCBCR, 1, 128},
        {"8-bit YCbCr grey: Cb", 24, {77, 77, 77}, COLOR_PLANE_YCBCR, 2, 128},
        {"8-bit YCbCr red: Cr 127", 24, {0, 0, 255}, COLOR_PLANE_YCBCR, 1, 255},
        {"8-bit YCbCr red: Cb -42", 24, {0, 0, 255}, COLOR_PLANE_YCBCR, 2, 86},
        {"8-bit XYZ red: Y", 24, {0, 0, 255}, COLOR_PLANE_XYZ, 1, 54},
        {"8-bit spherical red: polar", 24, {0, 0, 255}, COLOR_PLANE_SPHERICAL, 1, 255},
        {"8-bit spherical red: radius", 24, {0, 0, 255}, COLOR_PLANE_SPHERICAL, 0, 255 * 255 / 443},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap source = MakeBitmap(1, 1, c.bpp, c.bgr);
        Planes planes;
        ASSERT_EQ(PX_ColorSeparateBitmap(source.get(), &planes.record, PX_DESCRIPTOR_SIZE, c.space), RES_SUCCESS);
        // Only the plane named by the case is compared; the other two are not looked at.
        EXPECT_EQ(planes.Samples(c.plane), std::vector<uint32_t>{c.expected});
    }
}

// A grey source is read as three equal channels: its XYZ planes are those of the grey
// colour, outside its region too.
TEST(ColorSeparateBitmap, GreySourceGivesThreePlanes) {
    Bitmap grey = MakeBitmap(2, 1, 0, {40, 200});
    const RECT firstPixel{0, 0, 1, 1};
    ASSERT_EQ(SetBitmapRegionRect(grey.get(), nullptr, &firstPixel, REGION_MODE_SET), RES_SUCCESS);
    Planes planes;
    ASSERT_EQ(PX_ColorSeparateBitmap(grey.get(), &planes.record, PX_DESCRIPTOR_SIZE, COLOR_PLANE_XYZ), RES_SUCCESS);
    // The expected values come from the row converter itself, fed with each grey repeated as blue,
    // green and red. The XYZ layout takes three bytes per pixel at this depth, so the second pixel
    // starts at xyz[3].
    uint8_t bgr[6] = {40, 40, 40, 200, 200, 200}, xyz[6] = {};
    ASSERT_EQ(ConvertRowsColorSpace8(COLOR_SPACE_XYZ, bgr, xyz, nullptr, 0, 2), RES_SUCCESS);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(planes.Samples(k), (std::vector<uint32_t>{xyz[k], xyz[3 + k]}));
}

// Both paths report 0 and then whole rows up to 100; without a callback nothing.
TEST(ColorSeparateBitmap, ReportsRowProgress) {
    std::vector<int32_t> every;
    for (int p = 0; p <= 100; ++p) every.push_back(p);
    struct Case {
        int height;
        std::vector<int32_t> expected;
    };
    // Percentages are cut down to whole numbers, so three rows give 33 and 66. With 200 rows a row
    // is worth half a percent, and each value from 0 to 100 is still expected just once, so
    // repeats must not be reported.
    const Case cases[] = {{3, {0, 33, 66, 100}}, {1, {0, 100}}, {200, every}};
    for (const Case &c : cases) {
        for (uint32_t space : {0u, 8u}) {
            SCOPED_TRACE(testing::Message() << c.height << " rows, space " << space);
            Bitmap source = MakeBitmap(2, c.height, 24, {});
            Planes planes;
            // The recorder is not passed to the call; it only has to exist while the call runs. A
            // new one per pass keeps the percentages of different passes apart.
            pxtest::StatusRecorder recorder;
            ASSERT_EQ(PX_ColorSeparateBitmap(source.get(), &planes.record, PX_DESCRIPTOR_SIZE, space), RES_SUCCESS);
            EXPECT_EQ(recorder.percents, c.expected);
        }
    }
}

// A stop from the callback is returned; every plane made is freed, a fourth descriptor
// the space does not use is left alone, and the source is unchanged.
TEST(ColorSeparateBitmap, StopFreesThePlanesItMade) {
    // Space 1 is the one here that fills four planes, so its fourth plane must be freed as well.
    for (uint32_t space : {0u, 1u, 7u}) {
        SCOPED_TRACE(space);
        const std::vector<uint32_t> samples = Bgr({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
        Bitmap source = MakeBitmap(2, 2, 24, samples);
        Planes planes;
        // The sample 7 marks a bitmap that belongs to the test. Finding it afterwards shows that
        // the clean-up did not reach past the planes the space uses.
        if (space != 1) planes.plane[3] = MakeBitmap(1, 1, 8, {7});
        pxtest::StatusRecorder recorder(2, -77);
        // The number given by the callback has to come back unchanged, not replaced by one of the
        // library's own result codes.
        EXPECT_EQ(PX_ColorSeparateBitmap(source.get(), &planes.record, PX_DESCRIPTOR_SIZE, space), -77);
        for (int k = 0; k < 3; ++k) EXPECT_FALSE(planes.Allocated(k));
        if (space == 1)
            EXPECT_FALSE(planes.Allocated(3));
        else
            EXPECT_EQ(planes.Samples(3), std::vector<uint32_t>{7});
        EXPECT_EQ(ReadSamples(*source), samples);
    }
}

// A plane the kernel cannot create is the answer; nothing is left allocated.
TEST(ColorSeparateBitmap, PlaneCreationFailureIsReturned) {
    Bitmap source = MakeBitmap(2, 2, 24, {});
    // Set only after the source exists, so the source is created normally and the failure arises
    // when a plane takes over the orientation. Space 1 is used so that all four descriptors are
    // involved.
    source->orientation = 9;
    Planes planes;
    EXPECT_EQ(PX_ColorSeparateBitmap(source.get(), &planes.record, PX_DESCRIPTOR_SIZE, 1), RES_INVALID_PARAMETER);
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(planes.Allocated(k));
}

}  // namespace
