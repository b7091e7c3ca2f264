#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace pxtest;

namespace {

constexpr uint32_t kImage = POINTILLIST_CANVAS_IMAGE, kColour = POINTILLIST_CANVAS_COLOR;
constexpr uint32_t kBlend = POINTILLIST_BLEND, kDomes = POINTILLIST_HEIGHT_TEST;

// 8-bit grey with a distinct level per pixel.
Bitmap Distinct(int w, int h) {
    std::vector<uint32_t> s(size_t(w) * h);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint32_t(1 + i % 254);
    return MakeBitmap(w, h, 8, s, BITMAP_ORDER_BGR, GreyPalette(256));
}

// The dot centres the effect draws after RuntimeSrand(seed): column, then row, per draw.
std::vector<std::pair<int, int>> Centres(uint32_t seed, int w, int h, int draws) {
    RuntimeSrand(seed);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < draws; ++i) {
        const int x = RuntimeRand() % w;
        const int y = RuntimeRand() % h;
        out.emplace_back(x, y);
    }
    RuntimeSrand(seed);
    return out;
}

}  // namespace

TEST(Pointillist, RadiusOneDotsAreWholePlusSignsOnTheCanvasColour) {
    // r = 1: centre and four neighbours at full opacity, corners empty. On 6 x 6 with a
    // uniform image each pixel is the image's colour where a drawn centre's plus sign
    // reaches it and the canvas colour (x 257 on 16-bit rows, its grey on grey ones)
    // elsewhere. A seed that leaves some canvas showing is picked first.
    uint32_t seed = 1;
    std::vector<bool> covered;
    for (;; ++seed) {
        covered.assign(36, false);
        for (const auto &[x, y] : Centres(seed, 6, 6, 36))
            for (const auto &[dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                if (x + dx >= 0 && x + dx < 6 && y + dy >= 0 && y + dy < 6) covered[size_t(y + dy) * 6 + x + dx] = true;
        if (std::count(covered.begin(), covered.end(), false) >= 2) break;
    }
    struct Case { int bpp; uint32_t image, canvasSample; ColorValue canvas; };
    for (const Case c : {Case{24, 40, 200, MAKE_COLOR_VALUE(200, 200, 200)},
                         Case{48, 1000, 200 * 257, MAKE_COLOR_VALUE(200, 200, 200)},
                         Case{8, 40, (2 * 10 + 5 * 20 + 30 + 4) / 8, MAKE_COLOR_VALUE(10, 20, 30)}}) {
        const int spp = c.bpp == 8 ? 1 : 3;
        Bitmap b = MakeBitmap(6, 6, c.bpp, std::vector<uint32_t>(size_t(36) * spp, c.image), BITMAP_ORDER_BGR,
                              c.bpp == 8 ? GreyPalette(256) : std::vector<PaletteEntry>{});
        RuntimeSrand(seed);
        ASSERT_EQ(PX_PointillistBitmap(b.get(), 1, c.canvas, kColour | kBlend), 1) << c.bpp;
        const auto out = ReadSamples(*b);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], covered[i / spp] ? c.image : c.canvasSample) << c.bpp << " at " << i / spp;
    }
}

TEST(Pointillist, DomesKeepEveryDotCentreWhileBlendingOverwritesSome) {
    // r = 2 on 12 x 12: 36 draws. With the height test each centre drawn first keeps the
    // image's level there (opacity 255 at the centre, later domes lower than its mark);
    // without it later dots blend over earlier centres.
    const auto centres = Centres(77, 12, 12, 36);
    const auto source = ReadSamples(*Distinct(12, 12));
    auto keptCentres = [&](uint32_t mode) {
        Bitmap b = Distinct(12, 12);
        RuntimeSrand(77);
        EXPECT_EQ(PX_PointillistBitmap(b.get(), 2, 0, kColour | mode), 1);
        const auto out = ReadSamples(*b);
        int kept = 0;
        std::set<std::pair<int, int>> seen;
        for (const auto &p : centres) {
            if (!seen.insert(p).second) continue;
            const size_t at = size_t(p.second) * 12 + p.first;
            kept += out[at] == source[at];
        }
        return std::pair{kept, int(seen.size())};
    };
    const auto [domes, distinct] = keptCentres(kDomes);
    EXPECT_EQ(domes, distinct);
    EXPECT_LT(keptCentres(kBlend).first, distinct);
}

