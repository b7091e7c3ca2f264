#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pxtest;

namespace {

MosaicTilesOptions Options(uint32_t flags, uint32_t strength = 100, ColorValue joint = 0xFFFFFF,
                           ColorValue background = 0) {
    MosaicTilesOptions o{};
    o.size = MOSAIC_TILES_OPTIONS_SIZE;
    o.strength = strength;
    o.jointWidth = 1;
    o.tileWidth = 10;
    o.tileHeight = 10;
    o.centerX = 15;
    o.centerY = 15;
    o.flags = flags;
    o.jointColor = joint;
    o.backgroundColor = background;
    return o;
}

// 8-bit grey samples 20 + (x + y) % 100 over w x h.
Bitmap Ramp(int w, int h, int bpp = 24) {
    const int spp = bpp == 8 ? 1 : 3;
    std::vector<uint32_t> s(size_t(w) * h * spp);
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t p = i / spp;
        s[i] = uint32_t(20 + (p % w + p / w) % 100);
    }
    return MakeBitmap(w, h, bpp, s, BITMAP_ORDER_BGR, bpp == 8 ? GreyPalette(256) : std::vector<PaletteEntry>{});
}

}  // namespace

TEST(MosaicTiles, StrengthScalesTheImageWithTheDrawing) {
    // Strength 0: every sample of the rectangle becomes 0, joints or not.
    Bitmap zero = Ramp(30, 30);
    auto o = Options(MOSAIC_TILES_GRID, 0);
    ASSERT_EQ(PX_MosaicTilesBitmap(zero.get(), &o), 1);
    for (uint32_t v : ReadSamples(*zero)) ASSERT_EQ(v, 0u);
    // Strength 100 on a black background with white joints keeps the image and draws the
    // joints white. Horizontal joints wobble within rows 10j + 1 .. 10j + 5 and vertical
    // ones within those columns: each band holds a white pixel in every column (row),
    // and pixels off every band keep their level.
    Bitmap b = Ramp(30, 30), before = Ramp(30, 30);
    o = Options(MOSAIC_TILES_GRID);
    ASSERT_EQ(PX_MosaicTilesBitmap(b.get(), &o), 1);
    const auto out = ReadSamples(*b), in = ReadSamples(*before);
    auto inBand = [](int v) { return v % 10 >= 1 && v % 10 <= 5; };
    auto white = [&](int x, int y) { return out[(size_t(y) * 30 + x) * 3] == 255; };
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (!inBand(x) && !inBand(y)) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(out[(size_t(y) * 30 + x) * 3 + c], in[(size_t(y) * 30 + x) * 3 + c]);
            }
    for (int band = 0; band < 3; ++band)
        for (int t = 0; t < 30; ++t) {
            bool row = false, column = false;
            for (int k = 1; k <= 5; ++k) {
                row |= white(t, 10 * band + k);
                column |= white(10 * band + k, t);
            }
            EXPECT_TRUE(row) << "band " << band << " column " << t;
            EXPECT_TRUE(column) << "band " << band << " row " << t;
        }
}

TEST(MosaicTiles, OtherStylesOnlyScale) {
    // Styles 2 to 15 draw nothing: (background + image) x f, truncated and clamped.
    for (uint32_t style = 2; style <= 15; ++style) {
        Bitmap b = Ramp(12, 9);
        const auto in = ReadSamples(*b);
        auto o = Options(style, 50, 0xFFFFFF, MAKE_COLOR_VALUE(30, 20, 200));
        o.centerX = 6;  // odd styles are checked as radial ones
        o.centerY = 4;
        ASSERT_EQ(PX_MosaicTilesBitmap(b.get(), &o), 1) << style;
        const auto out = ReadSamples(*b);
        const uint32_t background[3] = {200, 20, 30};  // blue, green, red
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], std::min<uint32_t>(255, (background[i % 3] + in[i]) / 2)) << style << " at " << i;
    }
}

