// Border effect: the order of checks, fills at both locations, the bevel rings and the ramp
// bands, gradients through the effects companion at every depth, pattern tiling, the
// companion missing, and the out-of-memory sweep.
#include "effects/tiles/tiles.h"

#include "platform/win/module_dir.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pxtest;

namespace {

BorderOptions Border(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t location, int32_t fill) {
    BorderOptions o{};
    o.structSize = BORDER_OPTIONS_SIZE;
    o.left = left, o.top = top, o.right = right, o.bottom = bottom;
    o.location = location;
    o.fillStyle = fill;
    return o;
}

// The effects companion from the library's own folder for the test's lifetime.
struct PaintFolder {
    explicit PaintFolder(const char *folder = PX_MODULE_DIR) { SetModuleDirectory(folder); }
    ~PaintFolder() { SetModuleDirectory(nullptr); }
};

// w x h grey levels, all `level`.
Bitmap Grey(int w, int h, uint32_t level) {
    return MakeBitmap(w, h, 8, std::vector<uint32_t>(size_t(w) * h, level), BITMAP_ORDER_BGR, GreyPalette(256));
}

// Distinct colours per pixel (blue, green, red).
std::vector<uint32_t> Numbered24(int w, int h) {
    std::vector<uint32_t> s;
    for (int i = 0; i < w * h; ++i) {
        s.push_back(uint32_t(i * 7 % 256)); s.push_back(uint32_t(i * 13 % 256)); s.push_back(uint32_t(i * 29 % 256));
    }
    return s;
}

// Distance of (x, y) from the nearest canvas edge.
int EdgeDistance(int x, int y, int w, int h) { return std::min({x, y, w - 1 - x, h - 1 - y}); }

TEST(AddBorder, ChecksInOrder) {
    Bitmap b = MakeBitmap(6, 5, 24, Numbered24(6, 5));
    const std::vector<uint32_t> before = ReadSamples(*b);
    BorderOptions o = Border(1, 1, 1, 1, 0, BORDER_FILL_SOLID);
    BorderOptions wrongSize = o;
    wrongSize.structSize = BORDER_OPTIONS_SIZE + 1;
    BitmapDescriptor sized = *b, signedBitmap = *b, unallocated = *b;
    sized.size = PX_DESCRIPTOR_SIZE - 1;
    signedBitmap.flags |= BITMAP_FLAG_SIGNED;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    // The record comes first.
    EXPECT_EQ(PX_AddBorder(nullptr, nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_AddBorder(nullptr, &wrongSize), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AddBorder(nullptr, &o), RES_NULL_POINTER);
    EXPECT_EQ(PX_AddBorder(&sized, &o), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AddBorder(&signedBitmap, &o), RES_SIGNED_DATA_NOT_SUPPORTED);
    // Locations other than 0 and 1 have no defined paste-back or ramp; a pattern fill needs
    // its pattern.
    for (int32_t location : {-1, 2, 7}) {
        BorderOptions bad = o;
        bad.location = location;
        EXPECT_EQ(PX_AddBorder(b.get(), &bad), RES_INVALID_PARAMETER) << location;
    }
    BorderOptions pattern = Border(1, 1, 1, 1, 0, BORDER_FILL_PATTERN);
    EXPECT_EQ(PX_AddBorder(b.get(), &pattern), RES_NULL_POINTER);
    EXPECT_EQ(PX_AddBorder(&unallocated, &o), RES_FAILURE);
    EXPECT_EQ(ReadSamples(*b), before);
}

TEST(AddBorder, SolidFillAtBothLocations) {
    const std::vector<uint32_t> picture = Numbered24(6, 5);
    const uint32_t red[3] = {0, 0, 255};
    {
        // Over the outer edge: left 1, top 2, right 1, bottom 1.
        Bitmap b = MakeBitmap(6, 5, 24, picture);
        BorderOptions o = Border(1, 2, 1, 1, BORDER_LOCATION_OVER, BORDER_FILL_SOLID);
        o.color = MAKE_COLOR_VALUE(255, 0, 0);
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        const std::vector<uint32_t> s = ReadSamples(*b);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool inside = x >= 1 && x < 5 && y >= 2 && y < 4;
                    const size_t i = (size_t(y) * 6 + x) * 3 + c;
                    EXPECT_EQ(s[i], inside ? picture[i] : red[c]) << x << "," << y;
                }
    }
    {
        // Around it: the canvas grows by the widths and the picture keeps its size.
        Bitmap b = MakeBitmap(6, 5, 24, picture);
        BorderOptions o = Border(2, 1, 3, 0, BORDER_LOCATION_AROUND, BORDER_FILL_SOLID);
        o.color = MAKE_COLOR_VALUE(255, 0, 0);
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        ASSERT_EQ(b->width, 11);
        ASSERT_EQ(b->height, 6);
        const std::vector<uint32_t> s = ReadSamples(*b);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool inside = x >= 2 && x < 8 && y >= 1;
                    const uint32_t want = inside ? picture[(size_t(y - 1) * 6 + (x - 2)) * 3 + c] : red[c];
                    EXPECT_EQ(s[(size_t(y) * 11 + x) * 3 + c], want) << x << "," << y;
                }
    }
    {
        // Zero widths over the edge: the whole picture comes back.
        Bitmap b = MakeBitmap(6, 5, 24, picture);
        BorderOptions o = Border(0, 0, 0, 0, BORDER_LOCATION_OVER, BORDER_FILL_SOLID);
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), picture);
    }
    {
        // Around it without a fill: the border holds what the enlargement put there.
        Bitmap b = MakeBitmap(6, 5, 24, picture), reference = MakeBitmap(6, 5, 24, picture);
        BorderOptions o = Border(2, 2, 2, 2, BORDER_LOCATION_AROUND, 0);
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        ASSERT_EQ(ResizeBitmapData(reference.get(), 10, 9, 0), RES_SUCCESS);
        ASSERT_EQ(CombineBitmapRect(reference.get(), 2, 2, 6, 5, MakeBitmap(6, 5, 24, picture).get(), 0, 0, 0x120),
                  RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*reference));
    }
}