TEST(Pointillist, ADrawOnADotCentreIsSkipped) {
    // One pixel: two draws, both at (0, 0); the second finds a centre and paints nothing,
    // so the drops report no position after it.
    Bitmap b = MakeBitmap(1, 1, 24, {10, 20, 30});
    StatusRecorder recorder;
    ASSERT_EQ(PX_PointillistBitmap(b.get(), 1, MAKE_COLOR_VALUE(200, 0, 0), kColour | kBlend), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 2, 12, 100}));
}

TEST(Pointillist, OneColumnAreasAndEmptyAreas) {
    // A region one pixel wide: every dot centres in that column; the rest stays, and the
    // column takes the image's colour (the canvas wherever no dot reached).
    Bitmap b = MakeBitmap(6, 10, 24, std::vector<uint32_t>(180, 40));
    Picture column(10, "......");
    for (auto &row : column) row[3] = '#';
    SetPictureRegion(*b, column);
    ASSERT_EQ(PX_PointillistBitmap(b.get(), 1, MAKE_COLOR_VALUE(250, 250, 250), kColour | kBlend), 1);
    const auto out = ReadSamples(*b);
    std::set<uint32_t> inside;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = out[(size_t(y) * 6 + x) * 3 + c];
                if (x == 3) inside.insert(v);
                else EXPECT_EQ(v, 40u) << x << "," << y;
            }
    EXPECT_TRUE(inside.count(40));
    for (const uint32_t v : inside) EXPECT_TRUE(v == 40 || v == 250) << v;
    // A region wholly outside the bitmap leaves no place to drop a dot: 1, nothing changed.
    Bitmap e = MakeBitmap(6, 4, 24, std::vector<uint32_t>(72, 40));
    FreeBitmapRegion(e.get());
    e->regionData = PictureRecord({"##", "##"}, 30, 30);
    EXPECT_EQ(PX_PointillistBitmap(e.get(), 1, 0, kColour | kBlend), 1);
    EXPECT_EQ(ReadSamples(*e), std::vector<uint32_t>(72, 40));
}

TEST(Pointillist, RefusalsProgressAndStops) {
    Bitmap b = Distinct(10, 8);
    const auto before = ReadSamples(*b);
    BitmapDescriptor wrongSize = *b, signedData = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_PointillistBitmap(nullptr, 1, 0, kImage | kBlend), RES_NULL_POINTER);
    EXPECT_EQ(PX_PointillistBitmap(&wrongSize, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_PointillistBitmap(&signedData, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    struct Case { uint32_t radius, flags; };
    // r = 65536 would make r^2 zero in 32 bits; larger masks overflow their size.
    for (const Case c : {Case{0, kImage | kBlend}, Case{65536, kImage | kBlend}, Case{23170, kImage | kBlend},
                         Case{2, 0x10}, Case{2, 0x13}, Case{2, 0x01}, Case{2, 0x31}, Case{2, 0x41}})
        EXPECT_EQ(PX_PointillistBitmap(b.get(), c.radius, 0, c.flags), RES_INVALID_PARAMETER)
            << c.radius << " " << c.flags;
    EXPECT_EQ(ReadSamples(*b), before);
    EXPECT_EQ(PX_PointillistBitmap(b.get(), 2, 0, 0x100 | kImage | kDomes), 1);  // bits above 0xFF are ignored
    {
        // One row: the reads and writes still end their stages.
        Bitmap row = Distinct(9, 1);
        StatusRecorder recorder;
        ASSERT_EQ(PX_PointillistBitmap(row.get(), 1, 0, kImage | kBlend), 1);
        EXPECT_EQ(recorder.percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
    }
    Bitmap c = Distinct(10, 8);
    const auto fresh = ReadSamples(*c);
    StatusRecorder recorder(4, 3);
    EXPECT_EQ(PX_PointillistBitmap(c.get(), 1, 0, kColour | kBlend), 3);
    EXPECT_EQ(ReadSamples(*c), fresh);
}

TEST(TilesAllocation, PointillistFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("pointillist", [](BitmapDescriptor *b) {
        RuntimeSrand(5);
        return PX_PointillistBitmap(b, 2, 0x336699, kColour | kDomes);
    }, OnFailure::Unchanged);
}
