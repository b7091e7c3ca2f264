// Colour merging: grey planes of a colour space put back together, and the round trip
// through the separation.
#include "pxproc.h"
#include "tone/color_space.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

struct Planes {
    Bitmap plane[4];
    ColorPlaneBitmaps record{{plane[0].get(), plane[1].get(), plane[2].get(), plane[3].get()}};
};

// Grey planes of one depth (0: 8-bit grey, 16: 16-bit grey) from sample lists.
void FillPlanes(Planes &planes, int width, int height, int bpp, const std::vector<std::vector<uint32_t>> &samples) {
    for (size_t k = 0; k < samples.size(); ++k)
        planes.plane[k] = MakeBitmap(width, height, bpp, samples[k], bpp == 0 ? BITMAP_ORDER_BGR : BITMAP_ORDER_GRAY);
}

bool Allocated(const Bitmap &b) { return (b->flags & BITMAP_FLAG_ALLOCATED) != 0; }

// Rows of a sample list in reverse order.
std::vector<uint32_t> Flipped(const std::vector<uint32_t> &samples, int width, int height, int perPixel) {
    std::vector<uint32_t> out;
    const size_t line = static_cast<size_t>(width) * perPixel;
    for (int r = height - 1; r >= 0; --r)
        out.insert(out.end(), samples.begin() + r * line, samples.begin() + (r + 1) * line);
    return out;
}