TEST(AddBorder, ProgressSequences) {
    PaintFolder paint;
    struct Case {
        const char *what;
        BorderOptions options;
        std::vector<int32_t> percents;
    };
    BorderOptions gradient = Border(2, 2, 2, 2, BORDER_LOCATION_OVER, BORDER_FILL_GRADIENT);
    gradient.secondColor = 0xFFFFFF;
    BorderOptions bevel = Border(4, 4, 4, 4, BORDER_LOCATION_OVER, 0);
    bevel.bevelStyle = 1, bevel.bevelIntensity = 100;
    BorderOptions ramp = Border(0, 0, 0, 0, BORDER_LOCATION_OVER, 0);
    ramp.ramp = 1, ramp.rampWidth = 10, ramp.rampGeometry = 2, ramp.rampProfile = 1;
    const Case cases[] = {
        {"solid", Border(1, 1, 1, 1, BORDER_LOCATION_AROUND, BORDER_FILL_SOLID), {0, 1, 2, 40, 47, 77, 79, 100}},
        {"gradient", gradient, {0, 1, 2, 10, 18, 26, 34, 40, 47, 77, 79, 100}},
        {"bevel rings k = 0, 1, 2 of m = 4", bevel, {0, 1, 2, 40, 47, 47, 62, 77, 77, 79, 100}},
        {"ramp bands i = 0 .. 10", ramp, {0, 1, 2, 40, 47, 77, 79, 79, 81, 83, 85, 87, 89, 91, 93, 95, 97, 100, 100}},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(16, 12, 24, Numbered24(16, 12));
        StatusRecorder progress;
        BorderOptions o = c.options;
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS) << c.what;
        EXPECT_EQ(progress.percents, c.percents) << c.what;
    }
    // A stop is the answer; the caller's callback is back afterwards.
    Bitmap b = MakeBitmap(16, 12, 24, Numbered24(16, 12));
    StatusRecorder stop(4, -3);
    BorderOptions o = Border(1, 1, 1, 1, BORDER_LOCATION_OVER, BORDER_FILL_SOLID);
    EXPECT_EQ(PX_AddBorder(b.get(), &o), -3);
    void *data = nullptr;
    EXPECT_NE(GetStatusCallback(&data), nullptr);
}