TEST(MosaicTiles, GreyImagesUseAGreyDrawing) {
    // The background counts by its grey value; 16-bit rows take it times 257.
    Bitmap b = Ramp(10, 8, 8);
    const auto in = ReadSamples(*b);
    auto o = Options(2, 100, 0xFFFFFF, MAKE_COLOR_VALUE(100, 100, 100));
    ASSERT_EQ(PX_MosaicTilesBitmap(b.get(), &o), 1);
    auto out = ReadSamples(*b);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], in[i] + 100);
    Bitmap deep = MakeBitmap(10, 8, 16, std::vector<uint32_t>(80, 1000), BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_MosaicTilesBitmap(deep.get(), &o), 1);
    for (uint32_t v : ReadSamples(*deep)) ASSERT_EQ(v, 1000u + 100 * 257);
    // Joints on a grey image are drawn in the joint colour's grey: white joints give 255.
    Bitmap grid = Ramp(30, 30, 8);
    o = Options(MOSAIC_TILES_GRID);
    ASSERT_EQ(PX_MosaicTilesBitmap(grid.get(), &o), 1);
    out = ReadSamples(*grid);
    EXPECT_GT(std::count(out.begin(), out.end(), 255u), 30);
}

TEST(MosaicTiles, RingsAndRaysMeetAtTheCentre) {
    Bitmap b = MakeBitmap(30, 30, 24, std::vector<uint32_t>(2700, 0));
    auto o = Options(MOSAIC_TILES_RADIAL);
    o.tileWidth = 45;  // a ray every 45 degrees
    o.tileHeight = 8;  // a ring every 8 pixels
    ASSERT_EQ(PX_MosaicTilesBitmap(b.get(), &o), 1);
    const auto out = ReadSamples(*b);
    EXPECT_EQ(out[(15 * 30 + 15) * 3], 255u);
    // The first ring (radius 9 .. 13) crosses the row through the centre on both sides.
    auto whiteIn = [&](int from, int to) {
        for (int x = from; x <= to; ++x)
            if (out[(size_t(15) * 30 + x) * 3] == 255) return true;
        return false;
    };
    EXPECT_TRUE(whiteIn(15 + 9, 15 + 13));
    EXPECT_TRUE(whiteIn(15 - 13, 15 - 9));
}

TEST(MosaicTiles, ShadowAndOrientation) {
    // Style 2 with a shadow: the image scaled by the drawing, then shaded in the upright
    // picture; a bitmap stored upside down gives the same picture and keeps its orientation.
    auto o = Options(2 | MOSAIC_TILES_SHADOW, 100, 0, 0);
    o.shadowDirection = 0;
    Bitmap upright = Ramp(9, 7);
    ASSERT_EQ(PX_MosaicTilesBitmap(upright.get(), &o), 1);
    Bitmap plain = Ramp(9, 7);
    ASSERT_EQ(PX_AddShadowBitmap(plain.get(), 0, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*upright), ReadSamples(*plain));
    auto turned = [](const std::vector<uint32_t> &s) {
        std::vector<uint32_t> r(s.size());
        const size_t pixels = s.size() / 3;
        for (size_t p = 0; p < pixels; ++p)
            for (int c = 0; c < 3; ++c) r[(pixels - 1 - p) * 3 + c] = s[p * 3 + c];
        return r;
    };
    Bitmap stored = MakeBitmap(9, 7, 24, turned(ReadSamples(*Ramp(9, 7))));
    stored->orientation = 3;
    ASSERT_EQ(PX_MosaicTilesBitmap(stored.get(), &o), 1);
    EXPECT_EQ(stored->orientation, 3);
    EXPECT_EQ(turned(ReadSamples(*stored)), ReadSamples(*plain));
}