TEST(ColorMergeBitmap, ChecksInOrder) {
    struct Case {
        const char *name;
        std::function<void(Planes &, uint32_t &, uint32_t &)> setup;
        int32_t expected;
    };
    const Case cases[] = {
        {"plane size 100 with plane 0 null", [](Planes &p, uint32_t &d, uint32_t &) { d = 100; p.record.plane[0] = nullptr; },
         RES_INVALID_STRUCT_SIZE},
        {"plane 1 null", [](Planes &p, uint32_t &, uint32_t &s) { p.record.plane[1] = nullptr; s = 10; }, RES_FAILURE},
        {"plane 2 unallocated", [](Planes &p, uint32_t &, uint32_t &) { FreeBitmap(p.plane[2].get()); }, RES_FAILURE},
        {"plane 0 size", [](Planes &p, uint32_t &, uint32_t &) { p.plane[0]->size = PX_DESCRIPTOR_SIZE + 1; },
         RES_INVALID_STRUCT_SIZE},
        {"plane 1 signed", [](Planes &p, uint32_t &, uint32_t &) { p.plane[1]->flags |= BITMAP_FLAG_SIGNED; },
         RES_SIGNED_DATA_NOT_SUPPORTED},
        {"orientations 2 and 3",
         [](Planes &p, uint32_t &, uint32_t &) { p.plane[0]->orientation = 2; p.plane[2]->orientation = 3; },
         RES_INVALID_PARAMETER},
        {"orientations 2 and 1", [](Planes &p, uint32_t &, uint32_t &) { p.plane[0]->orientation = 2; }, RES_SUCCESS},
        {"orientations 3 and 4",
         [](Planes &p, uint32_t &, uint32_t &) {
             p.plane[0]->orientation = 4;
             p.plane[1]->orientation = 3;
             p.plane[2]->orientation = 4;
         },
         RES_SUCCESS},
        {"space 1 without plane 3", [](Planes &, uint32_t &, uint32_t &s) { s = 1; }, RES_FAILURE},
        {"space 10", [](Planes &, uint32_t &, uint32_t &s) { s = 10; }, RES_INVALID_PARAMETER},
        {"space -1", [](Planes &, uint32_t &, uint32_t &s) { s = 0xFFFFFFFFu; }, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Planes planes;
        FillPlanes(planes, 2, 1, 0, {{1, 2}, {3, 4}, {5, 6}});
        uint32_t descriptorSize = PX_DESCRIPTOR_SIZE, space = 0;
        c.setup(planes, descriptorSize, space);
        Bitmap destination;
        destination->size = 7;
        EXPECT_EQ(PX_ColorMergeBitmap(destination.get(), &planes.record, descriptorSize, space), c.expected);
        EXPECT_EQ(Allocated(destination), c.expected == RES_SUCCESS);
        EXPECT_EQ(destination->size, descriptorSize == PX_DESCRIPTOR_SIZE ? PX_DESCRIPTOR_SIZE : 7u);
        planes.plane[0]->size = PX_DESCRIPTOR_SIZE;  // so that the fixture can free it
    }
    Planes planes;
    FillPlanes(planes, 2, 1, 0, {{1, 2}, {3, 4}, {5, 6}});
    EXPECT_EQ(PX_ColorMergeBitmap(nullptr, &planes.record, PX_DESCRIPTOR_SIZE, 0), RES_INVALID_PARAMETER);
    Bitmap destination;
    EXPECT_EQ(PX_ColorMergeBitmap(destination.get(), nullptr, 100, 0), RES_INVALID_PARAMETER);
}

// The destination takes the smallest width and height; each row is made of the first
// pixels of the planes' rows (of the rows counted from the bottom for top-down planes on
// the display path, which then marks the destination bottom-up).
TEST(ColorMergeBitmap, SmallestPlaneSizeAndOrientation) {
    const int sizes[3][2] = {{100, 80}, {90, 120}, {100, 120}};
    for (uint32_t space : {0u, 6u}) {
        SCOPED_TRACE(space);
        Planes planes;
        for (int k = 0; k < 3; ++k) {
            const int w = sizes[k][0], h = sizes[k][1];
            std::vector<uint32_t> s(static_cast<size_t>(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) s[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>((x + 3 * y + 50 * k) & 255);
            planes.plane[k] = MakeBitmap(w, h, 0, s);
        }
        Bitmap destination;
        ASSERT_EQ(PX_ColorMergeBitmap(destination.get(), &planes.record, PX_DESCRIPTOR_SIZE, space), RES_SUCCESS);
        ASSERT_EQ(destination->width, 90);
        ASSERT_EQ(destination->height, 80);
        EXPECT_EQ(destination->bitsPerPixel, 24);
        const std::vector<uint32_t> out = ReadSamples(*destination);
        if (space == 0) {
            EXPECT_EQ(destination->orientation, BITMAP_ORIENTATION_BOTTOM_LEFT);
            // Stored row r holds plane row (plane height - 1 - r); blue from plane 0.
            for (int r : {0, 79})
                for (int x : {0, 89})
                    for (int k = 0; k < 3; ++k) {
                        const int planeRow = sizes[k][1] - 1 - r;
                        EXPECT_EQ(out[(static_cast<size_t>(r) * 90 + x) * 3 + k],
                                  static_cast<uint32_t>((x + 3 * planeRow + 50 * k) & 255));
                    }
        } else {
            EXPECT_EQ(destination->orientation, BITMAP_ORIENTATION_TOP_LEFT);
            uint8_t xyz[3] = {static_cast<uint8_t>(89 + 3 * 79), static_cast<uint8_t>((89 + 3 * 79 + 50) & 255),
                              static_cast<uint8_t>((89 + 3 * 79 + 100) & 255)};
            uint8_t bgr[3] = {};
            ASSERT_EQ(ConvertRowsColorSpace8(COLOR_SPACE_XYZ + COLOR_SPACE_TO_BGR, bgr, xyz, nullptr, 0, 1), RES_SUCCESS);
            const size_t last = (static_cast<size_t>(79) * 90 + 89) * 3;
            EXPECT_EQ((std::vector<uint32_t>(out.begin() + last, out.begin() + last + 3)),
                      (std::vector<uint32_t>{bgr[0], bgr[1], bgr[2]}));
        }
    }
}

// Three 16-bit grey planes give 48 bits; with one 8-bit plane the display path makes 24
// bits from the high bytes of the 16-bit planes.
TEST(ColorMergeBitmap, DepthFollowsThePlanes) {
    Planes deep;
    FillPlanes(deep, 1, 1, 16, {{0x1234}, {0xABCD}, {0xFFFF}});
    deep.plane[0]->orientation = BITMAP_ORIENTATION_BOTTOM_LEFT;
    Bitmap destination;
    ASSERT_EQ(PX_ColorMergeBitmap(destination.get(), &deep.record, PX_DESCRIPTOR_SIZE, COLOR_PLANE_BGR), RES_SUCCESS);
    EXPECT_EQ(destination->bitsPerPixel, 48);
    EXPECT_EQ(destination->orientation, BITMAP_ORIENTATION_BOTTOM_LEFT);
    EXPECT_EQ(ReadSamples(*destination), (std::vector<uint32_t>{0x1234, 0xABCD, 0xFFFF}));

    deep.plane[1] = MakeBitmap(1, 1, 0, {0x77});
    Bitmap mixed;
    ASSERT_EQ(PX_ColorMergeBitmap(mixed.get(), &deep.record, PX_DESCRIPTOR_SIZE, COLOR_PLANE_RGB), RES_SUCCESS);
    EXPECT_EQ(mixed->bitsPerPixel, 24);
    EXPECT_EQ(ReadSamples(*mixed), (std::vector<uint32_t>{0xFF, 0x77, 0x12}));
}

// The module path converts every plane at plane 0's sample size into the destination's
// rows: plane sets whose rows have another sample size (8- and 16-bit planes mixed,
// 12-bit grey planes) are refused before a destination is made. The display path takes
// them.
TEST(ColorMergeBitmap, ModulePathRefusesPlanesOfAnotherSampleSize) {
    struct Case {
        const char *name;
        int bpp[3];
    };
    const Case cases[] = {{"8-bit plane 0, 16-bit others", {0, 16, 16}},
                          {"16-bit plane 0, 8-bit plane 2", {16, 16, 0}},
                          {"12-bit planes", {12, 12, 12}},
                          {"a 48-bit plane", {0, 48, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Planes planes;
        for (int k = 0; k < 3; ++k)
            planes.plane[k] = MakeBitmap(3, 2, c.bpp[k], {}, c.bpp[k] == 12 || c.bpp[k] == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
        for (uint32_t space = COLOR_PLANE_YUV; space <= COLOR_PLANE_SPHERICAL; ++space) {
            Bitmap destination;
            EXPECT_EQ(PX_ColorMergeBitmap(destination.get(), &planes.record, PX_DESCRIPTOR_SIZE, space),
                      RES_INVALID_PARAMETER);
            EXPECT_FALSE(Allocated(destination));
        }
        Bitmap displayed;
        EXPECT_EQ(PX_ColorMergeBitmap(displayed.get(), &planes.record, PX_DESCRIPTOR_SIZE, COLOR_PLANE_CMY), RES_SUCCESS);
        EXPECT_EQ(displayed->bitsPerPixel, 24);
    }
}

// YUV planes: the chroma is the exact quotient less the offset, truncated toward zero
// (plane 1's 1 is U -111, not -112; its 128 is U 0); plane 2's 0 is V -138.
TEST(ColorMergeBitmap, YuvPlanesGiveModuleComponents) {
    struct Case {
        int bpp;
        uint32_t p1, p2;
        int32_t u, v;
    };
    const Case cases[] = {
        {0, 128, 0, 0, -138},       {0, 1, 1, -111, -136},        {0, 0, 255, -112, 137},
        {0, 255, 128, 111, 0},      {16, 32768, 0, 0, -35337},    {16, 1, 1, -28566, -35335},
        {16, 0, 65535, -28567, 35336},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << ": " << c.p1 << ", " << c.p2);
        const bool deep = c.bpp == 16;
        const uint32_t y = deep ? 30000 : 100;
        Planes planes;
        FillPlanes(planes, 1, 1, c.bpp, {{y}, {c.p1}, {c.p2}});
        Bitmap destination;
        ASSERT_EQ(PX_ColorMergeBitmap(destination.get(), &planes.record, PX_DESCRIPTOR_SIZE, COLOR_PLANE_YUV),
                  RES_SUCCESS);
        uint8_t yuv[8] = {};
        std::vector<uint32_t> expected;
        if (deep) {
            const uint16_t y16 = static_cast<uint16_t>(y);
            const int16_t u = static_cast<int16_t>(c.u);
            const int32_t v = c.v;
            std::memcpy(yuv, &y16, 2);
            std::memcpy(yuv + 2, &u, 2);
            std::memcpy(yuv + 4, &v, 4);
            uint16_t bgr[3] = {};
            ASSERT_EQ(ConvertRowsColorSpace16(COLOR_SPACE_YUV + COLOR_SPACE_TO_BGR, bgr, yuv, nullptr, 0, 1), RES_SUCCESS);
            expected = {bgr[0], bgr[1], bgr[2]};
        } else {
            const int16_t v = static_cast<int16_t>(c.v);
            yuv[0] = static_cast<uint8_t>(y);
            yuv[1] = static_cast<uint8_t>(static_cast<int8_t>(c.u));
            std::memcpy(yuv + 2, &v, 2);
            uint8_t bgr[3] = {};
            ASSERT_EQ(ConvertRowsColorSpace8(COLOR_SPACE_YUV + COLOR_SPACE_TO_BGR, bgr, yuv, nullptr, 0, 1), RES_SUCCESS);
            expected = {bgr[0], bgr[1], bgr[2]};
        }
        EXPECT_EQ(ReadSamples(*destination), expected);
    }
}

// Progress on both paths: 0, whole rows, 100; a stop is returned and frees the
// destination.
TEST(ColorMergeBitmap, ReportsProgressAndStops) {
    for (uint32_t space : {3u, 5u}) {
        SCOPED_TRACE(space);
        Planes planes;
        FillPlanes(planes, 2, 3, 0, {{}, {}, {}});
        {
            pxtest::StatusRecorder recorder;
            Bitmap destination;
            ASSERT_EQ(PX_ColorMergeBitmap(destination.get(), &planes.record, PX_DESCRIPTOR_SIZE, space), RES_SUCCESS);
            EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 33, 66, 100}));
        }
        pxtest::StatusRecorder stop(3, -55);
        Bitmap destination;
        EXPECT_EQ(PX_ColorMergeBitmap(destination.get(), &planes.record, PX_DESCRIPTOR_SIZE, space), -55);
        EXPECT_FALSE(Allocated(destination));
    }
}

// ---- round trip ------------------------------------------------------------------------

// A source of many colours: corners of the cube, greys and a spread of mixtures.
Bitmap RoundTripSource(int bpp, int width, int height) {
    const uint32_t max = bpp == 48 ? 65535 : 255;
    std::vector<uint32_t> s;
    for (int i = 0; i < width * height; ++i) {
        if (i < 8) {
            s.insert(s.end(), {(i & 1) ? max : 0, (i & 2) ? max : 0, (i & 4) ? max : 0});
        } else {
            const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
            s.insert(s.end(), {(h >> 3) % (max + 1), (h >> 11) % (max + 1), (h >> 19) % (max + 1)});
        }
    }
    return MakeBitmap(width, height, bpp, s);
}

// What the conversion module alone gives back for the source's colours.
std::vector<uint32_t> ModuleRoundTrip(const std::vector<uint32_t> &samples, ColorSpaceCode code, bool deep) {
    const int n = static_cast<int>(samples.size() / 3);
    std::vector<uint8_t> space(static_cast<size_t>(n) * 8);
    std::vector<uint32_t> out(samples.size());
    if (deep) {
        std::vector<uint16_t> row(samples.begin(), samples.end());
        ConvertRowsColorSpace16(code, row.data(), space.data(), nullptr, 0, n);
        ConvertRowsColorSpace16(code + COLOR_SPACE_TO_BGR, row.data(), space.data(), nullptr, 0, n);
        out.assign(row.begin(), row.end());
    } else {
        std::vector<uint8_t> row(samples.begin(), samples.end());
        ConvertRowsColorSpace8(code, row.data(), space.data(), nullptr, 0, n);
        ConvertRowsColorSpace8(code + COLOR_SPACE_TO_BGR, row.data(), space.data(), nullptr, 0, n);
        out.assign(row.begin(), row.end());
    }
    return out;
}

uint32_t LargestDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    uint32_t worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint32_t d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        if (d > worst) worst = d;
    }
    return worst;
}