TEST(AddBorder, BevelRings) {
    // 12 x 12 at level 100, every width 4 (m = 4), over the edge: the 4 x 4 middle comes back.
    // +100 thousandths is +26 levels, +50 is +13.
    struct Case {
        int32_t style, variant, intensity;
        uint32_t byDistance[4];  // distances 0..3 from the canvas edge
    };
    const Case cases[] = {
        {1, 0, 100, {100, 100, 126, 126}},  // k = 0 innermost ring +I, k = 1 change 0
        {2, 0, 100, {100, 100, 75, 75}},    // the same with -I
        {3, 1, 100, {126, 139, 139, 126}},  // bands 0..3 +I and 1..2 +I/2
        {3, 0, 100, {100, 113, 113, 100}},  // band 0..3 nothing, 1..2 +I/2
        {0, 0, 100, {100, 100, 100, 100}},  // no bevel
    };
    for (const Case &c : cases) {
        Bitmap b = Grey(12, 12, 100);
        BorderOptions o = Border(4, 4, 4, 4, BORDER_LOCATION_OVER, 0);
        o.bevelStyle = c.style, o.bevelVariant = c.variant, o.bevelIntensity = c.intensity;
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        const std::vector<uint32_t> s = ReadSamples(*b);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const int d = EdgeDistance(x, y, 12, 12);
                EXPECT_EQ(s[size_t(y) * 12 + x], d < 4 ? c.byDistance[d] : 100u)
                    << "style " << c.style << " variant " << c.variant << " at " << x << "," << y;
            }
    }
    // A zero width (m = 0) or a negative one draws no visible bevel; an intensity outside
    // -1000..1000 is the intensity change's refusal.
    for (int32_t width : {0, -3}) {
        Bitmap b = Grey(12, 12, 100);
        for (int32_t style : {1, 3}) {
            BorderOptions o = Border(width, 4, 4, 4, BORDER_LOCATION_OVER, 0);
            o.bevelStyle = style, o.bevelVariant = 1, o.bevelIntensity = 300;
            ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        }
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(144, 100)) << width;
    }
    Bitmap b = Grey(12, 12, 100);
    BorderOptions o = Border(4, 4, 4, 4, BORDER_LOCATION_OVER, 0);
    o.bevelStyle = 1, o.bevelIntensity = 1001;
    EXPECT_EQ(PX_AddBorder(b.get(), &o), RES_INVALID_PARAMETER);
}