TEST(MosaicTiles, RegionRefusalsProgressAndStops) {
    Bitmap b = Ramp(20, 12);
    const auto in = ReadSamples(*b);
    SetPictureRegion(*b, {"....................", "....##########......", "....##########......"});
    auto o = Options(MOSAIC_TILES_GRID, 0);
    ASSERT_EQ(PX_MosaicTilesBitmap(b.get(), &o), 1);
    const auto out = ReadSamples(*b);
    for (size_t p = 0; p < out.size() / 3; ++p) {
        const int x = int(p % 20), y = int(p / 20);
        const bool inside = (y == 1 || y == 2) && x >= 4 && x < 14;
        EXPECT_EQ(out[p * 3], inside ? 0u : in[p * 3]) << x << "," << y;
    }

    Bitmap c = Ramp(20, 12);
    BitmapDescriptor wrongSize = *c;
    wrongSize.size = 4;
    auto good = Options(MOSAIC_TILES_GRID);
    auto shortRecord = good;
    shortRecord.size = 44;
    EXPECT_EQ(PX_MosaicTilesBitmap(nullptr, &good), RES_FAILURE);
    EXPECT_EQ(PX_MosaicTilesBitmap(&wrongSize, nullptr), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_MosaicTilesBitmap(c.get(), nullptr), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_MosaicTilesBitmap(c.get(), &shortRecord), RES_INVALID_STRUCT_SIZE);
    struct Case { const char *what; void (*change)(MosaicTilesOptions &); };
    const Case cases[] = {
        {"flags", [](MosaicTilesOptions &o) { o.flags = 0x22; }},
        {"strength", [](MosaicTilesOptions &o) { o.strength = 101; }},
        {"joint 0", [](MosaicTilesOptions &o) { o.jointWidth = 0; }},
        {"joint 16", [](MosaicTilesOptions &o) { o.jointWidth = 16; }},
        {"tile width 0", [](MosaicTilesOptions &o) { o.tileWidth = 0; }},
        {"tile height 0", [](MosaicTilesOptions &o) { o.tileHeight = 0; }},
        {"centre x", [](MosaicTilesOptions &o) { o.flags = 1; o.centerX = 21; }},
        {"centre y", [](MosaicTilesOptions &o) { o.flags = 1; o.centerY = 13; }},
        {"spacing 0", [](MosaicTilesOptions &o) { o.flags = 1; o.tileHeight = 0; }},
        {"spacing", [](MosaicTilesOptions &o) { o.flags = 1; o.tileHeight = 25; }},  // sqrt(544) + 1 = 24
        {"angle 0", [](MosaicTilesOptions &o) { o.flags = 1; o.tileWidth = 0; }},
        {"angle 361", [](MosaicTilesOptions &o) { o.flags = 1; o.tileWidth = 361; }},
        {"direction", [](MosaicTilesOptions &o) { o.flags = 0x10; o.shadowDirection = 8; }},
        {"level", [](MosaicTilesOptions &o) { o.flags = 0x20; o.shadowLevel = 256; }},
    };
    for (const Case &k : cases) {
        auto o2 = good;
        k.change(o2);
        EXPECT_EQ(PX_MosaicTilesBitmap(c.get(), &o2), RES_INVALID_PARAMETER) << k.what;
    }
    // Limits that pass: the radial fields at their ends, a shadow's fields unchecked without it.
    auto edge = good;
    edge.flags = 1;
    edge.centerX = 20;
    edge.centerY = 12;
    edge.tileHeight = 24;
    edge.tileWidth = 360;
    edge.shadowDirection = 99;
    EXPECT_EQ(PX_MosaicTilesBitmap(c.get(), &edge), 1);
    {
        // H + 50 steps: 25 after each set of joints and one per shaded row.
        Bitmap d = Ramp(20, 50);
        StatusRecorder recorder;
        ASSERT_EQ(PX_MosaicTilesBitmap(d.get(), &good), 1);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
        EXPECT_NE(std::find(recorder.percents.begin(), recorder.percents.end(), 25), recorder.percents.end());
        EXPECT_NE(std::find(recorder.percents.begin(), recorder.percents.end(), 50), recorder.percents.end());
    }
    Bitmap e = Ramp(20, 12);
    const auto fresh = ReadSamples(*e);
    StatusRecorder recorder(2, 6);
    EXPECT_EQ(PX_MosaicTilesBitmap(e.get(), &good), 6);
    EXPECT_EQ(ReadSamples(*e), fresh);  // stopped after the horizontal joints, before shading
}

TEST(TilesAllocation, MosaicTilesFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("mosaic tiles", [](BitmapDescriptor *b) {
        auto o = Options(MOSAIC_TILES_GRID | MOSAIC_TILES_GREY_SHADOW, 80);
        o.tileWidth = o.tileHeight = 3;
        RuntimeSrand(3);
        return PX_MosaicTilesBitmap(b, &o);
    }, OnFailure::UnchangedWhenTurned);
}