// Separating and merging in the same space gives the source back: exactly in the display
// spaces (turned the same way up), as the conversion module alone does for XYZ and
// YCbCr (the plane offsets cancel), and within the planes' rounding for the spaces
// whose components are rescaled. The green of spherical RGB is the square root of a
// difference of squares: a radius off by d moves it by up to sqrt(2 r d), about 42 at 8
// bits and 674 at 16 bits for a plane step of the radius.
TEST(ColorSeparateMerge, RoundTripGivesTheSourceBack) {
    struct Case {
        uint32_t space;
        ColorSpaceCode code;   // -1: display space
        uint32_t tolerance8;   // largest difference from the module's own round trip
        uint32_t tolerance16;
    };
    const Case cases[] = {
        {COLOR_PLANE_BGR, -1, 0, 0},   {COLOR_PLANE_CMYK, -1, 0, 0},       {COLOR_PLANE_RGB, -1, 0, 0},
        {COLOR_PLANE_CMY, -1, 0, 0},   {COLOR_PLANE_GREEN_DIFF, -1, 0, 0}, {COLOR_PLANE_YUV, COLOR_SPACE_YUV, 3, 3},
        {COLOR_PLANE_XYZ, COLOR_SPACE_XYZ, 0, 0}, {COLOR_PLANE_LAB, COLOR_SPACE_LAB, 10, 32},
        {COLOR_PLANE_YCBCR, COLOR_SPACE_YCBCR, 0, 0}, {COLOR_PLANE_SPHERICAL, COLOR_SPACE_SPHERICAL, 45, 700},
    };
    const int width = 64, height = 32;
    for (int bpp : {24, 48}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, space " << c.space);
            Bitmap source = RoundTripSource(bpp, width, height);
            const std::vector<uint32_t> samples = ReadSamples(*source);
            Planes planes;
            ASSERT_EQ(PX_ColorSeparateBitmap(source.get(), &planes.record, PX_DESCRIPTOR_SIZE, c.space), RES_SUCCESS);
            Bitmap merged;
            ASSERT_EQ(PX_ColorMergeBitmap(merged.get(), &planes.record, PX_DESCRIPTOR_SIZE, c.space), RES_SUCCESS);
            ASSERT_EQ(merged->bitsPerPixel, bpp);
            ASSERT_EQ(merged->width, width);
            ASSERT_EQ(merged->height, height);
            std::vector<uint32_t> back = ReadSamples(*merged);
            if (c.code < 0) {
                EXPECT_EQ(merged->orientation, BITMAP_ORIENTATION_BOTTOM_LEFT);
                EXPECT_EQ(Flipped(back, width, height, 3), samples);
            } else {
                EXPECT_EQ(merged->orientation, BITMAP_ORIENTATION_TOP_LEFT);
                const std::vector<uint32_t> reference = ModuleRoundTrip(samples, c.code, bpp == 48);
                EXPECT_LE(LargestDifference(back, reference), bpp == 48 ? c.tolerance16 : c.tolerance8);
            }
        }
    }
}

}  // namespace