TEST(AddBorder, RampBands) {
    // 10 x 8 at level 200, widths 0 over the edge: bands walk inward from the picture's edge.
    // -550 thousandths is -139 levels, +550 is +140.
    struct Case {
        int32_t width, geometry, profile;
        std::vector<int32_t> change;  // by distance from the chosen edges, 0 = unchanged
    };
    const Case cases[] = {
        {0, 2, 1, {-139}},             // width 0: one band of 1 pixel at -550
        {2, 2, 1, {-139, 0, 140}},     // linear: -550, 0, +550 (clipped at 255)
        {2, 2, 0, {-139, -104, 0}},    // quadratic: -550, -550 + 550 / 4, 0
        {-1, 2, 1, {}},                // negative: no band
        {2, 5, 1, {}},                 // another geometry: empty bands
    };
    for (const Case &c : cases) {
        Bitmap b = Grey(10, 8, 200);
        BorderOptions o = Border(0, 0, 0, 0, BORDER_LOCATION_OVER, 0);
        o.ramp = 1, o.rampWidth = c.width, o.rampGeometry = c.geometry, o.rampProfile = c.profile;
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        const std::vector<uint32_t> s = ReadSamples(*b);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                const size_t d = size_t(EdgeDistance(x, y, 10, 8));
                const int32_t want = std::clamp(200 + (d < c.change.size() ? c.change[d] : 0), 0, 255);
                EXPECT_EQ(int32_t(s[size_t(y) * 10 + x]), want) << "width " << c.width << " at " << x << "," << y;
            }
    }
    {
        // Geometry 0 takes the top and left sides only.
        Bitmap b = Grey(10, 8, 200);
        BorderOptions o = Border(0, 0, 0, 0, BORDER_LOCATION_OVER, 0);
        o.ramp = 1, o.rampWidth = 0, o.rampGeometry = 0, o.rampProfile = 1;
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        const std::vector<uint32_t> s = ReadSamples(*b);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) EXPECT_EQ(s[size_t(y) * 10 + x], x == 0 || y == 0 ? 61u : 200u);
    }
    {
        // Around the picture the bands lie in the border and walk outward.
        Bitmap b = Grey(4, 4, 200);
        BorderOptions o = Border(3, 3, 3, 3, BORDER_LOCATION_AROUND, BORDER_FILL_SOLID);
        o.color = 0xC8C8C8;  // level 200
        o.ramp = 1, o.rampWidth = 1, o.rampGeometry = 2, o.rampProfile = 1;
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        const std::vector<uint32_t> s = ReadSamples(*b);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Distance outward from the picture (3..6, 3..6).
                const int out = std::max({3 - x, x - 6, 3 - y, y - 6, 0});
                const uint32_t want = out == 1 ? 61u : out == 2 ? 255u : 200u;  // -550, then +550 clipped
                EXPECT_EQ(s[size_t(y) * 10 + x], want) << x << "," << y;
            }
    }
}

TEST(AddBorder, GradientsKeepEveryDepth) {
    PaintFolder paint;
    // Black to white gradients on every depth: the picture inside keeps its samples, the
    // border takes the gradient (its pixels are not all one value) and the depth stays.
    struct Case {
        int bpp, order;
        uint32_t sample;  // each picture sample
    };
    const Case cases[] = {{24, BITMAP_ORDER_BGR, 77},  {8, BITMAP_ORDER_BGR, 77},  {32, BITMAP_ORDER_BGR, 77},
                          {48, BITMAP_ORDER_BGR, 0x1234}, {64, BITMAP_ORDER_BGR, 0x1234}, {16, BITMAP_ORDER_GRAY, 0x1234},
                          {12, BITMAP_ORDER_GRAY, 0x123}, {4, BITMAP_ORDER_BGR, 5}};
    for (const Case &c : cases) {
        const int n = SamplesPerPixel(c.bpp, c.order);
        std::vector<uint32_t> samples(size_t(20) * 16 * n, c.sample);
        Bitmap b = c.bpp == 8 ? MakeBitmap(20, 16, 8, samples, c.order, GreyPalette(256))
                              : MakeBitmap(20, 16, c.bpp, samples, c.order);
        BorderOptions o = Border(4, 4, 4, 4, BORDER_LOCATION_OVER, BORDER_FILL_GRADIENT);
        o.gradientStyle = 3, o.color = 0x000000, o.secondColor = 0xFFFFFF;
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS) << c.bpp;
        EXPECT_EQ(b->bitsPerPixel, c.bpp);
        const std::vector<uint32_t> s = ReadSamples(*b);
        std::vector<uint32_t> border;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x)
                for (int k = 0; k < n; ++k) {
                    const uint32_t v = s[(size_t(y) * 20 + x) * n + k];
                    // The fourth sample of 32- and 64-bit pixels is unused: the library writes it as 0.
                    if (k == 3) continue;
                    if (x >= 4 && x < 16 && y >= 4 && y < 12) EXPECT_EQ(v, c.sample) << c.bpp << " at " << x << "," << y;
                    else if (k == 0) border.push_back(v);
                }
        std::sort(border.begin(), border.end());
        EXPECT_LT(border.front(), border.back()) << c.bpp;
    }
}

TEST(AddBorder, GradientStripsOfTheStyles) {
    PaintFolder paint;
    // Style "other" (3): top strip bottom-to-top (1003), left right-to-left (1001), bottom
    // top-to-bottom (1002), right left-to-right (1000): black at the picture, white outside.
    Bitmap b = MakeBitmap(30, 30, 24, std::vector<uint32_t>(size_t(30) * 30 * 3, 128));
    BorderOptions o = Border(10, 10, 10, 10, BORDER_LOCATION_OVER, BORDER_FILL_GRADIENT);
    o.gradientStyle = 3, o.color = 0x000000, o.secondColor = 0xFFFFFF;
    ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
    auto red = [&](int x, int y) { return GetPixelColor(b.get(), y, x) & 0xFF; };
    EXPECT_LT(red(15, 9), 30u);   // top strip next to the picture
    EXPECT_GT(red(15, 0), 220u);  // and at the canvas edge
    EXPECT_LT(red(9, 15), 30u);
    EXPECT_GT(red(0, 15), 220u);
    EXPECT_LT(red(15, 20), 30u);
    EXPECT_GT(red(15, 29), 220u);
    EXPECT_LT(red(20, 15), 30u);
    EXPECT_GT(red(29, 15), 220u);
    EXPECT_EQ(red(15, 15), 128u);
    // The corners are drawn too: the top-left corner's halves run like the top and left strips.
    EXPECT_GT(red(0, 0), 220u);
    EXPECT_LT(red(9, 8), 60u);
}

TEST(AddBorder, GradientWithFarWidths) {
    PaintFolder paint;
    // Negative widths leave every strip and corner empty: the picture comes back whole.
    const std::vector<uint32_t> picture = Numbered24(7, 5);
    struct Case {
        int32_t left, top, right, bottom;
    };
    for (const Case c : {Case{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, Case{INT32_MIN, 0, INT32_MIN, 0},
                         Case{0, INT32_MIN, 0, INT32_MIN}, Case{-1, INT32_MIN, -3, -7}}) {
        Bitmap b = MakeBitmap(7, 5, 24, picture);
        BorderOptions o = Border(c.left, c.top, c.right, c.bottom, BORDER_LOCATION_OVER, BORDER_FILL_GRADIENT);
        o.color = 0x0000FF, o.secondColor = 0xFF0000;
        EXPECT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS) << c.left << " " << c.top;
        EXPECT_EQ(ReadSamples(*b), picture) << c.left << " " << c.top;
    }
}

TEST(AddBorder, PatternTiledFromTheCanvasCorner) {
    // A 3 x 2 tile of numbered grey levels over a 10 x 7 canvas, widths 2 over the edge.
    Bitmap tile = MakeBitmap(3, 2, 8, {10, 20, 30, 40, 50, 60}, BITMAP_ORDER_BGR, GreyPalette(256));
    Bitmap b = Grey(10, 7, 200);
    BorderOptions o = Border(2, 2, 2, 2, BORDER_LOCATION_OVER, BORDER_FILL_PATTERN);
    o.pattern = tile.get();
    ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
    std::vector<uint32_t> s = ReadSamples(*b);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 8 && y >= 2 && y < 5;
            EXPECT_EQ(s[size_t(y) * 10 + x], inside ? 200u : 10u * (uint32_t(y % 2) * 3 + uint32_t(x % 3) + 1))
                << x << "," << y;
        }
    // Packed indices tile alike, the tile's indices repeated from bit to bit.
    for (const int bpp : {1, 2, 4}) {
        const uint32_t top = (1u << bpp) - 1;
        const std::vector<uint32_t> cells = {0, top, top / 2, top, 0, 1};
        Bitmap packedTile = MakeBitmap(3, 2, bpp, cells, BITMAP_ORDER_BGR, GreyPalette(1 << bpp));
        Bitmap packed = MakeBitmap(13, 7, bpp, std::vector<uint32_t>(13 * 7, top), BITMAP_ORDER_BGR, GreyPalette(1 << bpp));
        BorderOptions p = Border(2, 2, 2, 2, BORDER_LOCATION_AROUND, BORDER_FILL_PATTERN);
        p.pattern = packedTile.get();
        ASSERT_EQ(PX_AddBorder(packed.get(), &p), RES_SUCCESS) << bpp;
        ASSERT_EQ(packed->width, 17);
        s = ReadSamples(*packed);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 17; ++x) {
                const bool inside = x >= 2 && x < 15 && y >= 2 && y < 9;
                EXPECT_EQ(s[size_t(y) * 17 + x], inside ? top : cells[size_t(y % 2) * 3 + size_t(x % 3)])
                    << bpp << " bits " << x << "," << y;
            }
    }
    // A pattern with a region tiles its region's bounds: columns 1..2 of the tile.
    SetPictureRegion(*tile, {".##", ".#."});
    Bitmap c = Grey(10, 7, 200);
    ASSERT_EQ(PX_AddBorder(c.get(), &o), RES_SUCCESS);
    s = ReadSamples(*c);
    EXPECT_EQ(s[0], 20u);
    EXPECT_EQ(s[1], 30u);
    EXPECT_EQ(s[2], 20u);
    EXPECT_EQ(s[10], 50u);
    EXPECT_TRUE(BitmapHasRegion(tile.get()));
}

TEST(AddBorder, GradientWithoutTheCompanion) {
    // No companion in the folder, and a companion without the gradient function.
    const std::string empty = ::testing::TempDir() + "px_no_companion";
    std::system(("mkdir -p " + empty).c_str());
    for (const char *folder : {empty.c_str(), PX_DOUBLES_PAINT_DIR}) {
        PaintFolder paint(folder);
        Bitmap b = MakeBitmap(8, 6, 24, Numbered24(8, 6));
        SetPictureRegion(*b, {"########", "########", "###.....", "........", "........", "........"});
        b->orientation = 3;
        const std::vector<uint32_t> before = ReadSamples(*b);
        BorderOptions o = Border(2, 2, 2, 2, BORDER_LOCATION_OVER, BORDER_FILL_GRADIENT);
        EXPECT_EQ(PX_AddBorder(b.get(), &o), RES_NOT_AVAILABLE) << folder;
        // Nothing was drawn before the strips; orientation and region are the caller's.
        EXPECT_EQ(ReadSamples(*b), before);
        EXPECT_EQ(b->orientation, 3);
        EXPECT_EQ(RegionPicture(*b), (Picture{"########", "########", "###.....", "........", "........", "........"}));
    }
}

TEST(AddBorder, RegionAndOrientationKept) {
    // Around the picture the caller's region moves with the picture, seen upright; the
    // orientation stays.
    const Picture stored{"##....", "##....", "#.....", "......"};
    auto make = [&stored](int32_t orientation) {
        Bitmap b = MakeBitmap(6, 4, 24, Numbered24(6, 4));
        b->orientation = orientation;
        SetPictureRegion(*b, stored);
        return b;
    };
    for (int32_t orientation : {1, 3, 6, 8}) {
        Bitmap b = make(orientation), reference = make(orientation);
        BorderOptions o = Border(1, 2, 1, 0, BORDER_LOCATION_AROUND, BORDER_FILL_SOLID);
        ASSERT_EQ(PX_AddBorder(b.get(), &o), RES_SUCCESS);
        EXPECT_EQ(b->orientation, orientation);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 1, 0), RES_SUCCESS);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, reference.get(), PX_DESCRIPTOR_SIZE, 1, 0), RES_SUCCESS);
        const Picture upright = RegionPicture(*reference);
        Picture moved(upright.size() + 2, std::string(upright[0].size() + 2, '.'));
        for (size_t y = 0; y < upright.size(); ++y)
            for (size_t x = 0; x < upright[y].size(); ++x) moved[y + 2][x + 1] = upright[y][x];
        EXPECT_EQ(RegionPicture(*b), moved) << orientation;
    }
}

TEST(AddBorder, UprightAndTurnedPicturesAgreeOnEveryStop) {
    // An upright picture of byte-sized pixels is bordered in one pass; the same picture
    // stored turned is bordered on an upright copy. Answers, progress and pixels agree,
    // also for a stop at every progress step, for every fill.
    struct Depth {
        int bpp, order;
        uint32_t limit;
        int highBit = -1;        // a narrower field of 16-bit grey
        bool twinColours = false;  // a palette whose colours repeat
    };
    const Depth depths[] = {{8, BITMAP_ORDER_BGR, 256},   {16, BITMAP_ORDER_GRAY, 65536}, {16, BITMAP_ORDER_BGR, 65536},
                            {24, BITMAP_ORDER_BGR, 256},  {32, BITMAP_ORDER_BGR, 256},    {48, BITMAP_ORDER_BGR, 65536},
                            {64, BITMAP_ORDER_RGB, 65536}, {16, BITMAP_ORDER_GRAY, 65536, 11},
                            {8, BITMAP_ORDER_BGR, 256, -1, true}, {4, BITMAP_ORDER_BGR, 16}, {1, BITMAP_ORDER_BGR, 2},
                            {4, BITMAP_ORDER_BGR, 16, -1, true}, {12, BITMAP_ORDER_GRAY, 4096}};
    Bitmap tile = MakeBitmap(3, 2, 24, Numbered24(3, 2));
    struct Kind {
        int32_t location, fill, bevel, ramp;
        int32_t left, top, right, bottom;
        int32_t gradientStyle = 0;
    };
    const Kind kinds[] = {
        {BORDER_LOCATION_AROUND, BORDER_FILL_SOLID, 0, 0, 3, 2, 4, 1},
        {BORDER_LOCATION_AROUND, BORDER_FILL_PATTERN, 1, 1, 4, 4, 5, 4},
        {BORDER_LOCATION_AROUND, BORDER_FILL_SOLID, 3, 0, 6, 6, 6, 6},
        {BORDER_LOCATION_OVER, BORDER_FILL_SOLID, 2, 1, 3, 3, 3, 4},
        {BORDER_LOCATION_OVER, BORDER_FILL_PATTERN, 0, 1, 2, 0, 1, 3},
        {BORDER_LOCATION_OVER, BORDER_FILL_PATTERN, 0, 0, 9, 1, 9, 0},  // wider than the picture
        {BORDER_LOCATION_AROUND, BORDER_FILL_GRADIENT, 1, 1, 3, 2, 4, 3, 1},
        {BORDER_LOCATION_OVER, BORDER_FILL_GRADIENT, 3, 0, 3, 3, 2, 2, 2},
        {BORDER_LOCATION_AROUND, BORDER_FILL_GRADIENT, 0, 0, 2, 0, 3, 5, 3},
        {BORDER_LOCATION_AROUND, 0, 2, 1, 2, 3, 1, 4},  // no fill: the enlargement's pixels
        {BORDER_LOCATION_OVER, 0, 1, 1, 2, 2, 3, 1},
    };
    PaintFolder paint;
    const int w = 11, h = 8;
    for (const Depth &d : depths)
        for (const Kind &k : kinds) {
            const auto samples = NoiseSamples(size_t(w) * h * SamplesPerPixel(d.bpp, d.order), d.limit, uint32_t(d.bpp));
            BorderOptions o = Border(k.left, k.top, k.right, k.bottom, k.location, k.fill);
            o.color = 0x2080E0, o.secondColor = 0xE02080, o.pattern = tile.get(), o.gradientStyle = k.gradientStyle;
            o.bevelStyle = k.bevel, o.bevelIntensity = 150, o.bevelVariant = 1;
            o.ramp = k.ramp, o.rampWidth = 3, o.rampGeometry = 2, o.rampProfile = 1;
            const std::string what = std::to_string(d.bpp) + " bits" + (d.highBit >= 0 ? " to bit 11" : "") +
                                     (d.twinColours ? ", twin colours" : "") + ", location " + std::to_string(k.location) +
                                     ", fill " + std::to_string(k.fill) + ", bevel " + std::to_string(k.bevel);
            size_t steps = 0;
            for (size_t stop = 0; stop <= steps; ++stop) {
                std::vector<PaletteEntry> palette;
                if (d.twinColours) {
                    palette = GreyPalette(1 << d.bpp);
                    for (size_t i = 1; i < palette.size(); i += 2) palette[i] = palette[i - 1];
                }
                Bitmap upright = MakeBitmap(w, h, d.bpp, samples, d.order, palette), turned;
                if (d.highBit >= 0) upright->highBit = d.highBit;
                ASSERT_EQ(ChangeBitmapOrientation(turned.get(), upright.get(), PX_DESCRIPTOR_SIZE, 6, 7), RES_SUCCESS);
                int32_t answers[2];
                std::vector<int32_t> percents[2];
                for (int i = 0; i < 2; ++i) {
                    StatusRecorder recorder(int(stop), -3);
                    BorderOptions copy = o;
                    answers[i] = PX_AddBorder(i == 0 ? upright.get() : turned.get(), &copy);
                    percents[i] = recorder.percents;
                }
                if (stop == 0) steps = percents[0].size();
                EXPECT_EQ(answers[0], stop == 0 ? RES_SUCCESS : -3) << what << ", stop " << stop;
                EXPECT_EQ(answers[1], answers[0]) << what << ", stop " << stop;
                EXPECT_EQ(percents[1], percents[0]) << what << ", stop " << stop;
                EXPECT_EQ(turned->orientation, 6);
                ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), RES_SUCCESS);
                ASSERT_EQ(turned->width, upright->width) << what;
                ASSERT_EQ(turned->height, upright->height) << what;
                EXPECT_EQ(turned->lowBit, upright->lowBit) << what << ", stop " << stop;
                EXPECT_EQ(turned->highBit, upright->highBit) << what << ", stop " << stop;
                EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright)) << what << ", stop " << stop;
            }
        }
}

TEST(AddBorder, AllocationSweep) {
    PaintFolder paint;
    const int32_t fills[] = {BORDER_FILL_SOLID, BORDER_FILL_GRADIENT, 0};
    for (int32_t fill : fills)
        for (int32_t location : {BORDER_LOCATION_OVER, BORDER_LOCATION_AROUND}) {
            SweepAllocationFailures(
                "border fill " + std::to_string(fill) + " location " + std::to_string(location),
                [fill, location](BitmapDescriptor *b) {
                    BorderOptions o = Border(2, 1, 2, 2, location, fill);
                    o.color = 0x00FF00, o.secondColor = 0xFF0000;
                    o.bevelStyle = 3, o.bevelVariant = 1, o.bevelIntensity = 200;
                    o.ramp = 1, o.rampWidth = 2, o.rampGeometry = 2;
                    return PX_AddBorder(b, &o);
                },
                OnFailure::Unchanged);
        }
    // The one pass of 1-bit pages first pastes every pixel value to learn what the paste stores.
    for (int32_t fill : {BORDER_FILL_SOLID, 0})
        SweepOneBitAllocationFailures(
            "border of a 1-bit page, fill " + std::to_string(fill),
            [fill](BitmapDescriptor *b) {
                BorderOptions o = Border(2, 1, 3, 2, BORDER_LOCATION_AROUND, fill);
                o.bevelStyle = 1, o.bevelIntensity = 300;
                return PX_AddBorder(b, &o);
            },
            OnFailure::Unchanged);
    for (int32_t location : {BORDER_LOCATION_OVER, BORDER_LOCATION_AROUND})
        SweepAllocationFailures(
            "border pattern location " + std::to_string(location),
            [location](BitmapDescriptor *b) {
                Bitmap tile;
                {
                    AllocationsAllowed allowed;
                    tile = MakeBitmap(2, 2, 24, {0, 0, 255, 0, 255, 0, 255, 0, 0, 9, 9, 9});
                    SetPictureRegion(*tile, {"#.", "##"});
                }
                BorderOptions o = Border(1, 1, 1, 1, location, BORDER_FILL_PATTERN);
                o.pattern = tile.get();
                o.bevelStyle = 2, o.bevelIntensity = 100;
                return PX_AddBorder(b, &o);
            },
            OnFailure::Unchanged);
}

}  // namespace
